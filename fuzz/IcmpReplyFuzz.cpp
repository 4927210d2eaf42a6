// Received packets are outside data: the reply matcher must stay inside them, whatever they hold.
#include "platform/net/Icmp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView packet(reinterpret_cast<const char*>(data), qsizetype(size));
    for (bool withIpHeader : {true, false}) {
        const auto status = platform::icmpMatchReply(packet, withIpHeader, 0xC0000207, 0xC0000207, 0x4A47, 7);
        if (status && *status == platform::IpSuccess && size < 8)
            std::abort(); // a reply needs at least its ICMP header
    }
    return 0;
}
