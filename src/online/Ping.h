#pragma once
// The online test: one ICMP echo to the account server, decided once while the main window loads.
#include "platform/net/Icmp.h"

#include <QByteArray>
#include <QString>

namespace online {

// The echo's fixed payload: six ASCII characters, sent as six bytes.
inline const QByteArray kEchoPayload = QByteArrayLiteral("JGBPNG");
// How long the echo waits for its answer.
inline constexpr std::chrono::milliseconds kEchoTimeout{500};
// The account server's FTP port, tried by a TCP connect where no ICMP socket is allowed.
inline constexpr quint16 kDefaultFtpPort = 21;

// True when one echo to the host got a reply with status 0. Spaces around the host are ignored;
// anything but a dotted IPv4 address is not looked up and gives false. Blocks for at most the echo's
// time-out, shows no message and never throws. ftpPort: the account server's FTP port (a setting).
bool PingHost(const QString& host, quint16 ftpPort = kDefaultFtpPort) noexcept;

// Sends one echo with the payload to the address and returns its status, or -1 when the address is
// not a dotted IPv4 address (or is 255.255.255.255) or no socket could be had. The reply record is
// reset before use.
qint32 SendIcmpEcho(const QString& address, const QByteArray& payload, platform::IcmpEchoReply& reply,
                    quint16 ftpPort = kDefaultFtpPort) noexcept;

// The English text of a status (never shown to the user; only status 0 contains "success").
QString IcmpStatusText(qint32 status);

} // namespace online
