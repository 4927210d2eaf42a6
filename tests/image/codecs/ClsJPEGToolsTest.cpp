// The encoder's files checked with libjpeg-turbo's tools and ImageMagick: clean decoding, exact
// tables, optimal Huffman tables and picture quality beside cjpeg's.

#include "JpegTools.h"

#include "image/codecs/jpeg/ClsJPEG.h"

#include <gtest/gtest.h>

using image::ClsJPEG;
using namespace jpegtest;

namespace {

ClsJPEG::Pixels View(const Picture& p) {
    return {p.Bgra.data(), p.Width, p.Height, static_cast<std::ptrdiff_t>(p.Width) * 4, 4};
}

std::vector<std::uint8_t> EncodeWith(const Picture& picture, const Sampling& s, int quality) {
    ClsJPEG jpeg;
    jpeg.SetQuality(quality);
    jpeg.SetSamplingFrequencies(s.H1, s.V1, s.H2, s.V2, s.H3, s.V3);
    EXPECT_EQ(jpeg.SamplePixels(View(picture), picture.Width, picture.Height, 0, 0), 0);
    return jpeg.Encode();
}

// libjpeg-turbo upsamples only by whole factors; a file with other ratios is read to its last
// coefficient by jpegtran instead, which checks the same entropy-coded data and layout (it writes
// each component back in a scan of its own, since its writer cannot interleave every sampling).
bool DjpegCanUpsample(const Sampling& s) {
    if (s.Grey())
        return true;
    const int hMax = std::max({s.H1, s.H2, s.H3});
    const int vMax = std::max({s.V1, s.V2, s.V3});
    for (int h : {s.H1, s.H2, s.H3})
        if (hMax % h != 0)
            return false;
    for (int v : {s.V1, s.V2, s.V3})
        if (vMax % v != 0)
            return false;
    return true;
}

// Decodes the file and expects no error and no warning.
void ExpectCleanDecode(const TempFolder& dir, const std::vector<std::uint8_t>& file, const Sampling& s,
                       const std::string& what) {
    const auto jpg = dir / "check.jpg";
    WriteFile(jpg, file);
    const auto scans = dir / "scans.txt";
    if (!std::filesystem::exists(scans))
        WriteFile(scans, {'0', ';', '1', ';', '2', ';', '\n'});
    const bool full = DjpegCanUpsample(s);
    const ToolResult r = full ? RunTool("djpeg", {"-outfile", (dir / "check.pnm").string(), jpg.string()})
                              : RunTool("jpegtran", {"-scans", scans.string(), "-outfile",
                                                     (dir / "check2.jpg").string(), jpg.string()});
    EXPECT_EQ(r.ExitCode, 0) << what << (full ? " (djpeg): " : " (jpegtran): ") << r.Err;
    EXPECT_EQ(r.Err, "") << what;
}

const Sampling Common[] = {
    {1, 1, 1, 1, 1, 1}, {2, 2, 1, 1, 1, 1}, {2, 1, 1, 1, 1, 1}, {1, 2, 1, 1, 1, 1},
    {4, 4, 1, 1, 1, 1}, {4, 1, 2, 1, 1, 1}, {3, 3, 1, 1, 1, 1}, {1, 1, 2, 2, 1, 1},
    {2, 2, 2, 2, 2, 2}, {2, 4, 1, 2, 2, 1}, {3, 2, 2, 1, 1, 1}, {1, 1, 0, 0, 0, 0},
};
const int Qualities[] = {1, 50, 75, 90, 100};

} // namespace

// Every quality the tests name, over samplings of every kind (interleaved, separate scans, larger
// chrominance, fractional ratios, grey), on a picture whose sides need padding and dummy blocks.
TEST(ClsJPEGTools, DecodesCleanlyForCommonSamplingsAndQualities) {
    TempFolder dir;
    const Picture picture = MakePicture(101, 67);
    for (const Sampling& s : Common)
        for (int q : Qualities)
            ExpectCleanDecode(dir, EncodeWith(picture, s, q), s, s.Name() + " q" + std::to_string(q));
}

// All 4096 samplings with three components, at a size that leaves partial MCUs in both directions.
TEST(ClsJPEGTools, DecodesCleanlyForEverySampling) {
    TempFolder dir;
    const Picture picture = MakePicture(45, 27, 7);
    for (int code = 0; code < 4096; ++code) {
        const Sampling s{1 + (code & 3),        1 + ((code >> 2) & 3), 1 + ((code >> 4) & 3),
                         1 + ((code >> 6) & 3), 1 + ((code >> 8) & 3), 1 + ((code >> 10) & 3)};
        ExpectCleanDecode(dir, EncodeWith(picture, s, 75), s, s.Name());
        if (HasFailure())
            return;
    }
}

// Our tables handed to cjpeg come back unchanged in its file: the file holds exactly the tables the
// coefficients were quantised with, and cjpeg at the same settings is a fair yardstick.
TEST(ClsJPEGTools, QuantisationTablesAreExact) {
    TempFolder dir;
    const Picture picture = MakePicture(64, 48);
    WritePnm(picture, dir / "source.ppm");
    for (const Sampling& s : {Sampling{2, 2, 1, 1, 1, 1}, Sampling{1, 1, 0, 0, 0, 0}}) {
        for (int q : Qualities) {
            const auto ours = EncodeWith(picture, s, q);
            auto args = CjpegArguments(ours, s, dir / "tables.txt");
            args.insert(args.end(),
                        {"-outfile", (dir / "cjpeg.jpg").string(), (dir / "source.ppm").string()});
            const ToolResult r = RunTool("cjpeg", args);
            ASSERT_EQ(r.ExitCode, 0) << r.Err;
            EXPECT_EQ(QuantTables(ReadFile(dir / "cjpeg.jpg")), QuantTables(ours)) << s.Name() << " q" << q;
        }
    }
}

// jpegtran -optimize rebuilds the Huffman tables from the coefficients; it cannot do better.
TEST(ClsJPEGTools, HuffmanTablesAreOptimal) {
    TempFolder dir;
    const Picture picture = MakePicture(240, 160, 3);
    for (const Sampling& s : {Sampling{2, 2, 1, 1, 1, 1}, Sampling{1, 1, 1, 1, 1, 1},
                              Sampling{2, 1, 1, 1, 1, 1}, Sampling{1, 1, 0, 0, 0, 0}}) {
        for (int q : Qualities) {
            const auto ours = EncodeWith(picture, s, q);
            WriteFile(dir / "ours.jpg", ours);
            const ToolResult r =
                RunTool("jpegtran", {"-optimize", "-copy", "all", "-outfile", (dir / "opt.jpg").string(),
                                     (dir / "ours.jpg").string()});
            ASSERT_EQ(r.ExitCode, 0) << r.Err;
            EXPECT_GE(ReadFile(dir / "opt.jpg").size(), ours.size()) << s.Name() << " q" << q;
        }
    }
}

// Same tables, sampling and float DCT as cjpeg: the decoded picture is as close to the source.
TEST(ClsJPEGTools, PsnrMatchesCjpeg) {
    TempFolder dir;
    struct Case {
        int Width, Height;
        Sampling S;
    };
    const Case cases[] = {
        {256, 160, {1, 1, 1, 1, 1, 1}}, {256, 160, {2, 2, 1, 1, 1, 1}}, {256, 160, {2, 1, 1, 1, 1, 1}},
        {256, 160, {1, 2, 1, 1, 1, 1}}, {256, 160, {1, 1, 0, 0, 0, 0}}, {203, 117, {2, 2, 1, 1, 1, 1}},
        {203, 117, {1, 1, 1, 1, 1, 1}}, {7, 7, {2, 2, 1, 1, 1, 1}},     {10, 10, {2, 2, 1, 1, 1, 1}},
        {24, 8, {2, 2, 1, 1, 1, 1}},    {33, 19, {4, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        // A grey picture for the grey encoding, so that both encoders start from the same samples.
        const Picture picture =
            c.S.Grey() ? MakeGrey(MakePicture(c.Width, c.Height, 11)) : MakePicture(c.Width, c.Height, 11);
        WritePnm(picture, dir / "source.ppm");
        WritePnm(picture, dir / "source.pgm", true);
        const auto reference = c.S.Grey() ? dir / "source.pgm" : dir / "source.ppm";
        for (int q : Qualities) {
            const std::string what = c.S.Name() + " " + std::to_string(c.Width) + "x" +
                                     std::to_string(c.Height) + " q" + std::to_string(q);
            const auto ours = EncodeWith(picture, c.S, q);
            WriteFile(dir / "ours.jpg", ours);
            auto args = CjpegArguments(ours, c.S, dir / "tables.txt");
            args.insert(args.end(),
                        {"-outfile", (dir / "cjpeg.jpg").string(), (dir / "source.ppm").string()});
            const ToolResult r = RunTool("cjpeg", args);
            ASSERT_EQ(r.ExitCode, 0) << r.Err;
            const double psnrOurs = Psnr(reference, dir / "ours.jpg");
            const double psnrCjpeg = Psnr(reference, dir / "cjpeg.jpg");
            std::printf("%-28s ours %.3f dB, cjpeg %.3f dB\n", what.c_str(), psnrOurs, psnrCjpeg);
            // In a picture of a few blocks one coefficient rounded the other way at quality 1 moves
            // the result by tenths of a dB; sampling the wrong pixels would cost several.
            const double margin = c.Width * c.Height < 1000 ? 1.0 : 0.1;
            EXPECT_GE(psnrOurs, psnrCjpeg - margin) << what;
        }
    }
}
