/*
 * Splits row work over threads: workInBands gets the number of bands from bandThreads, starts a
 * thread for every band but the first, works the first itself and then joins the others. The work
 * function runs concurrently on separate row ranges and must not throw, since an exception leaving
 * a thread's function ends the program.
 */
#include "image/RowBands.h"

#include "image/c32bppDIB.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace image {

namespace {
std::atomic<unsigned> threadLimit{0};
} // namespace

void setScalingThreadLimit(unsigned most) {
    threadLimit.store(most);
}

unsigned bandThreads(std::int64_t pixels, std::int64_t pixelsPerBand) {
    if (pixels < 2 * pixelsPerBand)
        return 1;
    // hardware_concurrency may answer 0 when the count is unknown, which is taken as 1.
    unsigned most = std::min(std::max(std::thread::hardware_concurrency(), 1u), 8u);
    if (const unsigned limit = threadLimit.load(std::memory_order_relaxed); limit != 0)
        most = std::min(most, limit);
    return static_cast<unsigned>(std::min<std::int64_t>(most, pixels / pixelsPerBand));
}

void workInBands(std::int64_t rows, std::int64_t pixelsPerRow,
                 const std::function<void(std::int64_t firstRow, std::int64_t endRow)>& work,
                 std::int64_t pixelsPerBand) {
    if (rows < 1)
        return;
    // No more bands than rows, so no band is empty.
    const std::int64_t bands = std::min<std::int64_t>(bandThreads(rows * pixelsPerRow, pixelsPerBand), rows);
    if (bands <= 1) {
        work(0, rows);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(bands - 1));
    std::vector<std::int64_t> unstarted;
    for (std::int64_t b = 1; b < bands; ++b) {
        try {
            // Neighbouring bands compute their common boundary alike, so no row is missed or
            // worked twice: 10 rows in 3 bands split at 3 and 6.
            workers.emplace_back(work, rows * b / bands, rows * (b + 1) / bands);
        } catch (const std::system_error&) {
            unstarted.push_back(b);
        }
    }
    work(0, rows / bands);
    for (std::int64_t b : unstarted)
        work(rows * b / bands, rows * (b + 1) / bands);
    for (std::thread& t : workers)
        t.join();
}

} // namespace image
