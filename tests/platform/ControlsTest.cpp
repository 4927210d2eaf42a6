/*
 * Checks the Form controls by driving them as a user or caller would and reading back their state.
 * Most cases put controls on the body of a Host form, or on a menu added to it, count signals
 * through a connected lambda, then compare the count with the state left behind. Controls are
 * created with a parent, so Qt's parent-child ownership deletes them. The last cases check the
 * program icon's file reading and the mapping of Windows font names to installed faces.
 */
#include "platform/forms/Application.h"
#include "platform/forms/CheckBox.h"
#include "platform/forms/ComboBox.h"
#include "platform/forms/CommandButton.h"
#include "platform/forms/ControlArray.h"
#include "platform/forms/Form.h"
#include "platform/forms/Image.h"
#include "platform/forms/Label.h"
#include "platform/forms/Line.h"
#include "platform/forms/MenuArray.h"
#include "platform/forms/MenuItem.h"
#include "platform/forms/TextBox.h"
#include "platform/forms/Timer.h"
#include "platform/forms/Twips.h"
#include "platform/system/Fonts.h"
#include "support/NoRegularFiles.h"
#include "support/QtTestSupport.h"

#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace platform;

namespace {

// A bare form that serves as parent for the controls; form<Host>() hands back the same loaded
// instance on repeated calls, so a test can refer to it several times.
class Host : public Form {
  public:
    // 6000 by 4500 twips is 400 by 300 pixels at 15 twips to a pixel.
    Host() { setClientSizeTwips(6000, 4500); }
};

class Controls : public support::FormsTest {};

TEST_F(Controls, LabelShowsMarkupAsPlainTextAndSizesToItsText) {
    auto* l = new Label(form<Host>().body(), u"Label57"_s, u"<b>当前员工：</b>"_s);
    // With Qt's automatic text format the tags in this caption would be rendered as bold; plain
    // text keeps them as typed characters.
    EXPECT_EQ(l->textFormat(), Qt::PlainText);
    EXPECT_EQ(support::find<Label>(&form<Host>(), u"Label57"_s), l);
    l->setAutoSize(true);
    // Taken after auto-size is on, so the comparison below measures growth caused by the longer
    // caption alone.
    const int shortWidth = l->width();
    l->setCaption(u"当前员工：【默认员工】和更长的名字"_s);
    EXPECT_GT(l->width(), shortWidth);
    EXPECT_EQ(l->caption(), u"当前员工：【默认员工】和更长的名字"_s);
}

TEST_F(Controls, ImageTakesItsPictureSizeAndIsClickableOnlyWhenShownAndEnabled) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Yes.ico"_s);
    // The picture is written by Qt itself, so the test needs no file beside it; the assertion on
    // save stops the test early if the ICO writer is unavailable.
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::green);
    ASSERT_TRUE(icon.save(path, "ICO"));

    Host& f = form<Host>();
    auto* img = new Image(f.body(), u"Image1"_s);
    // 480 twips is 32 pixels, deliberately different from the 16-pixel icon: the size check below
    // passes only if loading the picture resized the control.
    setTwipsGeometry(img, 1440, 1140, 480, 480);
    f.Show();
    ASSERT_TRUE(img->loadPicture(path));
    EXPECT_EQ(img->picturePath(), path);
    EXPECT_EQ(img->size(), QSize(16, 16)) << "shown at its own size, as the day cells are";
    int clicks = 0;
    QObject::connect(img, &Image::Click, [&] { ++clicks; });
    support::click(img);
    EXPECT_EQ(clicks, 1);
    img->setEnabled(false);
    // The count stays at 1 because a disabled image swallows the click without emitting Click.
    support::click(img);
    EXPECT_EQ(clicks, 1);

    // Replaced only by a picture: a file that gives none leaves the one shown (loadPicture clears it).
    EXPECT_FALSE(img->replacePicture(dir.filePath(u"missing.ico"_s)));
    EXPECT_FALSE(img->picture().isNull());
    EXPECT_EQ(img->picturePath(), path);
    EXPECT_FALSE(img->loadPicture(dir.filePath(u"missing.ico"_s)));
    EXPECT_TRUE(img->picture().isNull());
    EXPECT_TRUE(img->picturePath().isEmpty());
    // The image is empty at this point, so this also shows that replacePicture works with no
    // earlier picture to fall back on.
    EXPECT_TRUE(img->replacePicture(path));
    EXPECT_EQ(img->picturePath(), path);
}

// Qt flips the check mark of a checkable action when it is triggered. The entry must undo that, so
// that the tick changes only through setTicked.
TEST_F(Controls, ChoosingATickedMenuEntryKeepsItsTick) {
    QMenu* m = form<Host>().addMenu(u"BianJi"_s, u"编辑"_s);
    auto* wage = new MenuItem(m, u"MeiRiGongZi"_s, u"每日工资计算"_s);
    int clicks = 0;
    QObject::connect(wage, &QAction::triggered, [&] { ++clicks; });
    wage->setTicked(true);
    // The entry is looked up by name from the form, which also proves that menu entries are
    // reachable the way controls are.
    support::click(support::find<QAction>(&form<Host>(), u"MeiRiGongZi"_s));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(wage->isChecked());
    wage->setTicked(false);
    // Triggering an unticked entry must not tick it either: it is not checkable while unticked, so
    // Qt has nothing to flip.
    wage->trigger();
    EXPECT_FALSE(wage->isChecked());
    EXPECT_FALSE(wage->isCheckable()) << "an unticked entry shows no empty check box";
    wage->setTicked(true);
    EXPECT_TRUE(wage->isCheckable() && wage->isChecked());
    // A caption of a single hyphen makes a separator. caption() still returns the hyphen, while
    // the action's own text is emptied so that no style draws it as a titled section.
    auto* sep = new MenuItem(m, u"wu4"_s, u"-"_s);
    EXPECT_TRUE(sep->isSeparator());
    EXPECT_TRUE(sep->text().isEmpty()) << "a separator is a plain line";
    EXPECT_EQ(sep->caption(), u"-"_s);
    // Clearing a tick that was never set must leave the entry uncheckable.
    sep->setTicked(false);
    EXPECT_FALSE(sep->isCheckable());
    auto* plain = new MenuItem(m, u"qcbyjl"_s, u"清除本月记录"_s);
    EXPECT_FALSE(plain->isCheckable()) << "no check box on an entry the program never ticks";
    // The separator state follows the caption in both directions, so an existing entry can become
    // a line and turn back into a normal entry.
    plain->setCaption(u"-"_s);
    EXPECT_TRUE(plain->isSeparator() && plain->text().isEmpty());
    plain->setCaption(u"清除本月记录"_s);
    EXPECT_FALSE(plain->isSeparator());
    EXPECT_EQ(plain->caption(), u"清除本月记录"_s);
}

TEST_F(Controls, MenuArrayEntriesStayInIndexOrderAndReportTheirIndex) {
    QMenu* file = form<Host>().addMenu(u"WenJian"_s, u"文件"_s);
    QMenu* duoRen = MenuItem::addSubmenu(file, u"DuoRen"_s, u"多人记工"_s);
    // An entry outside the array, placed first, shows that the array orders its own entries
    // without disturbing others in the same menu.
    new MenuItem(duoRen, u"MenuDadmAdd"_s, u"新增员工"_s);
    auto* workers = new MenuArray(duoRen, u"MenuFenye2"_s, &form<Host>());
    workers->add(0, u"-"_s);
    workers->add(1, u"【默认员工】"_s);
    int clicked = -1;
    // Connected before entries 2 to 4 exist: the array has one Click signal that carries the
    // index, so entries added later report through the same connection.
    QObject::connect(workers, &MenuArray::Click, [&](int i) { clicked = i; });
    workers->add(2, u"张三"_s);
    // Index 4 goes in before index 3, so appending in call order would give the wrong menu; the
    // entry has to be inserted by index.
    workers->add(4, u"王五"_s);
    workers->add(3, u"李四"_s);
    QStringList captions;
    for (QAction* a : duoRen->actions())
        captions << qobject_cast<MenuItem*>(a)->caption();
    EXPECT_EQ(captions,
              (QStringList{u"新增员工"_s, u"-"_s, u"【默认员工】"_s, u"张三"_s, u"李四"_s, u"王五"_s}));

    // The array names an entry from its own name and the index, as in MenuFenye2(3), and that name
    // is what the lookup uses.
    support::click(support::find<QAction>(&form<Host>(), u"MenuFenye2(3)"_s));
    EXPECT_EQ(clicked, 3);
    workers->remove(3);
    EXPECT_FALSE(workers->contains(3));
    // Five remain: the fixed entry and indexes 0, 1, 2 and 4. Removing an index leaves a gap and
    // does not renumber the later ones.
    EXPECT_EQ(duoRen->actions().size(), 5);
    EXPECT_EQ(workers->indexes(), (QList<int>{0, 1, 2, 4}));
    MenuItem* again = workers->add(3, u"赵六"_s);
    EXPECT_EQ(again, workers->item(3));
    // Position 4 in the menu is index 3, since the fixed entry takes position 0 and array index 0
    // sits at position 1. The re-added entry thus fills its old gap.
    EXPECT_EQ(duoRen->actions().at(4)->text(), u"赵六"_s);
}

// Setting the text picks the matching item and emits Click even if that item is already chosen,
// unlike Qt's currentIndexChanged, which stays silent when the index does not change.
TEST_F(Controls, ComboBoxSetTextChoosesTheItemAndRunsClickEvenWhenUnchanged) {
    auto* c = new ComboBox(form<Host>().body(), u"Combo1"_s);
    for (int m = 1; m <= 12; ++m)
        c->addItem(u"%1月"_s.arg(m));
    // Index -1 means no choice, so the test starts from empty text whatever adding the items
    // selected.
    c->setCurrentIndex(-1);
    EXPECT_EQ(c->text(), QString());
    int clicks = 0;
    QObject::connect(c, &ComboBox::Click, [&] { ++clicks; });
    EXPECT_TRUE(c->setText(u"3月"_s));
    EXPECT_TRUE(c->setText(u"3月"_s));
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(c->listIndex(), 2);
    // Text that matches no item returns false, keeps the earlier choice and emits no Click. Here
    // the twelve items end at 12月.
    EXPECT_FALSE(c->setText(u"13月"_s));
    EXPECT_EQ(c->text(), u"3月"_s);
    EXPECT_EQ(clicks, 2);
}

TEST_F(Controls, ControlArrayFindsElementsByIndexAndName) {
    ControlArray<Label> label14{u"Label14"_s};
    for (int i = 0; i <= 30; ++i)
        label14.add(i, new Label(form<Host>().body(), {}, u"01"_s));
    EXPECT_EQ(support::find<Label>(&form<Host>(), u"Label14(30)"_s), label14[30]);
    // An index that was never added yields a null pointer, so callers can test for it.
    EXPECT_EQ(label14[31], nullptr);
    label14.remove(30);
    EXPECT_FALSE(label14.contains(30));
}

TEST_F(Controls, TimerTicksOnlyWhileEnabled) {
    Timer t(nullptr, u"Timer1"_s, 5, false);
    int ticks = 0;
    QObject::connect(&t, &Timer::TimerEvent, [&] { ++ticks; });
    // A condition that never holds makes runUntil wait out its whole limit while events run, which
    // would give a running timer time to tick.
    support::runUntil([] { return false; }, 30);
    EXPECT_EQ(ticks, 0);
    t.setEnabled(true);
    // Two ticks are awaited, not one, to prove that the timer repeats. The long limit only matters
    // on a slow machine, as the wait stops once the condition holds.
    EXPECT_TRUE(support::runUntil([&] { return ticks >= 2; }, 2000));
    t.setEnabled(false);
    // Read after the timer is disabled, so a tick that arrived earlier is not mistaken for one
    // after the stop.
    const int stopped = ticks;
    support::runUntil([] { return false; }, 30);
    EXPECT_EQ(ticks, stopped);
}

TEST_F(Controls, TextBoxesArePlainAndPasswordBoxesMask) {
    auto* box = new TextBox(form<Host>().body(), u"TextBox1"_s, TextBox::MultiLine);
    box->setText(u"<b>公告</b>\r\n第二行"_s);
    // Only the start is compared, which leaves open how the line break reads back; the point is
    // that the markup survives as characters.
    EXPECT_TRUE(box->text().startsWith(u"<b>公告</b>"_s));
    auto* pw = new TextBox(form<Host>().body(), u"Text1"_s);
    pw->setPasswordChar(u'*');
    pw->setText(u"secret"_s);
    // Masking affects the display alone: text() must still return what was entered.
    EXPECT_EQ(pw->text(), u"secret"_s);
    // The cast holds because a box made without MultiLine has a QLineEdit as its editor.
    EXPECT_EQ(static_cast<QLineEdit*>(pw->editor())->echoMode(), QLineEdit::Password);
}

TEST_F(Controls, EnterPressesTheDefaultButtonAndEscTheCancelButton) {
    Host& f = form<Host>();
    QWidget* b = f.body();
    auto* line = new TextBox(b, u"Text1"_s);
    auto* area = new TextBox(b, u"Text2"_s, TextBox::MultiLine);
    auto* check = new CheckBox(b, u"Check1"_s, u"记住密码"_s);
    auto* combo = new ComboBox(b, u"Combo1"_s);
    combo->addItem(u"QQ"_s);
    auto* ok = new CommandButton(b, u"Command1"_s, u"登录"_s);
    auto* other = new CommandButton(b, u"Command2"_s, u"注册"_s);
    auto* cancel = new CommandButton(b, u"Command3"_s, u"取消"_s);
    ok->setDefault(true);
    cancel->setCancel(true);
    f.Show();
    QStringList pressed;
    // Names are gathered in a list rather than a flag, so a key that pressed two buttons, or one
    // button twice, also fails the comparison.
    for (CommandButton* c : {ok, other, cancel})
        QObject::connect(c, &QPushButton::clicked, [&pressed, c] { pressed << c->objectName(); });

    struct Case {
        QWidget* focus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString pressed; // empty: none
    };
    // The cases pair a focused widget and a key with the button expected. Plain Return and keypad
    // Enter count alike, while Ctrl with Return presses nothing.
    const Case cases[] = {
        {line->editor(), Qt::Key_Return, {}, u"Command1"_s},
        {line->editor(), Qt::Key_Enter, Qt::KeypadModifier, u"Command1"_s},
        {check, Qt::Key_Return, {}, u"Command1"_s},
        {combo, Qt::Key_Return, {}, u"Command1"_s},
        {ok, Qt::Key_Return, {}, u"Command1"_s},
        {other, Qt::Key_Return, {}, u"Command2"_s},      // Enter on a button presses that button
        {area->editor(), Qt::Key_Return, {}, QString()}, // a new line in a multi-line box
        {line->editor(), Qt::Key_Return, Qt::ControlModifier, QString()},
        {line->editor(), Qt::Key_Escape, {}, u"Command3"_s},
        {check, Qt::Key_Escape, {}, u"Command3"_s},
        {area->editor(), Qt::Key_Escape, {}, u"Command3"_s},
        {other, Qt::Key_Escape, {}, u"Command3"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focus->objectName().toStdString() + " key " + std::to_string(c.key));
        pressed.clear();
        c.focus->setFocus();
        QTest::keyClick(c.focus, c.key, c.modifiers);
        EXPECT_EQ(pressed, c.pressed.isEmpty() ? QStringList() : QStringList{c.pressed});
    }
    // Exactly one line break: the single Return case on the multi-line box typed it, and the
    // Escape case added nothing.
    EXPECT_EQ(area->text(), u"\n"_s);

    // A disabled or hidden default button is not pressed; a second default button takes over.
    pressed.clear();
    ok->setEnabled(false);
    QTest::keyClick(check, Qt::Key_Return);
    ok->setEnabled(true);
    ok->hide();
    QTest::keyClick(check, Qt::Key_Return);
    ok->show();
    EXPECT_TRUE(pressed.isEmpty()) << pressed.join(u' ').toStdString();
    // The default role moves from one button to the other, so Enter then presses Command2 although
    // Command1 is shown and enabled again.
    other->setDefault(true);
    EXPECT_FALSE(ok->isDefault());
    QTest::keyClick(line->editor(), Qt::Key_Return);
    EXPECT_EQ(pressed, QStringList{u"Command2"_s});
}

TEST_F(Controls, LineCoversItsEndPoints) {
    auto* l = new Line(form<Host>().body(), u"Line1(3)"_s, 120, 720, 6720, 720);
    // The end points divide by 15 to (8, 48) and (448, 48). Both ends are included, so the width
    // is 448 - 8 + 1 = 441 and the height is 1.
    EXPECT_EQ(l->geometry(), QRect(8, 48, 441, 1));
}

// The program's icon is read from its file bounded: a FIFO no one writes to, a device or a folder
// is refused at once, and the icon stays as it was.
TEST_F(Controls, TheProgramIconIsReadOnlyFromARegularFile) {
    QTemporaryDir dir;
    const QString icon = dir.filePath(u"icon.png"_s);
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(icon));
    ASSERT_TRUE(forms::setProgramIcon(icon));
    // A QIcon's cache key changes with its contents, so an equal key afterwards shows that the
    // refused path did not touch the icon.
    const qint64 before = QApplication::windowIcon().cacheKey();
    support::forEachNoRegularFile(dir.path(), [&](const QString& path) {
        EXPECT_FALSE(forms::setProgramIcon(path));
        EXPECT_EQ(QApplication::windowIcon().cacheKey(), before);
    });
}

// Depends on the fonts of the machine: QFontInfo reports the face actually used, not the one
// requested, so this fails where these CJK fonts are not installed.
TEST(Fonts, WindowsFacesResolveToInstalledCjkFaces) {
    const QFontInfo song(windowsFont(u"宋体"_s, 9));
    EXPECT_EQ(song.family(), u"WenQuanYi Micro Hei"_s);
    const QFontInfo kai(windowsFont(u"楷体_GB2312"_s, 18, true));
    EXPECT_TRUE(kai.family().startsWith(u"AR PL UKai"_s)) << kai.family().toStdString();
}

} // namespace
