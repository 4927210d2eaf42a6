#include "platform/ini/IniDocument.h"
#include "platform/ini/Codepage.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace platform;

namespace {

QByteArray gbk(const QString& s) {
    return encodeGbk(s).value();
}

void set(IniDocument& d, const QString& section, const QString& key, const QString& value) {
    auto e = IniDocument::makeEntry(section, key, value);
    ASSERT_TRUE(e.has_value());
    d.set(*e);
}

} // namespace

TEST(IniDocument, UnchangedDocumentGivesBackItsBytes) {
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("no newline at all"),
        gbk(u"[数据]\r\n当前员工=张三\r\n\r\n[工资]\r\n每日工资=100"_s),
        QByteArray("[a]\nlf=only\n\r\n  spaced = value  \r\n;comment\r\nnoequals\r\n"),
        QByteArray("[\x81\x30]\r\n\xFF\xFE=\x80\r\n\0\0\r\n", 20),
    };
    for (const QByteArray& b : cases) {
        SCOPED_TRACE(b.toHex().toStdString());
        EXPECT_EQ(IniDocument(b).toBytes(), b);
    }
}

TEST(IniDocument, ReadsNamesWithoutRegardToLatinCaseOnly) {
    const IniDocument d(
        gbk(u"[MShuju]\r\nWShuJu=secret\r\n[丅]\r\nk=lower bit clear\r\n[乥]\r\nk=lower bit set\r\n"_s));
    EXPECT_EQ(d.value(u"MShuJu"_s, u"WShuJu"_s), u"secret"_s);
    EXPECT_EQ(d.value(u"mshuju"_s, u"wshuju"_s), u"secret"_s);
    // 丅 is 81 42 and 乥 81 62: folding bytes would merge them.
    EXPECT_EQ(d.value(u"丅"_s, u"K"_s), u"lower bit clear"_s);
    EXPECT_EQ(d.value(u"乥"_s, u"k"_s), u"lower bit set"_s);
}

TEST(IniDocument, TrailByteBracketDoesNotEndASectionName) {
    // 癩 is B0 5D: a byte-level parser would read the section "A\xB0".
    const IniDocument d(gbk(u"[A癩B]\r\n癩=全天\r\n[癩]\r\nk=2\r\n"_s));
    EXPECT_EQ(d.value(u"A癩B"_s, u"癩"_s), u"全天"_s);
    EXPECT_EQ(d.value(u"癩"_s, u"k"_s), u"2"_s);
    EXPECT_EQ(d.value(u"A癩B"_s, u"k"_s), QString());
}

TEST(IniDocument, AbsentOrEmptyReadsAsEmpty) {
    const IniDocument d(gbk(u"[数据]\r\n皮肤背景=\r\n当前员工=李四\r\n"_s));
    struct Case {
        QString section, key;
    };
    const Case cases[] = {{u"数据"_s, u"皮肤背景"_s}, {u"数据"_s, u"自动登录"_s}, {u"工资"_s, u"每日工资"_s}};
    for (const Case& c : cases)
        EXPECT_EQ(d.value(c.section, c.key), QString()) << c.key.toStdString();
    EXPECT_TRUE(d.rawValue(u"数据"_s, u"皮肤背景"_s).has_value()); // present, empty
    EXPECT_FALSE(d.rawValue(u"数据"_s, u"自动登录"_s).has_value());
}

TEST(IniDocument, DayKeysAreTakenAsWritten) {
    IniDocument d;
    set(d, u"【默认员工】-记工"_s, u"3月7日情况"_s, u"全天"_s);
    EXPECT_EQ(d.value(u"【默认员工】-记工"_s, u"3月7日情况"_s), u"全天"_s);
    EXPECT_EQ(d.value(u"【默认员工】-记工"_s, u"3月07日情况"_s), QString());
}

TEST(IniDocument, WritesReplaceInPlaceAndAppendAtTheRightEnd) {
    const QByteArray banner = gbk(u"警告：请勿修改本文件\r\n当前员工=不是键\r\n\r\n==========\r\n"_s);
    const QByteArray before = banner + gbk(u"[数据]\r\n当前员工=张三\r\n皮肤背景=a\r\n\r\n"
                                           u"[工资]\n每日工资=100\n"
                                           u"[多人记工]\r\n当前总子菜单项=0"_s);
    IniDocument d(before);
    EXPECT_EQ(d.value(u"数据"_s, u"当前员工"_s), u"张三"_s);
    set(d, u"数据"_s, u"当前员工"_s, u"【默认员工】"_s); // in place
    set(d, u"数据"_s, u"自动登录"_s, u"1"_s);            // after the last key, before the blank line
    set(d, u"多人记工"_s, u"1"_s, u"王五"_s);            // the last line gets its CR LF first
    set(d, u"新-记工"_s, u"当前月份"_s, u"3"_s);         // a new section at the end
    set(d, u"工资"_s, u"每日工资"_s, QString());         // LF-only lines stay LF-only
    const QByteArray after =
        banner + gbk(u"[数据]\r\n当前员工=【默认员工】\r\n皮肤背景=a\r\n自动登录=1\r\n\r\n"
                     u"[工资]\n每日工资=\n"
                     u"[多人记工]\r\n当前总子菜单项=0\r\n1=王五\r\n"
                     u"[新-记工]\r\n当前月份=3\r\n"_s);
    EXPECT_EQ(d.toBytes(), after);
    // Banner lines are no part of any section.
    EXPECT_EQ(IniDocument(after).value(u"数据"_s, u"当前员工"_s), u"【默认员工】"_s);
}

TEST(IniDocument, UndecodableLinesStayByteForByteAndNeverMatch) {
    const QByteArray bad("\x81\x30k=x");      // no CP936 sequence
    const QByteArray badHeader("[\xFF\xFE]"); // a section header that does not decode
    const QByteArray before = gbk(u"[数据]\r\n"_s) + bad + "\r\nk=v\r\n" + badHeader + "\r\nk=hidden\r\n";
    IniDocument d(before);
    EXPECT_EQ(d.value(u"数据"_s, u"k"_s), u"v"_s);
    set(d, u"数据"_s, u"k"_s, u"w"_s);
    set(d, u"数据"_s, u"new"_s, u"1"_s); // ends before the unreadable header: that is another section
    EXPECT_EQ(d.toBytes(),
              gbk(u"[数据]\r\n"_s) + bad + "\r\nk=w\r\nnew=1\r\n" + badHeader + "\r\nk=hidden\r\n");
}

TEST(IniDocument, AFirstWriteTouchesOnlyItsSectionOfAFreshlyReadFile) {
    // Each write is the first look at the file after it was read: the sections it does not touch
    // come back byte for byte, whatever their line ends and undecodable lines.
    const QByteArray file = gbk(u"banner=不是键\r\n[数据]\r\n当前员工=张三\r\n\r\n[工资]\n"_s) +
                            QByteArray("\x81\x30=x\n") +
                            gbk(u"每日工资=100\n[数据]\r\n当前员工=第二个\r\n"
                                u"[多人记工]\r\n当前总子菜单项=0"_s);
    struct Case {
        QString section, key, value;
        QByteArray expected;
    };
    const Case cases[] = {
        // The first of two sections of one name is the one written.
        {u"数据"_s, u"当前员工"_s, u"李四"_s,
         gbk(u"banner=不是键\r\n[数据]\r\n当前员工=李四\r\n\r\n[工资]\n"_s) + QByteArray("\x81\x30=x\n") +
             gbk(u"每日工资=100\n[数据]\r\n当前员工=第二个\r\n[多人记工]\r\n当前总子菜单项=0"_s)},
        {u"工资"_s, u"每日工资"_s, u"200"_s,
         gbk(u"banner=不是键\r\n[数据]\r\n当前员工=张三\r\n\r\n[工资]\n"_s) + QByteArray("\x81\x30=x\n") +
             gbk(u"每日工资=200\n[数据]\r\n当前员工=第二个\r\n[多人记工]\r\n当前总子菜单项=0"_s)},
        // A new section: the unread last section's last line gets its CR LF first.
        {u"新-记工"_s, u"当前月份"_s, u"3"_s,
         gbk(u"banner=不是键\r\n[数据]\r\n当前员工=张三\r\n\r\n[工资]\n"_s) + QByteArray("\x81\x30=x\n") +
             gbk(u"每日工资=100\n[数据]\r\n当前员工=第二个\r\n[多人记工]\r\n当前总子菜单项=0\r\n"
                 u"[新-记工]\r\n当前月份=3\r\n"_s)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section.toStdString());
        IniDocument d(file);
        set(d, c.section, c.key, c.value);
        EXPECT_EQ(d.toBytes(), c.expected);
        EXPECT_EQ(d.value(c.section, c.key), c.value);
        EXPECT_EQ(d.value(u"数据"_s, u"banner"_s), QString()); // lines before any section are no keys
        EXPECT_EQ(d.value(u"多人记工"_s, u"当前总子菜单项"_s), u"0"_s);
    }
}

TEST(IniDocument, RefusesWhatWouldNotReadBackAsWritten) {
    using R = IniDocument::Refusal;
    struct Case {
        QString section, key, value;
        R why;
    };
    const Case cases[] = {
        {u"数据"_s, u"k"_s, u"a\rb"_s, R::ControlChar},
        {u"数据"_s, u"k"_s, u"a\nb"_s, R::ControlChar},
        {u"数据"_s, u"k"_s, QString(u"a"_s + QChar(0)), R::ControlChar},
        {u"数\n据"_s, u"k"_s, u"v"_s, R::ControlChar},
        {u"数据"_s, u"k"_s, u"한"_s, R::NotGbk},
        {u"数据"_s, u"😀"_s, u"v"_s, R::NotGbk},
        {u"a]b"_s, u"k"_s, u"v"_s, R::BadName},
        {u"数据"_s, u"k=1"_s, u"v"_s, R::BadName},
        {u"数据"_s, QString(), u"v"_s, R::BadName},
        {QString(), u"k"_s, u"v"_s, R::BadName},
        {u"数据"_s, u" k"_s, u"v"_s, R::BadName},
        {u"数据"_s, u";k"_s, u"v"_s, R::BadName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.section + u'/' + c.key + u'/' + c.value).toStdString());
        R why = R::None;
        EXPECT_FALSE(IniDocument::makeEntry(c.section, c.key, c.value, &why).has_value());
        EXPECT_EQ(why, c.why);
    }
    // Equals signs, brackets and blanks inside a value are kept as they are.
    IniDocument d;
    set(d, u"数据"_s, u"k"_s, u" [a]=b "_s);
    EXPECT_EQ(IniDocument(d.toBytes()).value(u"数据"_s, u"k"_s), u" [a]=b "_s);
}

TEST(IniDocument, ReadCapCutsAtAWholeCharacter) {
    IniDocument d;
    set(d, u"s"_s, u"ascii"_s, QString(300, u'x'));
    set(d, u"s"_s, u"wide"_s, u"a"_s + QString(127, u'全')); // 255 bytes
    EXPECT_EQ(d.value(u"s"_s, u"ascii"_s, 254), QString(254, u'x'));
    EXPECT_EQ(d.value(u"s"_s, u"wide"_s, 254), u"a"_s + QString(126, u'全'));
    EXPECT_EQ(d.value(u"s"_s, u"wide"_s), u"a"_s + QString(127, u'全'));
}
