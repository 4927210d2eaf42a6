#pragma once
// The print system, CUPS, through libcups opened at the first printout rather than with the
// program (the library and the ones it brings stay out of the runs that never print). Each
// printout reads the system's address anew (CUPS_SERVER, client.conf), so a program that runs for
// long follows a change of print server.
#include <QString>

#include <optional>

namespace sheet {

class PrintSystem {
  public:
    // The queue a printout goes to ("name" or "name/instance"): the default destination, or where
    // none is set, the first one the print system lists. std::nullopt when there is no printer, no
    // print system answers or libcups is missing.
    static std::optional<QString> chosenQueue();

    // Hands the PDF file to the queue as one job titled `title`, on the paper named `media` (empty:
    // the queue's own). True when the print system accepted the job; a stopped queue that holds it
    // for later accepts it, a queue that refuses jobs does not.
    static bool submit(const QString& queue, const QString& pdfFile, const QString& title,
                       const QString& media);
};

} // namespace sheet
