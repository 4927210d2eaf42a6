#pragma once
// The processor's wide vector units as the image component's routes find them (the same
// __builtin_cpu_supports tests, on x86-64 with GCC or Clang). A test of a wide route skips where the
// route cannot run: there it would only compare the plain route with itself.
//
//     JGB_SKIP_WITHOUT_VECTORS(256, imagetest::Kernels::Common);
#include <gtest/gtest.h>

#include <string>

namespace imagetest {

enum class Kernels {
    Common,  // blending rows, scaling, the JPEG block step: AVX2; AVX-512 F and BW; the blending
             // rows also SSSE3 and SSE4.1 (128 bits)
    Turning, // the turning kernels: AVX2 only
};

// The widest units, in bits (512, 256, 128 or 0), that the kernels take on this processor when
// allowed.
inline unsigned widestVectors(Kernels kernels) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (!__builtin_cpu_supports("avx2"))
        return kernels == Kernels::Common && __builtin_cpu_supports("ssse3") &&
                       __builtin_cpu_supports("sse4.1")
                   ? 128
                   : 0;
    const bool has512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return has512 && kernels == Kernels::Common ? 512 : 256;
#else
    (void)kernels;
    return 0;
#endif
}

// The instructions a route of that width needs.
inline std::string unitsOf(unsigned bits) {
    if (bits <= 128)
        return "SSSE3 and SSE4.1";
    if (bits <= 256)
        return "AVX2";
    return "AVX-512 F and BW";
}

// A short name of a width for parameterised tests: "plain", "bits128", "bits256", "bits512".
inline std::string widthName(unsigned bits) {
    return bits == 0 ? std::string("plain") : "bits" + std::to_string(bits);
}

} // namespace imagetest

// Skips the running test (from its body or SetUp) when the kernels' route `bits` wide cannot run here.
#define JGB_SKIP_WITHOUT_VECTORS(bits, kernels)                                                              \
    if (::imagetest::widestVectors(kernels) < (bits))                                                        \
    GTEST_SKIP() << "this processor lacks " << ::imagetest::unitsOf(bits) << ": the " << (bits)              \
                 << "-bit route cannot run here"
