#include "PictureFixtures.h"

#include "image/cCrossComm.h"
#include "picturecontrol/GdiplusWindowHost.h"

#include <QDialog>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using picturecontrol::PngImage;

namespace {

// Records the mouse and fade events of controls in one list, in order.
struct EventLog {
    QStringList events;
    void watch(PngImage* c, const QString& name) {
        QObject::connect(c, &PngImage::MouseEnter, [this, name] { events << name + u" enter"_s; });
        QObject::connect(c, &PngImage::MouseExit, [this, name] { events << name + u" exit"_s; });
        QObject::connect(c, &PngImage::Click,
                         [this, name](short& b) { events << name + u" click %1"_s.arg(b); });
        QObject::connect(c, &PngImage::MouseDown, [this, name](short& b, short&, float, float) {
            events << name + u" down %1"_s.arg(b);
        });
        QObject::connect(c, &PngImage::MouseUp, [this, name](short& b, short&, float, float) {
            events << name + u" up %1"_s.arg(b);
        });
    }
};

class PngImageMouse : public ::testing::Test {
  protected:
    void SetUp() override {
        a = host.control(0, 0, 20, 20, u"A"_s);
        b = host.control(20, 0, 20, 20, u"B"_s);
        for (PngImage* c : {a, b}) {
            c->setAutoSize(false);
            c->setScaleMethod(PngImage::ScaleActualSize);
            ASSERT_TRUE(c->LoadImage_FromArray(pctest::pngBytes(pctest::framed(20, 20, 5))));
        }
        log.watch(a, u"A"_s);
        log.watch(b, u"B"_s);
        host.window->show();
    }
    pctest::Host host;
    PngImage* a = nullptr;
    PngImage* b = nullptr;
    EventLog log;
};

TEST_F(PngImageMouse, ControlsOfOneParentShareOneCoordinator) {
    ASSERT_NE(a->CrossTalkClass(), nullptr);
    EXPECT_EQ(a->CrossTalkClass(), b->CrossTalkClass());
    EXPECT_EQ(a->CrossTalkClass()->registered().size(), 2u);
    b->hide();
    EXPECT_EQ(a->CrossTalkClass()->registered().size(), 1u);
    b->show();
    delete b;
    b = nullptr;
    EXPECT_EQ(a->CrossTalkClass()->registered().size(), 1u);
}

TEST_F(PngImageMouse, MovingStraightFromOneControlToTheNext) {
    EXPECT_EQ(a->hitTestPoint(10, 10), 3);
    EXPECT_EQ(a->hitTestPoint(12, 11), 3);
    EXPECT_TRUE(a->isMouseOver());
    EXPECT_TRUE(a->leavePollRunning());
    EXPECT_EQ(b->hitTestPoint(10, 10), 3);
    EXPECT_EQ(log.events, (QStringList{u"A enter"_s, u"A exit"_s, u"B enter"_s}));
    EXPECT_FALSE(a->leavePollRunning());
    // A transparent margin is no part of the picture with HitTest 3, and is with HitTest 0.
    b->setHitTest(3);
    EXPECT_EQ(b->hitTestPoint(1, 1), 0);
    EXPECT_EQ(log.events.back(), u"B exit"_s);
    EXPECT_EQ(b->hitTestPoint(1, 1), 0);
    EXPECT_EQ(log.events.size(), 4);
    EXPECT_EQ(b->hitTestPoint(10, 10), 3);
    b->setHitTest(0);
    EXPECT_EQ(b->hitTestPoint(2, 2), 3);
    EXPECT_EQ(log.events.size(), 5);
}

TEST_F(PngImageMouse, LeavingIsNoticedOnceByTheHitTestOrThePoll) {
    a->hitTestPoint(10, 10);
    // The cursor is far away: the poll notices within 100 ms.
    QCursor::setPos(host.window->mapToGlobal(QPoint(300, 250)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a->isMouseOver(); }, 2000));
    a->hitTestPoint(50, 50); // the hit test later finds nothing new
    EXPECT_EQ(log.events, (QStringList{u"A enter"_s, u"A exit"_s}));
}

TEST_F(PngImageMouse, DisablingClearsTheCaptureWithoutMouseExit) {
    a->hitTestPoint(10, 10);
    a->setControlEnabled(false);
    EXPECT_FALSE(a->isMouseOver());
    EXPECT_EQ(a->CrossTalkClass()->CapturedControl(), nullptr);
    EXPECT_EQ(log.events, QStringList{u"A enter"_s});
    EXPECT_EQ(a->hitRectangle(), (image::PixelRect{0, 0, 20, 20}));
}

TEST_F(PngImageMouse, ButtonStateOfClicks) {
    QTest::mouseClick(a, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(a, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(log.events.filter(u"click"_s), (QStringList{u"A click 1"_s, u"A click 2"_s}));
    EXPECT_TRUE(log.events.contains(u"A down 1"_s));
    EXPECT_TRUE(log.events.contains(u"A up 1"_s));
    // A release of a button never pressed on the control: the next Click reports 0.
    QTest::mouseRelease(a, Qt::MiddleButton, {}, QPoint(10, 10));
    EXPECT_EQ(log.events.filter(u"click"_s).back(), u"A click 0"_s);
}

TEST_F(PngImageMouse, FadeStepsAndTheirEnd) {
    struct Case {
        int start, target, step, interval;
        QList<int> opacities; // every value the property took, in order
    };
    const QList<Case> cases = {
        {100, 0, 10, 30, {90, 80, 70, 60, 50, 40, 30, 20, 10, 0}},
        {50, 100, 30, 5, {80, 100}},
        {40, 40, 10, 30, {}},
    };
    for (const Case& t : cases) {
        a->setOpacity(t.start);
        QList<int> seen;
        const auto conn = QObject::connect(a, &PngImage::PropertyChanged, [&](const QString& n) {
            if (n == u"Opacity"_s)
                seen << a->Opacity();
        });
        QSignalSpy done(a, &PngImage::FadeTerminated);
        a->FadeInOut(t.target, t.step, t.interval);
        if (!t.opacities.isEmpty()) {
            EXPECT_EQ(seen.first(), t.opacities.first()); // the first step at once
            ASSERT_TRUE(done.wait(3000));
            EXPECT_EQ(done.first().at(0).toInt(), t.target);
        } else {
            QTest::qWait(50);
            EXPECT_EQ(done.count(), 0);
        }
        EXPECT_EQ(seen, t.opacities);
        QObject::disconnect(conn);
    }
}

TEST_F(PngImageMouse, AStoppedFadeEndsSilentlyAndHidingStopsIt) {
    QSignalSpy done(a, &PngImage::FadeTerminated);
    a->FadeInOut(0, 10, 30);
    EXPECT_EQ(a->Opacity(), 90);
    a->FadeInOut(50, 0);
    EXPECT_EQ(a->fadeStep(), 0);
    a->FadeInOut(0, 10, 30);
    a->hide();
    EXPECT_EQ(a->fadeStep(), 0);
    QTest::qWait(100);
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(a->Opacity(), 80);
    // A step beyond any range still ends at the target.
    a->show();
    a->FadeInOut(100, INT32_MIN, 10);
    ASSERT_TRUE(done.count() == 1 || done.wait(1000));
    EXPECT_EQ(a->Opacity(), 100);
}

} // namespace

namespace {

TEST(PngImageCoordinator, GdiplusRunsPerTopLevelWindowUntil50msAfterItsEnd) {
    using picturecontrol::GdiplusWindowHostQt;
    const QString marker = QString::fromLatin1(GdiplusWindowHostQt::markerName());
    pctest::Host warmUp; // installs the platform
    image::qt::setGdiplusPresent(true);
    QTest::qWait(100); // the shut-downs of windows that ended before run first
    const int shutdowns = GdiplusWindowHostQt::shutdowns();
    const int running = image::qt::gdiplusRunningStarts();
    auto window = std::make_unique<QWidget>();
    auto* frame = new QWidget(window.get());
    auto* a = new PngImage(window.get());
    auto* b = new PngImage(frame); // another parent of the same window: another coordinator
    ASSERT_NE(a->CrossTalkClass(), b->CrossTalkClass());
    EXPECT_GT(a->CrossTalkClass()->gdiToken(), 0);
    EXPECT_EQ(b->CrossTalkClass()->gdiToken(), -1);
    EXPECT_TRUE(b->GDIplusInitialized());
    EXPECT_EQ(a->SourceDIB().gdiToken(), a->CrossTalkClass()->gdiToken());
    EXPECT_EQ(window->findChildren<QObject*>(marker, Qt::FindDirectChildrenOnly).size(), 1);
    EXPECT_EQ(image::qt::gdiplusRunningStarts(), running + 1);

    window.reset();
    EXPECT_EQ(image::qt::gdiplusRunningStarts(), running + 1); // not before the 50 ms
    ASSERT_TRUE(QTest::qWaitFor([&] { return GdiplusWindowHostQt::shutdowns() == shutdowns + 1; }, 2000));
    EXPECT_EQ(image::qt::gdiplusRunningStarts(), running);
    QTest::qWait(100);
    EXPECT_EQ(GdiplusWindowHostQt::shutdowns(), shutdowns + 1);

    // A window owned by another (a property page of a chooser) shares its owner's start.
    const int startsBefore = image::qt::gdiplusRunningStarts();
    auto chooser = std::make_unique<QWidget>();
    auto* preview = new PngImage(chooser.get());
    auto* page = new QDialog(chooser.get());
    auto* onPage = new PngImage(page);
    EXPECT_GT(preview->CrossTalkClass()->gdiToken(), 0);
    EXPECT_EQ(onPage->CrossTalkClass()->gdiToken(), -1);
    EXPECT_TRUE(page->findChildren<QObject*>(marker, Qt::FindDirectChildrenOnly).isEmpty());
    EXPECT_EQ(image::qt::gdiplusRunningStarts(), startsBefore + 1);
    chooser.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return image::qt::gdiplusRunningStarts() == startsBefore; }, 2000));

    // Without GDI+ nothing starts and no marker is made.
    image::qt::setGdiplusPresent(false);
    QWidget plain;
    auto* c = new PngImage(&plain);
    EXPECT_EQ(c->CrossTalkClass()->gdiToken(), 0);
    EXPECT_FALSE(c->GDIplusInitialized());
    EXPECT_TRUE(plain.findChildren<QObject*>(marker, Qt::FindDirectChildrenOnly).isEmpty());
    image::qt::setGdiplusPresent(true);
}

} // namespace
