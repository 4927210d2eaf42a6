// The cdecl caller on the system's zlib and C library, and the zlib binding's probe.
#include "image/codecs/png/ZlibBinding.h"
#include "image/system/cCDECL.h"

#include <cstring>
#include <gtest/gtest.h>
#include <zlib.h>

namespace image {
namespace {

// Runs f and returns the number of the cCDECLError it throws, or 0 when it throws none; an
// exception of another type passes through. The description is written only on a throw, so a
// string reused over several calls keeps its older text if a later call succeeds.
template <typename F> uint32_t errorNumber(F f, std::string* description = nullptr) {
    try {
        f();
    } catch (const cCDECLError& e) {
        if (description)
            *description = e.what();
        EXPECT_STREQ(cCDECLError::source(), "cCDECL");
        return e.number();
    }
    return 0;
}

TEST(Cdecl, RaisesItsThreeErrors) {
    cCDECL c;
    std::string text;
    // The function exists in zlib, but no library is loaded yet, so the missing library is what
    // gets reported.
    EXPECT_EQ(errorNumber([&] { c.CallFunc("crc32", {0, 0, 0}); }, &text), cCDECL::ErrDllNotLoaded);
    EXPECT_EQ(text, "DLL not loaded");
    EXPECT_FALSE(c.DllUnload());
    EXPECT_FALSE(c.DllLoad("libdoes-not-exist.so.9"));

    ASSERT_TRUE(c.DllLoad("libz.so.1"));
    EXPECT_EQ(errorNumber([&] { c.CallFunc("no_such_export"); }, &text), cCDECL::ErrFunctionNotFound);
    EXPECT_EQ(text, "Failed to locate function: no_such_export");
    // A known function still works after the failed look-up.
    EXPECT_EQ(c.CallFunc("zlibCompileFlags"), static_cast<int32_t>(zlibCompileFlags()));
    // Six arguments go to a function that was found by name before its count could matter, so the
    // count alone is refused. The compress2 call in the next test passes five and goes through.
    EXPECT_EQ(errorNumber(
                  [&] {
                      c.CallFunc("crc32", {0, 0, 0, 0, 0, 0});
                  },
                  &text),
              cCDECL::ErrTooManyParameters);
    EXPECT_EQ(text, "Too many parameters");
    EXPECT_TRUE(c.DllUnload());
    EXPECT_EQ(errorNumber([&] { c.CallFunc("crc32", {0, 0, 0}); }), cCDECL::ErrDllNotLoaded);
}

TEST(Cdecl, PassesPointerSizedArgumentsAndReturnsTheResult) {
    cCDECL c;
    ASSERT_TRUE(c.DllLoad("libz.so.1"));
    const char text[] = "123456789";
    // Three arguments, one a pointer above 4 GB on a 64-bit system.
    auto crc = static_cast<uint32_t>(c.CallFunc("crc32", {0, reinterpret_cast<intptr_t>(text), 9}));
    // The value has its top bit set, so it would be negative as a signed 32-bit result; the cast
    // to uint32_t lets the bits be compared. The length 9 leaves out the terminating null.
    EXPECT_EQ(crc, 0xCBF43926u);
    EXPECT_EQ(c.LastError(), 0);

    // Five arguments in order: compress2(dest, &destLen, src, srcLen, level), then back with four.
    std::vector<uint8_t> plain(5000, 'q'), packed(6000), back(5000);
    // In and out: the room in the buffer on entry, the bytes written on return. 6000 is more than
    // zlib's worst case for 5000 bytes of input.
    uLongf packedLen = packed.size();
    int rc = static_cast<int>(c.CallFunc(
        "compress2", {reinterpret_cast<intptr_t>(packed.data()), reinterpret_cast<intptr_t>(&packedLen),
                      reinterpret_cast<intptr_t>(plain.data()), static_cast<intptr_t>(plain.size()), 9}));
    ASSERT_EQ(rc, Z_OK);
    // The room is exactly the 5000 bytes expected; with less, uncompress would report a buffer
    // error. The packed length passed below is the one compress2 wrote back, not the buffer's
    // 6000.
    uLongf backLen = back.size();
    rc = static_cast<int>(c.CallFunc(
        "uncompress", {reinterpret_cast<intptr_t>(back.data()), reinterpret_cast<intptr_t>(&backLen),
                       reinterpret_cast<intptr_t>(packed.data()), static_cast<intptr_t>(packedLen)}));
    ASSERT_EQ(rc, Z_OK);
    EXPECT_EQ(back, plain);
}

TEST(Cdecl, NegativeResultsKeepTheirSign) {
    cCDECL c;
    ASSERT_TRUE(c.DllLoad("libz.so.1"));
    const uint8_t garbage[] = {0x78, 0x9c, 0xff, 0xff, 0xff, 0xff};
    std::vector<uint8_t> out(64);
    uLongf outLen = out.size();
    // Held in 64 bits on purpose: a 32-bit -3 widened without its sign would arrive here as
    // 4294967293 and not equal Z_DATA_ERROR.
    const int64_t rc =
        c.CallFunc("uncompress", {reinterpret_cast<intptr_t>(out.data()), reinterpret_cast<intptr_t>(&outLen),
                                  reinterpret_cast<intptr_t>(garbage), sizeof garbage});
    EXPECT_EQ(rc, Z_DATA_ERROR);
    // A C library function returning -1.
    ASSERT_TRUE(c.DllLoad("libc.so.6"));
    EXPECT_EQ(int64_t{c.CallFunc("close", {-1})}, -1);
    EXPECT_EQ(int64_t{c.CallFunc("abs", {-7})}, 7);
}

// The count runs on over loads. A repeated name costs no look-up (1), a new name costs one (2),
// and the same name after a load costs one more (3), because an address found before the load may
// not belong to the library loaded now.
TEST(Cdecl, LooksUpOnlyWhenTheNameChangesOrAfterALoad) {
    cCDECL c;
    ASSERT_TRUE(c.DllLoad("libz.so.1"));
    c.CallFunc("zlibVersion");
    c.CallFunc("zlibVersion");
    EXPECT_EQ(c.lookupCount(), 1);
    c.CallFunc("zlibCompileFlags");
    EXPECT_EQ(c.lookupCount(), 2);
    ASSERT_TRUE(c.DllLoad("libz.so.1"));
    c.CallFunc("zlibCompileFlags");
    EXPECT_EQ(c.lookupCount(), 3);
    // errno as the function left it.
    ASSERT_TRUE(c.DllLoad("libc.so.6"));
    // Descriptor -1 is never open, so close fails with EBADF whatever the process has open.
    c.CallFunc("close", {-1});
    EXPECT_EQ(c.LastError(), EBADF);
}

// A binding probes when it is constructed, so names must be set before the object is made. which()
// counts from zero: libz.so.1 as the second name gives 1. A failed probe also gives 0, so only
// isPresent() tells it from a hit on the first name, and libraryName() is then the last name
// tried.
TEST(ZlibBindingProbe, FindsTheFirstNameThatExportsCrc32) {
    {
        ZlibBinding z;
        ASSERT_TRUE(z.isPresent());
        EXPECT_EQ(z.which(), 2);
        EXPECT_EQ(z.libraryName(), "libz.so.1");
        EXPECT_TRUE(z.hasCompress2());
        // Spelled as single characters so that the array holds nine bytes; a string literal would
        // add its null as a tenth and change the checksum.
        const uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
        EXPECT_EQ(z.crc32(text), 0xCBF43926u);
    }
    // The C library loads but exports no crc32: the second name is taken.
    ZlibBinding::setLibraryNamesForTesting({"libc.so.6", "libz.so.1"});
    {
        ZlibBinding z;
        EXPECT_TRUE(z.isPresent());
        EXPECT_EQ(z.which(), 1);
        EXPECT_EQ(z.libraryName(), "libz.so.1");
    }
    ZlibBinding::setLibraryNamesForTesting({"libnone-a.so", "libnone-b.so"});
    {
        ZlibBinding z;
        EXPECT_FALSE(z.isPresent());
        EXPECT_EQ(z.which(), 0);
        EXPECT_EQ(z.libraryName(), "libnone-b.so");
    }
    // The names are shared by bindings made later, so this test's list must not outlive it.
    ZlibBinding::setLibraryNamesForTesting({});
}

} // namespace
} // namespace image
