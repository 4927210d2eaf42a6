#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

namespace image {

class DrawContext;

// Baseline JPEG encoder that writes JFIF files from the pixels of a picture.
//
// Calling order: set `Quality` and the sampling frequencies, sample a rectangle of pixels (this does
// the colour conversion, the forward DCT and the quantisation at once and keeps only the quantised
// coefficients, with the quantisation tables in effect at that moment), optionally set a comment,
// then `SaveFile`. The Huffman tables are always optimised for the image at hand; no restart
// markers and no thumbnail are written.
//
// Errors are raised as ClsJPEGError: number 1 with a Chinese description for the encoder's own
// rules, number 75 for a file that cannot be written. An operation that raises changes nothing.
class ClsJPEG {
  public:
    // Pixels as a device context shows them: rows of blue, green, red bytes, three or four bytes
    // per pixel (the fourth, alpha, is not looked at). `RowStep` is the distance in bytes from a row
    // to the row below it on screen; it is negative for bottom-up memory, where `Data` then points
    // at the top row, the last one in memory.
    struct Pixels {
        const std::uint8_t* Data = nullptr;
        int Width = 0;
        int Height = 0;
        std::ptrdiff_t RowStep = 0;
        int BytesPerPixel = 4;
    };

    // Bits/HuffVal as in the file, and per symbol its code and code length (0: no code).
    struct HuffmanTable {
        std::array<std::uint8_t, 16> Bits{};
        std::array<std::uint8_t, 256> HuffVal{};
        std::array<std::int32_t, 256> CodeMask{};
        std::array<std::int32_t, 256> Code{};
        std::array<std::uint8_t, 256> Length{};
    };

    struct QuantTable {
        std::array<std::int16_t, 64> Qk{}; // zig-zag order, as written to the file
        std::array<float, 64> Divisors{};  // zig-zag order
    };

    // Sampling factors 2,2 / 1,1 / 1,1, quality 75, an empty comment.
    ClsJPEG();

    // 1 to 100 becomes the quality and rebuilds quantisation tables 0 and 1; anything else is ignored.
    void SetQuality(int vData);
    int Quality() const { return quality_; }

    // Sampling factors of the luminance and the two chrominance components, each 1 to 4; H2, V2, H3
    // and V3 all 0 ask for a greyscale image. Raises "无效采样值" and changes nothing when a factor is
    // outside its range. Drops the sampled data: a new sample is needed before saving.
    void SetSamplingFrequencies(int H1, int V1, int H2, int V2, int H3, int V3);

    // Samples the lWidth × lHeight rectangle of the drawing context whose top-left pixel is
    // (lSrcLeft, lSrcTop): copies it at its own size onto a black canvas of its own (parts outside
    // the context's surface stay black), converts, transforms and quantises it. Returns 0 when done,
    // 1 when the canvas cannot be made (an empty rectangle, or more memory than the pixel-memory
    // limit or the encoder allows). A side above 65535 cannot be written in a baseline file and
    // raises "无效图像尺寸" before anything changes. After a result of 1 nothing is left to save.
    int SampleHDC(const DrawContext& lHDC, int lWidth, int lHeight, int lSrcLeft, int lSrcTop);

    // The same over a plain pixel buffer, read in place when the rectangle lies inside it. A buffer
    // without pixels or with another layout (not 3 or 4 bytes per pixel, rows shorter than a row of
    // pixels) gives 1.
    int SamplePixels(const Pixels& source, int lWidth, int lHeight, int lSrcLeft, int lSrcTop);

    // The comment written as the file's first comment segment, as UTF-8 text. It is stored in the
    // file in code page 936 (GBK); a text that code page cannot hold, or one of more than 65533 bytes
    // there, raises an error ("无效注释" / "无效注释长度") and leaves the comment as it was.
    void SetComment(const std::string& value);
    const std::string& Comment() const { return comment_; }

    // Writes the sampled image as a baseline JFIF file. 0 written, 1 empty file name, 2 a file of
    // that name exists (left untouched; with `overwrite` it is replaced instead). The file appears
    // complete or not at all. Raises "没有有效的采样数据" when nothing valid has been sampled since
    // the last change of the sampling frequencies, and ClsJPEGError 75 when the file cannot be
    // written. Can be called again for another name; the sampled data are kept.
    int SaveFile(const std::filesystem::path& fileName, bool overwrite = false);

    // The bytes SaveFile writes. Raises like SaveFile when nothing valid has been sampled.
    std::vector<std::uint8_t> Encode();

    // Component-internal, open for tests: code lengths and Bits/HuffVal from symbol counts 0 to 255
    // (the procedure of the JPEG standard's Annex K.2, codes at most 16 bits, none all ones); the
    // counts are used up. ExpandHuffman builds the codes and validates the table ("错误霍夫曼码表").
    static void OptimizeHuffman(std::array<std::int64_t, 257>& counts, HuffmanTable& table);
    static void ExpandHuffman(HuffmanTable& table, int largestSymbol);

  private:
    // Storage whose values are left unset when it grows: the sampling writes every one of them.
    template <typename T> struct Unset : std::allocator<T> {
        template <typename U> struct rebind { using other = Unset<U>; };
        Unset() = default;
        template <typename U> Unset(const Unset<U>&) {}
        template <typename U> void construct(U* p) { ::new (static_cast<void*>(p)) U; }
    };
    using CoefficientStore = std::vector<std::int16_t, Unset<std::int16_t>>;

    struct JpegComponent {
        int Id = 0;
        int H = 1;
        int V = 1;
        int Tq = 0;
        int SampledWidth = 0;                 // w
        int SampledHeight = 0;                // h
        int PlaneWidth = 0;                   // pw, w rounded up to a multiple of 8
        int PlaneHeight = 0;                  // ph
        std::span<std::int16_t> Coefficients; // 64 per block, zig-zag, blocks in raster order

        int BlocksPerRow() const { return PlaneWidth / 8; }
        int BlockRows() const { return PlaneHeight / 8; }
    };

    struct Scan {
        int First = 0;
        int Last = 0;
    };

    void PrepareQuantTable(int t);
    void DropSamples();
    int SampleCapture(const Pixels& capture);
    void Shrink(const Pixels& capture, const JpegComponent& c);
    static void ShrinkRow(const Pixels& capture, int y, int w, int byX, int byY, std::uint8_t* out);

    std::vector<Scan> GroupScans() const;
    template <typename Visit> void ForEachBlock(const Scan& scan, Visit&& visit) const;
    std::int64_t OptimizeTables(const std::vector<Scan>& scans);
    void EncodeScans(const std::vector<Scan>& scans);
    void EncodeBlock(const std::int16_t* block, int& predictor, const HuffmanTable& dc,
                     const HuffmanTable& ac);
    void EncodeDummyBlock(const HuffmanTable& dc, const HuffmanTable& ac);

    void ResetBits();
    void PutBits(int count, std::uint32_t value);
    void PutCode(const HuffmanTable& table, int symbol);
    void FlushBits();

    void WriteMarker(std::uint8_t m);
    void WriteWord(int value);
    void WriteJFIF();
    void WriteCOM(const std::string& bytes);
    void WriteDQT(int t);
    void WriteSOF(std::uint8_t m);
    void WriteDHT(int t, bool ac);

    // Settings.
    int quality_ = 75;
    std::string comment_;      // as given (UTF-8)
    std::string commentBytes_; // as written (code page 936)
    std::array<QuantTable, 4> quantTables_{};
    std::vector<JpegComponent> components_;
    int hMax_ = 1;
    int vMax_ = 1;

    // Sampled data: valid only after a successful sample with the present sampling frequencies.
    bool sampled_ = false;
    int precision_ = 0;
    int imageWidth_ = 0;
    int imageHeight_ = 0;
    std::array<QuantTable, 2> sampledTables_{}; // the tables the coefficients were quantised with

    // Working state.
    std::vector<std::uint8_t> canvas_;
    CoefficientStore coefficients_; // every component's coefficients, one after the other
    std::array<HuffmanTable, 4> dcTables_{};
    std::array<HuffmanTable, 4> acTables_{};
    std::vector<std::uint8_t> out_;
    std::uint64_t bitBuffer_ = 0;
    int bitCount_ = 0;
};

} // namespace image
