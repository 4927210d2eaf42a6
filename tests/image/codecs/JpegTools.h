#pragma once

// Helpers for the JPEG encoder's tests and benchmark: synthetic pictures, the libjpeg-turbo and
// ImageMagick tools on PATH, and a reader of JPEG segments.

#include "image/TempFolder.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace jpegtest {

// A BGRA picture, top row first.
struct Picture {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Bgra;
};

// Deterministic photo-like content: smooth gradients, textures, hard edges and a little noise.
Picture MakePicture(int width, int height, std::uint32_t seed = 1);

// The picture with blue, green and red set to its luminance.
Picture MakeGrey(Picture picture);

// Binary PPM (P6) or, with `grey`, PGM (P5) of the picture's luminance as cjpeg and compare read it.
void WritePnm(const Picture& picture, const std::filesystem::path& path, bool grey = false);

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

struct ToolResult {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

// Runs `program` (looked up on PATH) with the arguments; stdin from `input` when given. Throws
// std::runtime_error naming the tool and its package when it is not on PATH.
ToolResult RunTool(const std::string& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& input = {});

// PSNR in dB of `candidate` against `reference` by ImageMagick's compare.
double Psnr(const std::filesystem::path& reference, const std::filesystem::path& candidate);

using TempFolder = image::test::TempFolder;

// One marker segment of a JPEG file: the marker byte and the bytes after the length field. For SOS
// `Data` is the header only and `Entropy` the coded data up to the next marker.
struct Segment {
    std::uint8_t Marker = 0;
    std::vector<std::uint8_t> Data;
    std::vector<std::uint8_t> Entropy;
};

// Splits a file into its segments; throws std::runtime_error on a malformed layout.
std::vector<Segment> ReadSegments(const std::vector<std::uint8_t>& file);

// The quantisation tables (64 values in zig-zag order) of a file, by table number.
std::vector<std::vector<int>> QuantTables(const std::vector<std::uint8_t>& file);

} // namespace jpegtest

namespace jpegtest {

// A sampling of the encoder: factors of the three components, all chrominance factors 0 for grey.
struct Sampling {
    int H1, V1, H2, V2, H3, V3;
    bool Grey() const { return H2 == 0 && V2 == 0 && H3 == 0 && V3 == 0; }
    std::string Name() const;
};

// Writes the file's quantisation tables as a cjpeg -qtables file (natural order) and returns the
// cjpeg arguments that give the same tables, sampling and float DCT with optimised Huffman tables.
std::vector<std::string> CjpegArguments(const std::vector<std::uint8_t>& ourFile, const Sampling& sampling,
                                        const std::filesystem::path& qtablesFile);

} // namespace jpegtest
