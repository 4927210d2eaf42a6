#pragma once
// One durable write for a handler that writes many keys.
//
// While a WriteBatch lives, every WriteToINI is checked at once (writability, names, value: a
// failure is D1 there and then, as without a batch) and kept in memory; GetFromINI sees the new
// values. When the outermost batch ends, each changed file is replaced once, atomically, so the file
// holds every change before the handler returns. A failure of that final write is error D1: its box,
// then the program ends.
//
// Use it for the handlers that write many keys in a row, e.g. the clearing of a month or of all
// months and the month switch:
//
//     void Form1::clearAllMonths() {
//         records::WriteBatch batch;
//         for (int m = 1; m <= 12; ++m)
//             for (int d = 1; d <= 31; ++d)
//                 records::WriteToINI(section, dayKey(m, d), QString());
//     } // written here, once
//
// Keep the scope inside one handler: no message box or event loop inside it, or another handler
// could run between the change and its write.
#include <exception>

namespace records {

class WriteBatch {
  public:
    WriteBatch();
    // Writes the changes when this is the outermost batch; D1 (and the program's end) on failure.
    // When left by an exception, the changes are still written but a failure ends nothing.
    ~WriteBatch() noexcept(false);

    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

  private:
    int uncaught_;
};

} // namespace records
