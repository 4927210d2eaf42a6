/*
 * Builds a fixed window entirely in its constructor: four line frames, then the labels placed
 * inside them. The fixed captions are written here, while authors' names and mail addresses are
 * read from the installation settings at each construction. It keeps no state and handles no
 * events of its own.
 */
#include "Form10.h"

#include "platform/system/InstallSettings.h"
#include "platform/forms/Label.h"
#include "platform/forms/Line.h"

using namespace Qt::StringLiterals;

namespace sheet {

Form10::Form10() : InfoWindow(u"本软件调用源码作者名单 - 岚舟记工表"_s, QColor(192, 192, 192), 4815, 3720) {
    using platform::InstallSettings;
    namespace setting = platform::setting;
    int n = 1;
    // Each pair is the top and bottom of one frame, drawn as four lines between x 120 and 4680.
    // The counter runs on across the frames, so the names go from Line1 to Line16. A frame moved
    // here needs its labels moved too.
    for (auto [top, bottom] :
         {std::pair{120, 960}, std::pair{1080, 1920}, std::pair{2040, 2760}, std::pair{2880, 3600}}) {
        new platform::Line(body(), u"Line"_s + QString::number(n++), 120, top, 4680, top);
        new platform::Line(body(), u"Line"_s + QString::number(n++), 120, bottom, 4680, bottom);
        new platform::Line(body(), u"Line"_s + QString::number(n++), 120, top, 120, bottom);
        new platform::Line(body(), u"Line"_s + QString::number(n++), 4680, top, 4680, bottom);
    }
    autoLabel(u"Label1"_s, u"名称：Common Dialog Module(模块)"_s, 240, 240);
    autoLabel(u"Label2"_s, u"作者："_s + InstallSettings::value(setting::CreditDialogModuleAuthor), 240, 480);
    autoLabel(u"Label3"_s, u"邮箱：无"_s, 240, 720);
    autoLabel(u"Label4"_s, u"名称：JPEG Encoder Class(类模块)"_s, 240, 1200);
    autoLabel(u"Label5"_s, u"作者："_s + InstallSettings::value(setting::CreditJpegEncoderAuthor), 240, 1440);
    autoLabel(u"Label6"_s, u"邮箱："_s + InstallSettings::value(setting::CreditJpegEncoderEmail), 240, 1680);
    boxLabel(u"Label7"_s, u"若有本软件所调用源码的作者发现未注明您的信息或信息错误请与我联系！"_s, 240, 2160,
             4335, 375);
    autoLabel(u"Label8"_s, u"本人邮箱："_s + InstallSettings::value(setting::MakerEmail), 240, 2520);
    auto* plea = boxLabel(
        u"Label9"_s,
        u"请大家尊重作者知识产权！不要对软件进行破解、反编译，若有需要学习请与作者联系！有使用源码请注明原作者信息！"_s,
        240, 3000, 4335, 615);
    plea->setForeColor(Qt::red);
}

} // namespace sheet
