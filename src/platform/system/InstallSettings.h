#pragma once
// Settings of the installation: server addresses, FTP users and passwords, web addresses, contact
// numbers, limits. They live in one file of the program folder, "Settings.ini" (CP936, section
// [Settings], mode 0600 since it holds passwords), read through the INI layer. Nothing is built in:
// a setting that is absent or empty reads as "", and a feature whose server is unset is off.
//
// To add a setting, add one line to the list below; the template assets/Settings.template.ini
// shows an installer the keys.
#include <QString>
#include <QStringView>

namespace platform {

namespace setting {
inline constexpr QStringView AccountServerAddress = u"AccountServerAddress"; // dotted IPv4 address
inline constexpr QStringView AccountServerUser = u"AccountServerUser";
inline constexpr QStringView AccountServerPassword = u"AccountServerPassword";
inline constexpr QStringView AccountServerPort = u"AccountServerPort"; // FTP port, unset: 21
inline constexpr QStringView FeedbackServerAddress = u"FeedbackServerAddress";
inline constexpr QStringView FeedbackServerUser = u"FeedbackServerUser";
inline constexpr QStringView FeedbackServerPassword = u"FeedbackServerPassword";
inline constexpr QStringView FeedbackServerPort = u"FeedbackServerPort"; // FTP port, unset: 21
inline constexpr QStringView FtpNameEncoding = u"FtpNameEncoding"; // "UTF-8", unset: CP936 names
inline constexpr QStringView UpdateServerAddress = u"UpdateServerAddress"; // web address of the update host
inline constexpr QStringView WebSiteAddress = u"WebSiteAddress";
inline constexpr QStringView ForumAddress = u"ForumAddress";
inline constexpr QStringView DiscussionGroupNumber = u"DiscussionGroupNumber";
inline constexpr QStringView TimePageAddress = u"TimePageAddress"; // full address of the public time page
inline constexpr QStringView MakerContactNumber = u"MakerContactNumber"; // the help window's QQ number
inline constexpr QStringView MakerEmail = u"MakerEmail";                 // the credits window
inline constexpr QStringView CreditDialogModuleAuthor = u"CreditDialogModuleAuthor";
inline constexpr QStringView CreditJpegEncoderAuthor = u"CreditJpegEncoderAuthor";
inline constexpr QStringView CreditJpegEncoderEmail = u"CreditJpegEncoderEmail";
// Most megabytes of pixels one picture may take (default 256); larger pictures are refused.
inline constexpr QStringView PixelMemoryLimitMB = u"PixelMemoryLimitMB";
} // namespace setting

class InstallSettings {
  public:
    // The settings file: the program folder + "/Settings.ini".
    static QString filePath();

    // The setting's value, "" when unset. A settings file readable by others than its owner is
    // first narrowed to mode 0600.
    static QString value(QStringView key);

    // True when the setting holds a non-empty value.
    static bool isSet(QStringView key);
};

} // namespace platform
