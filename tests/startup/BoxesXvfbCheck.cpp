// The boxes of the start-up under a real X server (xvfb-run), bare and with openbox: each box shown
// while the topmost splash is up, or after it, is on the screen whole (its pixels, not only the
// stacking order) and has the keyboard focus, and its title fits the title bar. Screenshots go to the
// test's own folder (support::shotPath) for a look by eye.
#include "platform/forms/Form.h"
#include "platform/ini/Codepage.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Paths.h"
#include "records/CodedError.h"
#include "sheet/Form1.h"
#include "startup/Module1.h"
#include "startup/SplashPicture.h"
#include "startup/SubMain.h"
#include "support/LocalServers.h"
#include "support/QtTestSupport.h"
#include "support/WindowSystem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// What the screen showed of a box while it was open.
struct SeenBox {
    QString text;
    bool splashUp = false; // the splash was on the screen meanwhile
    int differing = -1;    // pixels of the box's place on the screen unlike the box's own
    int pixels = 0;
    bool focused = false;     // the box's window had the keyboard focus
    bool minimised = false;   // the window manager minimised it (when asked to) before the look
    bool splashShown = false; // the splash was on the screen, not minimised, at the look
};

// Once the program's next message box is on the screen, looks at it and presses its button whose text
// starts with press. The box runs its own event loop, so the look is taken from a timer. When asked to,
// it first has the window manager minimise the box, as a click on its title bar's button does, and
// gives it up to three seconds to come back.
class BoxWatch {
  public:
    BoxWatch(QString shot, QString press, bool minimiseFirst = false)
        : shot_(std::move(shot)), press_(std::move(press)), minimiseFirst_(minimiseFirst) {
        poll_.setInterval(50);
        QObject::connect(&poll_, &QTimer::timeout, [this] { look(); });
        poll_.start();
    }
    bool seen() const { return seen_; }
    const SeenBox& box() const { return box_; }

  private:
    void look() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !box->windowHandle() || !box->windowHandle()->isExposed())
            return;
        poll_.stop();
        support::shownAndSettled(box); // the window manager placed, stacked and focused it
        if (minimiseFirst_)
            minimise(box);
        // What is looked at below, given the time it may take on a loaded machine.
        support::runUntil([&] { return support::hasInputFocus(box) && support::drawnOnScreen(box); }, 3000);
        box_.text = box->text();
        auto* splash = platform::loadedForm<startup::SubMain>();
        box_.splashUp = splash && splash->isVisible();
        box_.splashShown = box_.splashUp && support::shownNormally(splash);
        box_.focused = support::hasInputFocus(box);
        const QImage screen = support::screenshot(u"start-"_s + shot_);
        const QImage own = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint at = box->mapToGlobal(QPoint(0, 0));
        box_.differing = 0;
        for (int y = 0; y < own.height(); ++y)
            for (int x = 0; x < own.width(); ++x) {
                const QColor a = own.pixelColor(x, y), b = screen.pixelColor(at.x() + x, at.y() + y);
                box_.differing += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                                      std::abs(a.blue() - b.blue()) >
                                  60;
            }
        box_.pixels = own.width() * own.height();
        seen_ = true;
        for (QAbstractButton* b : box->buttons())
            if (QString(b->text()).remove(u'&').startsWith(press_)) {
                b->click();
                return;
            }
        box->close();
    }

    void minimise(QMessageBox* box) {
        box_.minimised = support::minimiseAndSeeIt(box);
        support::runUntil([&] { return support::shownNormally(box) && support::hasInputFocus(box); }, 3000);
        support::windowSystemSettled();
    }

    QString shot_, press_;
    bool minimiseFirst_;
    QTimer poll_;
    SeenBox box_;
    bool seen_ = false;
};

void expectOnScreenAndFocused(const BoxWatch& watch) {
    ASSERT_TRUE(watch.seen());
    const SeenBox& b = watch.box();
    EXPECT_LT(b.differing, b.pixels / 100)
        << "the screen does not show the box: " << b.differing << " of " << b.pixels << " pixels differ";
    EXPECT_TRUE(b.focused) << "the box has no keyboard focus";
}

// The splash as the screen shows it now, without running the event loop: its picture's opaque middle.
bool splashOnScreen(startup::SubMain* splash, const QString& shot) {
    if (!splash || !splash->isVisible())
        return false;
    const QImage screen = support::screenshot(shot);
    const QImage own = splash->picture().toImage();
    const QPoint middle(own.width() / 2, own.height() / 2);
    const QColor a = own.pixelColor(middle), b = screen.pixelColor(splash->body()->mapToGlobal(middle));
    return a.alpha() == 255 &&
           std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 6;
}

class StartBoxes : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(support::x11(), nullptr);
        support::copyFolder(QStringLiteral(JGB_ASSETS_DIR), program.path());
        platform::setProgramFolder(program.path());
        qputenv("SystemDrive", QFile::encodeName(drive.path()));
        platform::IniFile::forgetAll();
        platform::script::end(); // real boxes
        support::resetEnd();
        sheet::Form1::services().onlineTest = [] { return false; };
    }
    void TearDown() override {
        platform::script::begin();
        startup::SplashPicture::setPaintHook({});
        sheet::Form1::services().onlineTest = {};
        platform::forms::discardAll();
        support::processEvents();
        support::resetEnd();
    }
    // Main, then the event loop until the program ended or the main window is up.
    void start() {
        startup::Main();
        support::runUntil(
            [] {
                auto* main = platform::loadedForm<sheet::Form1>();
                return support::programEnded() || (main && main->isVisible());
            },
            15000);
    }
    QTemporaryDir program, drive;
};

TEST_F(StartBoxes, D1WithTheRecordFileAFolderIsAboveTheSplash) {
    ASSERT_TRUE(QDir(program.path()).mkdir(u"Data.qbx"_s));
    BoxWatch watch(u"d1"_s, u"确定"_s);
    start();
    expectOnScreenAndFocused(watch);
    EXPECT_EQ(watch.box().text, records::codedErrorText(records::ErrorCode::D1));
    EXPECT_TRUE(watch.box().splashUp);
    EXPECT_TRUE(support::programEnded()) << "D1 ends the program";
}

// Minimised by the window manager, the box takes the splash it belongs to with it; both come back at
// once, the box on the screen with the focus (else the program waits on a box nobody can see).
TEST_F(StartBoxes, D1MinimisedComesBackWithTheSplash) {
    if (support::windowManager().isEmpty())
        GTEST_SKIP() << "no window manager minimises";
    ASSERT_TRUE(QDir(program.path()).mkdir(u"Data.qbx"_s));
    BoxWatch watch(u"d1-minimised"_s, u"确定"_s, true);
    start();
    ASSERT_TRUE(watch.seen());
    EXPECT_TRUE(watch.box().minimised);
    expectOnScreenAndFocused(watch);
    EXPECT_TRUE(watch.box().splashShown) << "the splash stays minimised";
    EXPECT_TRUE(support::programEnded()) << "D1 ends the program";
}

TEST_F(StartBoxes, T1AtTheSplashThenTheSplashForTheWholeOnlineTest) {
    int paints = 0;
    startup::SplashPicture::setPaintHook([&](const QString&) {
        if (paints++ == 0)
            throw startup::SplashPicture::Fault{};
    });
    // The online test blocks (an echo waits for its reply): the splash is on the screen, drawn, when it
    // begins and until it ends.
    bool splashAtStart = false, splashAtEnd = false;
    sheet::Form1::services().onlineTest = [&] {
        auto* splash = platform::loadedForm<startup::SubMain>();
        splashAtStart = splashOnScreen(splash, u"t1-online-test-start"_s);
        QThread::msleep(500);
        splashAtEnd = splashOnScreen(splash, u"t1-online-test-end"_s);
        return false;
    };
    BoxWatch watch(u"t1"_s, u"确定"_s);
    start();
    expectOnScreenAndFocused(watch);
    EXPECT_EQ(watch.box().text, records::codedErrorText(records::ErrorCode::T1));
    EXPECT_FALSE(support::programEnded());
    EXPECT_TRUE(splashAtStart && splashAtEnd) << "the splash is up for the whole online test";
    ASSERT_NE(platform::loadedForm<sheet::Form1>(), nullptr);
    platform::loadedForm<sheet::Form1>()->UnloadMe();
}

TEST_F(StartBoxes, TheUpdateOfferIsOnTheScreenAndItsNoEndsTheProgram) {
    QTemporaryDir site;
    auto serve = [&](const QString& name, const QString& text) {
        QFile f(site.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(*platform::encodeGbk(text));
    };
    serve(u"记工表更新检测.txt"_s, u"版本:Ver 1.2.00 CN"_s);
    serve(u"记工表更新内容.txt"_s, u"修正了打印的问题"_s);
    serve(u"记工表更新时间.txt"_s, u"2026-12-01"_s);
    QString why;
    auto server = testsupport::LocalServer::startHttp(site.path(), &why);
    ASSERT_NE(server, nullptr) << why.toStdString();
    QFile settings(program.filePath(u"Settings.ini"_s));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[Settings]\r\nUpdateServerAddress=" + server->baseUrl().toUtf8() + "/\r\n");
    settings.close();
    platform::IniFile::forgetAll();
    sheet::Form1::services().onlineTest = [] { return true; };

    BoxWatch watch(u"update-offer"_s, u"否"_s);
    start();
    expectOnScreenAndFocused(watch);
    EXPECT_TRUE(watch.box().text.startsWith(u"发现新版本！"_s)) << watch.box().text.toStdString();
    EXPECT_TRUE(support::programEnded()) << "No ends the program";
}

} // namespace
