// The own inflater beside zlib's uncompress on 4-megapixel IDAT streams (photo-like, screenshot-like and
// noise), the PNG decode beside libpng, and the writer's size and time beside libpng at the same level
// and filter choice.
#include "../../../tests/image/codecs/PngFixtures.h"
#include "image/codecs/png/cInflate.h"
#include "image/codecs/png/cPNGparser.h"
#include "image/codecs/png/cPNGwriter.h"
#include "image/core/c32bppDIB.h"

#include <benchmark/benchmark.h>

namespace {

using image::test::Sample;

constexpr int W = 2048, H = 2048; // 4 megapixels

const std::vector<uint8_t>& rows(Sample s) {
    // One slot for each sample kind, where an empty vector means not made yet. The slots are
    // static and filled once, so the references handed out stay valid, and callers fetch them
    // before their loops to keep the making out of the timing.
    static std::vector<uint8_t> cache[3];
    auto& r = cache[static_cast<int>(s)];
    if (r.empty())
        r = image::test::sampleRows(s, W, H);
    return r;
}

// The rows compressed at level 6. Both inflaters read this same stream, and pngFile() puts it
// unchanged into the IDAT chunk, so the rows must already have PNG's layout with a filter byte in
// front of each row.
const std::vector<uint8_t>& stream(Sample s) {
    static std::vector<uint8_t> cache[3];
    auto& z = cache[static_cast<int>(s)];
    if (z.empty())
        z = image::test::zlibCompress(rows(s), 6);
    return z;
}

// The sample as an RGB PNG file.
const std::vector<uint8_t>& pngFile(Sample s) {
    static std::vector<uint8_t> cache[3];
    auto& f = cache[static_cast<int>(s)];
    if (f.empty()) {
        f = image::test::pngSignature();
        // Depth 8, colour type 2 (RGB) and no interlacing; this has to agree with the layout of
        // the rows inside the stream.
        image::test::pngChunk(f, "IHDR", image::test::ihdrData(W, H, 8, 2, 0));
        image::test::pngChunk(f, "IDAT", stream(s));
        image::test::pngChunk(f, "IEND", {});
    }
    return f;
}

void setBytes(benchmark::State& state, size_t perIteration) {
    // Called after the loop, when iterations() holds the number of passes made; the product gives
    // the bytes-per-second column.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(perIteration));
}

void ownInflate(benchmark::State& state) {
    Sample s = static_cast<Sample>(state.range(0));
    const auto& in = stream(s);
    // The exact unpacked size is known from the rows, so the buffer is allocated once, outside the
    // timing, and serves every pass.
    std::vector<uint8_t> out(rows(s).size());
    for (auto _ : state) {
        image::cInflate inflater;
        size_t written = 0;
        if (inflater.Inflate(in, out, written) != image::cInflate::Status::Ok)
            state.SkipWithError("own inflater refused the stream");
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state, out.size());
}

void zlibUncompress(benchmark::State& state) {
    Sample s = static_cast<Sample>(state.range(0));
    const auto& in = stream(s);
    std::vector<uint8_t> out(rows(s).size());
    for (auto _ : state) {
        // uncompress reads the capacity from len and then overwrites it with the size produced, so
        // it must be set again in each pass.
        uLongf len = out.size();
        if (uncompress(out.data(), &len, in.data(), in.size()) != Z_OK)
            state.SkipWithError("zlib refused the stream");
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state, out.size());
}

void ownPngDecode(benchmark::State& state) {
    Sample s = static_cast<Sample>(state.range(0));
    const auto& f = pngFile(s);
    for (auto _ : state) {
        image::c32bppDIB dib;
        image::cPNGparser p;
        p.LoadStream(f, dib);
        // The outcome is judged by the picture in dib, not by a return value of LoadStream.
        if (!dib.hasImage())
            state.SkipWithError("no picture");
        benchmark::DoNotOptimize(dib.BitsPointer());
    }
    // Counts the decoded picture at 4 bytes a pixel, 16,777,216 for each pass, and not the 3-byte
    // rows that the inflate benchmarks count. Compare these rates only with those of the other PNG
    // benchmarks.
    setBytes(state, size_t(W) * H * 4);
}

void libpngDecode(benchmark::State& state) {
    Sample s = static_cast<Sample>(state.range(0));
    const auto& f = pngFile(s);
    for (auto _ : state) {
        // The qualified name is needed: a plain libpngDecode here would name this benchmark
        // function itself.
        auto rgba = image::test::libpngDecode(f);
        if (rgba.px.empty())
            state.SkipWithError("libpng refused");
        benchmark::DoNotOptimize(rgba.px.data());
    }
    setBytes(state, size_t(W) * H * 4);
}

// The sample decoded once by the own parser and kept. Both write benchmarks start from it, so
// their file sizes describe the same pixels.
const image::c32bppDIB& picture(Sample s) {
    static image::c32bppDIB cache[3];
    auto& d = cache[static_cast<int>(s)];
    if (!d.hasImage()) {
        image::cPNGparser p;
        p.LoadStream(pngFile(s), d);
    }
    return d;
}

void ownPngWrite(benchmark::State& state) {
    Sample s = static_cast<Sample>(state.range(0));
    const auto& dib = picture(s);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        image::cPNGwriter w;
        if (!w.SavePNG(dib, out))
            state.SkipWithError("writer failed");
    }
    state.counters["file_bytes"] = static_cast<double>(out.size());
    setBytes(state, size_t(W) * H * 4);
}

// libpng writing what our writer chose (same colour type, palette and transparency), level 9, Paeth for
// true colour and no filter for grey and palette.
void libpngWrite(benchmark::State& state) {
    Sample s = static_cast<Sample>(state.range(0));
    std::vector<uint8_t> ours;
    image::cPNGwriter w;
    // One untimed run of the own writer. Its file tells which colour type, palette and
    // transparency libpng has to use, and its size is the basis of the comparison at the end.
    w.SavePNG(picture(s), ours);
    // Read our file back without transformations: the same rows for libpng to write.
    struct Src {
        // A read cursor over the file in memory: libpng asks for n bytes at a time and the
        // callback moves pos on by n. It only points at the vector, which must outlive the
        // reading.
        const std::vector<uint8_t>* d;
        size_t pos;
    } src{&ours, 0};
    png_structp rp = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop ri = png_create_info_struct(rp);
    png_set_read_fn(rp, &src, [](png_structp p, png_bytep out, png_size_t n) {
        auto* r = static_cast<Src*>(png_get_io_ptr(p));
        std::memcpy(out, r->d->data() + r->pos, n);
        r->pos += n;
    });
    png_read_png(rp, ri, PNG_TRANSFORM_IDENTITY, nullptr);
    // The rows belong to the read structure, as do the palette and transparency fetched below, so
    // that structure may be destroyed only after the last write pass.
    png_bytepp rowPtrs = png_get_rows(rp, ri);
    const int type = png_get_color_type(rp, ri);
    png_colorp plte = nullptr;
    int nplte = 0;
    // Without a palette nplte stays 0, and the write loop then sets none.
    png_get_PLTE(rp, ri, &plte, &nplte);
    png_bytep trans = nullptr;
    int ntrans = 0;
    png_color_16p transColour = nullptr;
    // A palette picture yields a list of alpha values in trans, a grey or RGB one a single
    // transparent colour in transColour; if both stay null, no tRNS chunk is written.
    png_get_tRNS(rp, ri, &trans, &ntrans, &transColour);

    std::vector<uint8_t> out;
    for (auto _ : state) {
        // The write callback appends, so each pass must start empty; clear() keeps the capacity,
        // which spares later passes the regrowth.
        out.clear();
        png_structp wp = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop wi = png_create_info_struct(wp);
        png_set_write_fn(
            wp, &out,
            [](png_structp p, png_bytep data, png_size_t n) {
                auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
                o->insert(o->end(), data, data + n);
            },
            nullptr);
        png_set_IHDR(wp, wi, W, H, 8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (nplte)
            png_set_PLTE(wp, wi, plte, nplte);
        if (trans || transColour)
            png_set_tRNS(wp, wi, trans, ntrans, transColour);
        png_set_compression_level(wp, 9);
        // Paeth predicts from neighbouring bytes, which suits true colour; neighbouring palette
        // indexes need not be related as numbers.
        png_set_filter(wp, 0,
                       (type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_RGBA) ? PNG_FILTER_PAETH
                                                                                   : PNG_FILTER_NONE);
        png_set_rows(wp, wi, rowPtrs);
        // Writes the whole file in one call from what was set on wi, so header, palette,
        // transparency, level, filter and rows all have to be in place before it.
        png_write_png(wp, wi, PNG_TRANSFORM_IDENTITY, nullptr);
        png_destroy_write_struct(&wp, &wi);
    }
    png_destroy_read_struct(&rp, &ri, nullptr);
    state.counters["file_bytes"] = static_cast<double>(out.size());
    // Positive when the own file is the larger: 1050 bytes against libpng's 1000 gives +5, and 950
    // gives -5.
    state.counters["ours_vs_libpng_%"] = 100.0 * (double(ours.size()) / double(out.size()) - 1.0);
    setBytes(state, size_t(W) * H * 4);
}

// Argument: 0 photo-like, 1 screenshot-like, 2 noise.
BENCHMARK(ownInflate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(zlibUncompress)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(ownPngDecode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(libpngDecode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
// Two fixed passes replace the library's search for a long enough run, which bounds the time spent
// on the slow writers. The file size is taken from the last pass.
BENCHMARK(ownPngWrite)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(libpngWrite)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
