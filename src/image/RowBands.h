#pragma once
// Large drawings worked in bands of rows side by side.
//
// Every row of a drawing depends only on its sources, so a drawing of many pixels is split into
// bands of whole rows, each worked by its own thread; the results are the same bytes whatever the
// split. Each band has at least the given pixels (128K by default, for work as dear as smooth
// scaling; cheaper work asks for more), so starting a thread always has enough work to pay for
// itself; at most the processor's count of threads (up to 8, and no more than
// setScalingThreadLimit allows) work at once.
#include <cstdint>
#include <functional>

namespace image {

// The most threads a drawing of the given pixels may use.
inline constexpr std::int64_t DefaultBandPixels = std::int64_t{128} * 1024;
// For the cheapest work, a straight blend of rows: a few hundred microseconds a band.
inline constexpr std::int64_t BlendBandPixels = std::int64_t{1024} * 1024;
unsigned bandThreads(std::int64_t pixels, std::int64_t pixelsPerBand = DefaultBandPixels);

// Calls work(firstRow, endRow) over bands that cover rows 0..rows−1 once each; with a single band
// (small drawings) on the calling thread only. Every thread is joined before the call returns; a
// band whose thread cannot be started is worked on the calling thread.
void workInBands(std::int64_t rows, std::int64_t pixelsPerRow,
                 const std::function<void(std::int64_t firstRow, std::int64_t endRow)>& work,
                 std::int64_t pixelsPerBand = DefaultBandPixels);

} // namespace image
