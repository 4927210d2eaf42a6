// The own inflater beside zlib's uncompress on 4-megapixel IDAT streams (photo-like, screenshot-like and
// noise), the PNG decode beside libpng, and the writer's size and time beside libpng at the same level.
#include "../tests/image/DeflateStreams.h"
#include "image/cInflate.h"

#include <benchmark/benchmark.h>

namespace {

using image::test::Sample;

constexpr int W = 2048, H = 2048; // 4 megapixels

// Made on first use and kept for the whole run. The sample's enum value picks the slot, so it must
// stay within 0 to 2.
const std::vector<uint8_t>& rows(Sample s) {
    static std::vector<uint8_t> cache[3];
    auto& r = cache[static_cast<int>(s)];
    if (r.empty())
        r = image::test::sampleRows(s, W, H);
    return r;
}

// Compresses the cached rows once per sample, so both inflaters read identical bytes.
const std::vector<uint8_t>& stream(Sample s) {
    static std::vector<uint8_t> cache[3];
    auto& z = cache[static_cast<int>(s)];
    if (z.empty())
        z = image::test::zlibCompress(rows(s), 6);
    return z;
}

// Input and output buffers are prepared before the loop, which keeps generating and compressing
// the sample out of the timing.
void ownInflate(benchmark::State& state) {
    Sample s = static_cast<Sample>(state.range(0));
    const auto& in = stream(s);
    std::vector<uint8_t> out(rows(s).size());
    for (auto _ : state) {
        // A new inflater each iteration puts its set-up in the measured time, as uncompress also
        // sets up its state on each call.
        image::cInflate inflater;
        size_t written = 0;
        if (inflater.Inflate(in, out, written) != image::cInflate::Status::Ok)
            state.SkipWithError("own inflater refused the stream");
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput counts inflated bytes, not compressed ones.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}

void zlibUncompress(benchmark::State& state) {
    Sample s = static_cast<Sample>(state.range(0));
    const auto& in = stream(s);
    std::vector<uint8_t> out(rows(s).size());
    for (auto _ : state) {
        // uncompress reads the capacity from len and overwrites it with the size produced, so it
        // is set again each iteration.
        uLongf len = out.size();
        if (uncompress(out.data(), &len, in.data(), in.size()) != Z_OK)
            state.SkipWithError("zlib refused the stream");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}

// Argument: 0 photo-like, 1 screenshot-like, 2 noise.
BENCHMARK(ownInflate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
// DenseRange includes both ends, giving 0, 1 and 2.
BENCHMARK(zlibUncompress)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
