/*
 * Produces synthetic test pictures, runs external image tools on them and takes JPEG files apart
 * so that an encoder's output can be measured and matched. Pictures go to disk as PNM, and RunTool
 * starts a program, waits for it and returns its exit code and captured output; Psnr builds on it.
 * ReadSegments feeds QuantTables, which in turn feeds CjpegArguments, so a malformed file surfaces
 * as an exception from any of the three. The functions keep no state between calls.
 */
#include "JpegTools.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <random>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace jpegtest {

Picture MakePicture(int width, int height, std::uint32_t seed) {
    Picture p;
    p.Width = width;
    p.Height = height;
    p.Bgra.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // The noise comes from this one generator in row order, blue, green, red, so changing the loop
    // order or the number of draws changes every later pixel for the same seed.
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 4.0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width;
            const double v = static_cast<double>(y) / height;
            double r = 90 + 110 * u + 30 * std::sin(v * 9.0 + u * 3.0);
            double g = 60 + 120 * v + 25 * std::sin(u * 23.0) * std::cos(v * 17.0);
            double b = 140 - 80 * u * v + 40 * std::cos((u - 0.3) * (v + 0.2) * 40.0);
            // A disc with a hard rim and a striped band: sharp edges that cost bits.
            const double dx = u - 0.62, dy = v - 0.45;
            // Radius 0.2 in relative units: at 100 × 100 the disc is centred on (62, 45) and 20
            // pixels in radius, and in a picture that is not square it becomes an ellipse.
            if (dx * dx + dy * dy < 0.04) {
                r = 230 - 60 * v;
                g = 40 + 20 * u;
                b = 50;
            }
            // Integer division makes stripes three pixels wide: columns 0 to 2 are darkened, 3 to
            // 5 left alone, 6 to 8 darkened again.
            if (v > 0.75 && v < 0.85 && (x / 3) % 2 == 0) {
                r *= 0.3;
                g *= 0.3;
                b *= 0.3;
            }
            // The noise has no bound, so the clamp must come before the cast: a rounded -3 would
            // otherwise wrap to 253.
            const auto clampByte = [&](double c) {
                return static_cast<std::uint8_t>(std::clamp(std::lround(c + noise(random)), 0L, 255L));
            };
            std::uint8_t* px = p.Bgra.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            px[0] = clampByte(b);
            px[1] = clampByte(g);
            px[2] = clampByte(r);
            px[3] = 255;
        }
    }
    return p;
}

Picture MakeGrey(Picture picture) {
    // Testing i + 3 rather than subtracting from the unsigned size keeps an empty picture from
    // underflowing.
    for (std::size_t i = 0; i + 3 < picture.Bgra.size(); i += 4) {
        std::uint8_t* px = picture.Bgra.data() + i;
        // The sum is complete before the three colour bytes are overwritten. Pure red of 255 gives
        // 76.245 and so 76; alpha stays as it was.
        const double y = 0.299 * px[2] + 0.587 * px[1] + 0.114 * px[0];
        px[0] = px[1] = px[2] = static_cast<std::uint8_t>(std::clamp(std::lround(y), 0L, 255L));
    }
    return picture;
}

void WritePnm(const Picture& picture, const std::filesystem::path& path, bool grey) {
    std::ofstream out(path, std::ios::binary);
    out << (grey ? "P5\n" : "P6\n") << picture.Width << ' ' << picture.Height << "\n255\n";
    const std::size_t n = static_cast<std::size_t>(picture.Width) * picture.Height;
    std::vector<char> bytes;
    // Three bytes per pixel is the upper bound; grey output fills a third of it.
    bytes.reserve(n * 3);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* px = picture.Bgra.data() + i * 4;
        if (grey) {
            // The weights equal those of MakeGrey and add up to 1, so a picture that went through
            // MakeGrey keeps its values here.
            const double yv = 0.299 * px[2] + 0.587 * px[1] + 0.114 * px[0];
            bytes.push_back(static_cast<char>(std::clamp(std::lround(yv), 0L, 255L)));
        } else {
            bytes.push_back(static_cast<char>(px[2]));
            bytes.push_back(static_cast<char>(px[1]));
            bytes.push_back(static_cast<char>(px[0]));
        }
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so it is reported here too.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    // Stream buffer iterators copy raw bytes; formatted extraction would skip those that look like
    // white space. An empty file gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

namespace {

// Serves only the error text of RunTool; any name other than the two ImageMagick ones is
// attributed to the JPEG tools.
std::string PackageOf(const std::string& program) {
    if (program == "compare" || program == "convert")
        return "imagemagick";
    return "libjpeg-turbo-progs";
}

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return false;
    std::string all = path;
    std::size_t start = 0;
    // With "/usr/bin:/bin" the first pass takes characters 0 to 7 and moves start to 9, and the
    // second finds no colon and ends the loop. After a trailing colon start equals the size, which
    // is still a valid position for find.
    while (start <= all.size()) {
        const std::size_t end = all.find(':', start);
        const std::string folder =
            all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!folder.empty() && ::access((std::filesystem::path(folder) / program).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// Unlike ReadFile this gives an empty string when the file cannot be opened.
std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

ToolResult RunTool(const std::string& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& input) {
    // Checked before the spawn so that a missing tool is reported with the package to install
    // rather than as a bare start failure.
    if (!OnPath(program))
        throw std::runtime_error(program + " is not on PATH; install the Debian package " +
                                 PackageOf(program) + " (./test installs it)");
    TempFolder folder;
    // Output goes to files instead of pipes, so a talkative child cannot block on a full pipe
    // while this process sits in waitpid.
    const std::filesystem::path out = folder / "stdout";
    const std::filesystem::path err = folder / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Without an input the child reads end of file at once instead of sharing this process's
    // stdin.
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // The pointers refer to the strings in args, which therefore must not be changed or resized
    // until the spawn has returned.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The error comes back as the return value, not through errno.
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + program);
    int status = 0;
    // A signal handled by this process can interrupt the wait; only then is it repeated.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("cannot wait for " + program);
    }
    ToolResult result;
    // A child killed by a signal is reported the way shells do it: signal 11 gives 139. Psnr's
    // test for codes above 1 catches that as well.
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.Out = Slurp(out);
    result.Err = Slurp(err);
    return result;
}

double Psnr(const std::filesystem::path& reference, const std::filesystem::path& candidate) {
    const ToolResult r =
        RunTool("compare", {"-metric", "PSNR", reference.string(), candidate.string(), "null:"});
    // compare answers 1 when the pictures differ, which they do; the metric goes to stderr.
    if (r.ExitCode > 1)
        throw std::runtime_error("compare failed: " + r.Err);
    // Parses the leading number and ignores text after it; output that does not begin with a
    // number makes stod throw.
    return std::stod(r.Err);
}

std::vector<Segment> ReadSegments(const std::vector<std::uint8_t>& file) {
    std::vector<Segment> segments;
    // Four bytes is the least a file can have: the start and end markers alone.
    if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8)
        throw std::runtime_error("no SOI");
    segments.push_back({0xD8, {}, {}});
    std::size_t p = 2;
    while (p < file.size()) {
        if (p + 2 > file.size() || file[p] != 0xFF)
            throw std::runtime_error("marker expected at " + std::to_string(p));
        const std::uint8_t marker = file[p + 1];
        p += 2;
        // The end marker has no length field, so it is handled before one is read, and it must be
        // the last thing in the file.
        if (marker == 0xD9) {
            segments.push_back({marker, {}, {}});
            if (p != file.size())
                throw std::runtime_error("bytes after EOI");
            return segments;
        }
        if (p + 2 > file.size())
            throw std::runtime_error("truncated length");
        // Big-endian, and the count includes its own two bytes: 00 43 is 67, which leaves 65 bytes
        // of data, and 2 means an empty segment.
        const std::size_t length = static_cast<std::size_t>(file[p]) << 8 | file[p + 1];
        if (length < 2 || p + length > file.size())
            throw std::runtime_error("bad segment length");
        Segment s;
        s.Marker = marker;
        s.Data.assign(file.begin() + static_cast<std::ptrdiff_t>(p + 2),
                      file.begin() + static_cast<std::ptrdiff_t>(p + length));
        p += length;
        if (marker == 0xDA) {
            const std::size_t start = p;
            // FF 00 is a coded FF byte and not a marker, so both bytes are stepped over together
            // and kept in Entropy. In 12 FF 00 34 FF D9 the scan stops at FF D9 with four bytes
            // taken. If the data runs out first, the outer loop ends in an exception.
            while (p + 1 < file.size() && !(file[p] == 0xFF && file[p + 1] != 0x00))
                p += file[p] == 0xFF ? 2 : 1;
            s.Entropy.assign(file.begin() + static_cast<std::ptrdiff_t>(start),
                             file.begin() + static_cast<std::ptrdiff_t>(p));
        }
        segments.push_back(std::move(s));
    }
    throw std::runtime_error("no EOI");
}

std::vector<std::vector<int>> QuantTables(const std::vector<std::uint8_t>& file) {
    // One slot for each table number JPEG allows, 0 to 3; a higher number in the file makes the
    // at() below throw.
    std::vector<std::vector<int>> tables(4);
    for (const Segment& s : ReadSegments(file)) {
        if (s.Marker != 0xDB)
            continue;
        std::size_t p = 0;
        // One segment may carry several tables back to back, each with its own leading byte: the
        // high half is the precision, the low half the table number.
        while (p < s.Data.size()) {
            const int pq = s.Data[p] >> 4;
            const int tq = s.Data[p] & 15;
            ++p;
            std::vector<int> values;
            for (int k = 0; k < 64; ++k) {
                if (pq) {
                    // Values of 16 bits are stored high byte first. The checked access makes a
                    // table cut short throw instead of reading past the data.
                    values.push_back(s.Data.at(p) << 8 | s.Data.at(p + 1));
                    p += 2;
                } else {
                    values.push_back(s.Data.at(p++));
                }
            }
            // A table defined again later in the file replaces the earlier one.
            tables.at(static_cast<std::size_t>(tq)) = values;
        }
    }
    // Only trailing gaps are dropped so that the index stays the table number: tables 0 and 2
    // alone give three entries with an empty one in the middle, on which CjpegArguments throws.
    while (!tables.empty() && tables.back().empty())
        tables.pop_back();
    return tables;
}

} // namespace jpegtest

namespace jpegtest {

namespace {

// Natural position (row × 8 + column) of each zig-zag index.
constexpr int NaturalOrder[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                  58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

} // namespace

std::string Sampling::Name() const {
    if (Grey())
        return "grey";
    // Factors of 2x2, 1x1 and 1x1 give "2x2_1x1_1x1".
    return std::to_string(H1) + "x" + std::to_string(V1) + "_" + std::to_string(H2) + "x" +
           std::to_string(V2) + "_" + std::to_string(H3) + "x" + std::to_string(V3);
}

std::vector<std::string> CjpegArguments(const std::vector<std::uint8_t>& ourFile, const Sampling& sampling,
                                        const std::filesystem::path& qtablesFile) {
    const auto tables = QuantTables(ourFile);
    std::ofstream out(qtablesFile);
    for (const auto& t : tables) {
        int natural[64];
        // Undoes the zig-zag: index 2 goes to position 8, the first column of the second row.
        for (int z = 0; z < 64; ++z)
            natural[NaturalOrder[z]] = t.at(static_cast<std::size_t>(z));
        for (int k = 0; k < 64; ++k)
            out << natural[k] << ((k % 8 == 7) ? '\n' : ' ');
    }
    // Closing flushes the text, so the tables are on disk before the caller starts cjpeg with the
    // returned arguments.
    out.close();
    // -quality 50 scales -qtables by 100 %, so the tables go in unchanged.
    std::vector<std::string> args{"-quality", "50",    "-qtables",  qtablesFile.string(),
                                  "-dct",     "float", "-optimize", "-baseline"};
    if (sampling.Grey()) {
        args.insert(args.end(), {"-grayscale", "-qslots", "0"});
    } else {
        // The slots assign table 0 to the first component and table 1 to both others, so the
        // quantisation file needs at least two tables here.
        args.insert(args.end(), {"-qslots", "0,1,1", "-sample",
                                 std::to_string(sampling.H1) + "x" + std::to_string(sampling.V1) + "," +
                                     std::to_string(sampling.H2) + "x" + std::to_string(sampling.V2) + "," +
                                     std::to_string(sampling.H3) + "x" + std::to_string(sampling.V3)});
    }
    return args;
}

} // namespace jpegtest
