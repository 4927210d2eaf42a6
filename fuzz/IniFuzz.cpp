// The INI parser on arbitrary bytes: it never fails, gives an unchanged file back byte for byte,
// and a key written into it reads back from the written bytes while the other keys keep their values.
#include "platform/ini/IniDocument.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;
using platform::IniDocument;

namespace {
void check(bool ok) {
    if (!ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    IniDocument doc(bytes);
    check(doc.toBytes() == bytes);

    // Names with CP936 trail bytes ']' (癩) and ASCII letters (丅, 乥), and a plain one.
    const QString sections[] = {u"数据"_s, u"癩"_s, u"丅"_s, u"乥"_s, u"a"_s};
    const QString keys[] = {u"当前员工"_s, u"K"_s, u"3月7日情况"_s};
    const uint8_t pick = size > 0 ? data[0] : 0;
    const QString& section = sections[pick % 5];
    const QString& key = keys[(pick / 5) % 3];
    const QString value = u"全天="_s + QString::number(size);

    // An undecodable last line makes the parser decode line by line: it must read the same.
    const IniDocument byLine(bytes + "\r\n\xFF");
    QString before[5][3];
    for (int s = 0; s < 5; ++s)
        for (int k = 0; k < 3; ++k) {
            before[s][k] = doc.value(sections[s], keys[k]);
            check(byLine.value(sections[s], keys[k]) == before[s][k]);
        }

    doc.set(*IniDocument::makeEntry(section, key, value));
    const IniDocument again(doc.toBytes());
    check(again.value(section, key) == value);
    for (int s = 0; s < 5; ++s)
        for (int k = 0; k < 3; ++k)
            if (&sections[s] != &section || &keys[k] != &key)
                check(again.value(sections[s], keys[k]) == before[s][k]);
    check(again.value(section, key, 254).size() <= 254);
    return 0;
}
