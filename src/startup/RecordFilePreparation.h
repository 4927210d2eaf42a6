#pragma once
// The preparation of the record file at start-up, run while [数据] 是否替换过源文件 is empty: the
// first start, the first start with a record file of the single-worker version, and a start after a
// restore put such a file in place.
//
// It creates the file when it is missing, renames the single-worker section "[记工]" to the default
// worker's "[【默认员工】-记工]" and puts the warning banner on top, then marks the file as
// prepared. The whole file is read first and the new text replaces it atomically: a file that cannot
// be read or replaced stays exactly as it was, and the run ends with error D1.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace startup {

class RecordFilePreparation {
  public:
    // The banner's four lines, each with its CR LF, in CP936.
    static QByteArray banner();

    // The new text of a file holding old: the banner, then every line of old followed by CR LF (a
    // line ends at CR LF, CR or LF), then one empty line. Every header line the INI reader takes as
    // section 记工 ("[记工]", also with blanks or text after the "]") gets "[【默认员工】-记工]" in
    // place of its bracketed name, unless old already holds a header of that section. Every other
    // byte stays.
    static QByteArray migrated(QByteArrayView old);

    // Reads the whole file and replaces it with migrated(). False, with the file untouched, when it
    // cannot be read (missing, no regular file, over the INI size cap, a read error) or replaced.
    static bool MigrateRecordFile(const QString& path);

    // The splash window's preparation step on the record file (records::recordFilePath()): creates
    // it with [多人记工] 当前总子菜单项 = "0" when missing; when it is not yet marked, rewrites it
    // and writes [数据] 是否替换过源文件 = "Yes". A failure shows D1 and ends the program.
    static void prepare();
};

} // namespace startup
