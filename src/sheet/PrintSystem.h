#pragma once
// The print system, CUPS, through libcups opened at the first printout rather than with the
// program (the library and the ones it brings stay out of the runs that never print). Each
// printout reads the system's address anew (CUPS_SERVER, client.conf), so a program that runs for
// long follows a change of print server.
//
// One object is one printout: its requests go over one connection of its own, never libcups'
// shared one (whose waits have no end), and a scheduler that takes the connection and never
// answers (stopped, hung) holds them for about kAnswerTime in all, after which every request on it
// fails at once. What such a silence leaves open is then asked on fresh connections: a job whose
// page went whole is asked after until the scheduler answers, for silentJobWait() at most from the
// moment the page went whole, and is a failure only where the scheduler says it did not take it
// (a scheduler silent that long keeps the job, and the printout is done); a job created and then
// given up is cancelled (one more connection, for about kFollowUpTime), so that none stays empty in
// the queue.
#include <QByteArray>
#include <QMarginsF>
#include <QPageLayout>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace sheet {

class PrintSystem {
  public:
    // So that the user reads how printing went within about 10 s of asking for it: the page's own
    // half second comes first, and a request given up may still take libcups' one-second wait for
    // the server's go-ahead, on each connection.
    static constexpr std::chrono::milliseconds kAnswerTime{6000};
    static constexpr std::chrono::milliseconds kFollowUpTime{1500};
    // How long a scheduler may stay silent about a job once its page has gone whole, its usual
    // answer time: the job is then left with it and the printout called done (printing again could
    // give two sheets). Tests shorten it with setSilentJobWait.
    static constexpr std::chrono::milliseconds kSilentJobWait{10000};
    static std::chrono::milliseconds silentJobWait();
    static void setSilentJobWait(std::chrono::milliseconds wait);

    // The margins, in points, of a paper whose printable area the print system does not tell.
    static inline const QMarginsF kUnknownMargins{10, 10, 10, 10};

    // A paper the queue names: the page with its printable area, and its name for the job's
    // "media" option.
    struct Paper {
        QPageLayout layout;
        QByteArray media;
    };

    PrintSystem();
    ~PrintSystem();
    PrintSystem(const PrintSystem&) = delete;
    PrintSystem& operator=(const PrintSystem&) = delete;

    // Chooses the queue the printout goes to and says its name ("name" or "name/instance"): the
    // default destination as `lp` takes it (LPDEST, PRINTER other than "lp", the Default line of the
    // user's ~/.cups/lpoptions, of the system's lpoptions, the print system's own default), passing
    // over one that names no queue it lists (the log says which and why), or where none is set, the
    // first one the print system lists. std::nullopt when there is no printer, no print system
    // answers or libcups is missing.
    std::optional<QString> chooseQueue();

    // Asks the chosen queue what it takes: false when it did not say (no answer). *paper is the
    // paper the user chose for it as `lp` takes it (PageSize before media, from the user's or the
    // system's lpoptions, in a PWG, driver or older IPP name), else the queue's own default paper
    // (its media-default, or the size of its media-col-default), with its printable area;
    // std::nullopt where it names none the queue knows. The log names the paper and where it came
    // from.
    bool readQueue(std::optional<Paper>* paper);

    // Hands the PDF file to the chosen queue as one job titled `title`, on the paper named `media`
    // (empty: the queue's own). True when the print system accepted the job; a stopped queue that
    // holds it for later accepts it, a queue that refuses jobs does not, and neither does one
    // that did not answer in time before the page went whole. Once it has, a silence is waited
    // out for silentJobWait() at most: false then only where the scheduler says it did not take
    // the job.
    bool submit(const QString& pdfFile, const QString& title, const QByteArray& media);

    // Test hook: runs before each request of a printout with the request about to go (Finish:
    // the page has gone whole and its answer is awaited; FollowUp: a fresh connection is opened to
    // ask after the job); empty removes it. It runs on the thread that prints.
    enum class Request { Listing, Queue, Job, Document, Finish, FollowUp };
    static void setRequestHook(std::function<void(Request)> hook);

  private:
    struct Session;
    std::unique_ptr<Session> s_;
};

} // namespace sheet
