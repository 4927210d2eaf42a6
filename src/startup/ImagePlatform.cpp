#include "ImagePlatform.h"

#include "image/qt/Install.h"
#include "image/system/ImageServices.h"
#include "platform/forms/Dialogs.h"
#include "platform/system/InstallSettings.h"

#include <QLoggingCategory>

namespace startup {
namespace {
Q_LOGGING_CATEGORY(lcImagePlatform, "jgb.startup.image")
// Far beyond any picture the program shows, and still far inside 64-bit byte counts.
constexpr std::uint64_t MostPixelMemoryLimitMB = 1u << 20;
} // namespace

std::uint64_t pixelMemoryLimitMB() {
    const QString text = platform::InstallSettings::value(platform::setting::PixelMemoryLimitMB).trimmed();
    if (text.isEmpty())
        return DefaultPixelMemoryLimitMB;
    bool ok = false;
    const qulonglong mb = text.toULongLong(&ok);
    if (!ok || mb < 1 || mb > MostPixelMemoryLimitMB) {
        qCWarning(lcImagePlatform) << "PixelMemoryLimitMB is not a whole number from 1 to"
                                   << MostPixelMemoryLimitMB << "; using" << DefaultPixelMemoryLimitMB;
        return DefaultPixelMemoryLimitMB;
    }
    return mb;
}

void InstallImagePlatform() {
    image::qt::setPixelMemoryLimitEverywhere(pixelMemoryLimitMB() << 20);
    image::qt::install();
    // A reader's error, plainly in a box with an OK button.
    image::setLoaderMessage([](const std::string& text) {
        platform::msgBox(QString::fromStdString(text), platform::MsgButtons::Ok);
    });
}

} // namespace startup
