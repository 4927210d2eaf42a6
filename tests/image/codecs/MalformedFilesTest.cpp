// Every file of the malformed folder is refused cleanly by every reader: no picture, and (under the
// sanitizers) no read outside its bytes.
#include "image/codecs/bmp/cBMPparser.h"
#include "image/codecs/gif/cGIFparser.h"
#include "image/codecs/ico/cICOparser.h"
#include "image/codecs/png/cPNGparser.h"
#include "image/core/c32bppDIB.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace image {
namespace {

// Each file is offered to all four parsers whatever its extension, so a broken GIF also exercises
// the PNG, ICO and BMP readers. The verdict is hasImage on a fresh dib; the return values of the
// loaders are not looked at.
TEST(MalformedFiles, GiveNoPicture) {
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(JGB_MALFORMED_DIR)) {
        const auto ext = e.path().extension().string();
        // The comparison is case-sensitive: a file ending in .PNG is skipped and not counted.
        if (ext != ".png" && ext != ".gif" && ext != ".bmp" && ext != ".ico" && ext != ".cur")
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string name = e.path().filename().string();
        {
            c32bppDIB dib;
            cPNGparser p;
            p.LoadStream(bytes, dib);
            EXPECT_FALSE(dib.hasImage()) << name << " (PNG, bytes)";
            int fd = open(e.path().c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            c32bppDIB fromFile;
            p.LoadFile(fd, e.path().string(), fromFile);
            close(fd);
            EXPECT_FALSE(fromFile.hasImage()) << name << " (PNG, file)";
        }
        {
            c32bppDIB dib;
            cGIFparser g;
            g.LoadStream(bytes, dib);
            EXPECT_FALSE(dib.hasImage()) << name << " (GIF)";
        }
        // The first element names std::pair so that the list's type can be deduced; the others
        // follow it.
        for (auto [w, depth] : {std::pair{32, 32}, {16, 8}, {256, 32}}) {
            c32bppDIB dib;
            cICOparser i;
            i.LoadStream(bytes, w, w, &dib, 0, 0, depth);
            EXPECT_FALSE(dib.hasImage()) << name << " (ICO)";
            // With no target dib there is nothing to check except that the call returns.
            i.LoadStream(bytes, w, w, nullptr);
        }
        {
            c32bppDIB dib;
            cBMPparser b;
            b.LoadStream(bytes, dib);
            EXPECT_FALSE(dib.hasImage()) << name << " (BMP)";
        }
        ++files;
    }
    // An empty folder would pass the loop without testing anything, so at least 21 files must have
    // been tried.
    EXPECT_GT(files, 20);
}

} // namespace
} // namespace image
