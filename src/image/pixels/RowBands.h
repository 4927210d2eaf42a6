#pragma once
// Large drawings worked in bands of rows side by side.
//
// Every row of a drawing depends only on its sources, so a drawing of many pixels is split into
// bands of whole rows; the results are the same bytes whatever the split. The bands are worked by
// the calling thread together with a few threads that are started once and kept for later drawings.
// Each thread takes the next band not yet taken, so a thread held up by other work on the machine
// delays the drawing by at most the band it holds: a drawing is never much slower than on one
// thread.
//
// How many threads: each must have at least the given pixels (128K by default, for work as dear as
// smooth scaling; cheaper work asks for more), at most the processor's count for this process (up to
// 8) less the cores that other work keeps busy at that moment, or as many as setScalingThreadLimit
// allows when a limit is set (then without looking at the other work).
#include <cstdint>
#include <functional>

namespace image {

inline constexpr std::int64_t DefaultBandPixels = std::int64_t{128} * 1024;
// For the cheapest work, a straight blend of rows: a few hundred microseconds a band.
inline constexpr std::int64_t BlendBandPixels = std::int64_t{1024} * 1024;

// The most threads (the calling one included) a drawing of the given pixels may use; 1 for small ones.
unsigned bandThreads(std::int64_t pixels, std::int64_t pixelsPerBand = DefaultBandPixels);

// Calls work(slot, firstRow, endRow) over bands that cover rows 0..rows−1 once each, on at most
// `threads` threads; slot (0 .. threads − 1) tells the threads working at the same time apart, so
// each may use scratch memory of its own. With one thread, from within a band of another drawing,
// or while another drawing holds the kept threads, every band is worked on the calling thread
// (slot 0). Returns when every band is done. A child process made by fork keeps none of the
// parent's threads and starts its own.
void workInSlots(std::int64_t rows, unsigned threads,
                 const std::function<void(unsigned slot, std::int64_t firstRow, std::int64_t endRow)>& work);

// The same with the threads of bandThreads(rows × pixelsPerRow, pixelsPerBand), for work that needs
// no scratch of its own.
void workInBands(std::int64_t rows, std::int64_t pixelsPerRow,
                 const std::function<void(std::int64_t firstRow, std::int64_t endRow)>& work,
                 std::int64_t pixelsPerBand = DefaultBandPixels);

} // namespace image
