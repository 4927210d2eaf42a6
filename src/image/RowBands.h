#pragma once
// Large drawings worked in bands of rows side by side.
//
// Every row of a drawing depends only on its sources, so a drawing of many pixels is split into
// bands of whole rows, each worked by its own thread; the results are the same bytes whatever the
// split. Bands start at 256K pixels, each of at least half that, so starting a thread always has
// enough work to pay for itself; at most the processor's count of threads (up to 8, and no more
// than setScalingThreadLimit allows) work at once.
#include <cstdint>
#include <functional>

namespace image {

// The most threads a drawing of the given pixels may use.
unsigned bandThreads(std::int64_t pixels);

// Calls work(firstRow, endRow) over bands that cover rows 0..rows−1 once each; with a single band
// (small drawings) on the calling thread only. Every thread is joined before the call returns; a
// band whose thread cannot be started is worked on the calling thread.
void workInBands(std::int64_t rows, std::int64_t pixelsPerRow,
                 const std::function<void(std::int64_t firstRow, std::int64_t endRow)>& work);

} // namespace image
