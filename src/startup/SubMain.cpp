#include "SubMain.h"

#include "Form4.h"
#include "RecordFilePreparation.h"
#include "SplashPicture.h"
#include "platform/forms/Label.h"
#include "platform/forms/Timer.h"
#include "platform/system/Paths.h"
#include "records/CodedError.h"
#include "records/Globals.h"
#include "records/RecordFile.h"
#include "sheet/Form1.h"

#include <QPixmap>
#include <QTimer>

#include <malloc.h>

using namespace Qt::StringLiterals;

namespace startup {

SubMain::SubMain() {
    setObjectName(u"SubMain"_s);
    setCaption(u"Login"_s);
    setBorder(Border::None);
    setShowInTaskbar(false);
    setBackColor(QColor(192, 192, 192));
    setClientSizeTwips(9840, 6255);
    // Layered from the start: until the picture is drawn every pixel is transparent.
    setTranslucent(true);
    setTopmost(true);
    Timer1 = new platform::Timer(this, u"Timer1"_s, 500, false);
    connect(Timer1, &platform::Timer::TimerEvent, this, &SubMain::Timer1_Timer);
}

QString SubMain::defaultPicture() {
    return platform::programFolder() + u"/Image/login.png"_s;
}

void SubMain::startPictureLayer() {
    if (SplashPicture::start() != 0)
        records::showCodedError(records::ErrorCode::G1); // ends the program
    layerStarted_ = true;
}

void SubMain::Load() {
    records::IniFilePath = records::recordFilePath();
    const QString chosen = records::GetFromINI(u"数据"_s, u"程序载入图片"_s, records::IniFilePath);
    const QString path = chosen.isEmpty() ? defaultPicture() : chosen;
    try {
        startPictureLayer();
        PaintLayeredImage(path);
        return;
    } catch (const SplashPicture::Fault&) {
    }
    if (chosen.isEmpty())
        records::showCodedError(records::ErrorCode::T1);
    try {
        startPictureLayer();
        PaintLayeredImage(defaultPicture());
    } catch (const SplashPicture::Fault&) {
        // Twice faulted: the splash stays without a picture and the start-up goes on.
        setPicture(QPixmap());
    }
}

void SubMain::PaintLayeredImage(const QString& path) {
    const QImage canvas = SplashPicture::paint(path, body()->size());
    setPicture(QPixmap::fromImage(canvas));
}

void SubMain::Activate() {
    if (activated_)
        return;
    activated_ = true;
    RecordFilePreparation::prepare();

    const QString stored = records::GetFromINI(u"数据"_s, u"当前员工"_s, records::IniFilePath);
    // The main window hides the splash in its Load and unloads it at its first activation.
    sheet::Form1::services().hideSplash = [] {
        if (auto* splash = platform::loadedForm<SubMain>())
            splash->Hide();
    };
    sheet::Form1::services().unloadSplash = [] {
        if (auto* splash = platform::loadedForm<SubMain>())
            splash->UnloadMe();
    };
    // The first reference to the main window loads it; its Load hides this window, after the online
    // test, which blocks: the splash is on the screen before it.
    drawOnScreenNow();
    sheet::Form1& main = platform::form<sheet::Form1>();
    main.setMenuHandler(u"MiBao"_s, &Form4::showChangeMode);
    platform::Label* label57 = main.Label57;
    const QString worker = stored.isEmpty() ? u"【默认员工】"_s : stored;
    label57->setCaption(u"当前员工："_s + worker);
    records::CurrentWorker = worker;
    Timer1->setEnabled(true);
}

void SubMain::Timer1_Timer() {
    if (auto* main = platform::loadedForm<sheet::Form1>())
        main->Show();
}

void SubMain::Unload() {
    Timer1->setEnabled(false);
    if (layerStarted_)
        SplashPicture::shutdown();
    layerStarted_ = false;
    // Once the splash window and its picture are gone, the memory the start-up used and freed goes
    // back to the system instead of staying with the program.
    QTimer::singleShot(0, [] { malloc_trim(0); });
}

} // namespace startup
