#pragma once
// A CUPS scheduler of the test's own: Debian's cupsd with its configuration, spool and logs in a
// folder of the test, listening on a domain socket there, with queues whose backend writes each
// job it receives to "printed-<queue>.pdf" in that folder. Stopped by its process id when dropped.
#include <QList>
#include <QMarginsF>
#include <QProcess>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

namespace printtest {

// The default paper of a queue with a driver description (PPD), in points; Letter and A4 are offered
// besides.
struct Paper {
    QString name{};    // its PPD name, e.g. "Letter"
    QSizeF size{};     // width and length
    QMarginsF edges{}; // where it cannot print
};

// The description of cups-pdf's printer (Debian's printer-driver-cups-pdf); its papers have no
// edges, and it takes PostScript, so that the queue's filters turn a PDF job into PostScript.
inline const QString kCupsPdfDriver = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");

struct Queue {
    QString name{};
    bool accepting = true;        // false: refuses jobs, as after cupsreject
    bool stopped = false;         // true: holds jobs for later, as after cupsdisable
    std::optional<Paper> paper{}; // a generic printer's description with this default paper;
                                  // none (and no driver): a raw queue, which names no paper
    QString driver{};             // else a description of the system's, with its default paper
    QString pageSize{};           // set to this one as `lpadmin -o PageSize=…` does (empty: its own)
};

class LocalPrintServer {
  public:
    // The scheduler, or an empty path where this machine has none.
    static QString scheduler();

    // Starts the scheduler in `folder` with the queues and, unless empty, a default queue. Null when
    // it did not come up (why in *error).
    static std::unique_ptr<LocalPrintServer> start(const QString& folder, const QList<Queue>& queues,
                                                   const QString& defaultQueue, QString* error);
    ~LocalPrintServer(); // resumes a paused scheduler first, so that it can end
    LocalPrintServer(const LocalPrintServer&) = delete;
    LocalPrintServer& operator=(const LocalPrintServer&) = delete;

    // The address for CUPS_SERVER.
    QString socket() const { return folder_ + QStringLiteral("/cups.sock"); }
    // Where the backend of the queue puts the job it was given (a PDF file, or PostScript where the
    // queue's driver takes that).
    QString printedFile(const QString& queue) const;
    // The end of the scheduler's log, for a failure's message.
    QString logTail() const;

    // Stops the scheduler's process where it is (SIGSTOP), as a hung one: it keeps its socket and
    // takes connections but answers nothing. True once it is stopped; resume() lets it go on.
    bool pause();
    void resume();

  private:
    explicit LocalPrintServer(QString folder) : folder_(std::move(folder)) {}
    QString folder_;
    QProcess process_;
};

} // namespace printtest
