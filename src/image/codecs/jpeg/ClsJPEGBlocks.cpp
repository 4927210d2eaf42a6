/*
 * Turns 8 by 8 blocks of pixels into quantised JPEG coefficients in zig-zag order and reports
 * which coefficients of a block are nonzero. For each component, encode mixes the blue, green and
 * red bytes into one plane, transforms its columns and then its rows, scales the results and
 * rounds them to 16 bits. An AVX2 path and a plain path do the same arithmetic in the same order,
 * and hasAvx2 picks between them at run time. The AVX2 path ends with its block transposed, so it
 * reads the divisors in the order that byColumn produces, while the plain path reads them in
 * zig-zag order.
 */
#include "image/codecs/jpeg/ClsJPEGBlocks.h"

#include "image/pixels/BlendRow.h"

#include <array>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace image::jpegblocks {

namespace {

// For each block position in natural order (row × 8 + column), its index in the zig-zag sequence.
constexpr std::array<int, 64> ZigZag = {0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42,
                                        3,  8,  12, 17, 25, 30, 41, 43, 9,  11, 18, 24, 31, 40, 44, 53,
                                        10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60,
                                        21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};

void encodePlain(const Samples& s, const Component* components, int count) {
    alignas(32) float block[64];
    for (int k = 0; k < count; ++k) {
        const Component& comp = components[k];
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 8; ++c) {
                // rows holds pointers and columns holds byte offsets, not pixel indexes, so a
                // caller can repeat or skip pixels by what it puts in these tables.
                const std::uint8_t* px = s.rows[r] + s.columns[c];
                block[r * 8 + c] = static_cast<float>(px[2]) * comp.red +
                                   static_cast<float>(px[1]) * comp.green +
                                   static_cast<float>(px[0]) * comp.blue + comp.constant;
            }
        }
        // Works in place, so the block has to be filled again from the pixels for the next
        // component.
        ForwardDCT(block);
        QuantizeBlock(block, comp.divisors, comp.out);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The target attributes below allow AVX2 instructions in single functions while the rest of the
// file keeps the build's own instruction set. Such functions may run only after hasAvx2 has
// returned true; on a CPU without AVX2 they would stop the program with an illegal instruction.
#define JGB_JPEG_AVX2 1

// One pass of the transform over eight registers: the same single-precision steps as the plain
// pass, on eight columns (or rows) at once. Separate multiplies and adds, as there.
__attribute__((target("avx2"), always_inline)) inline void passAvx2(__m256 d[8]) {
    const __m256 t0 = _mm256_add_ps(d[0], d[7]), t7 = _mm256_sub_ps(d[0], d[7]);
    const __m256 t1 = _mm256_add_ps(d[1], d[6]), t6 = _mm256_sub_ps(d[1], d[6]);
    const __m256 t2 = _mm256_add_ps(d[2], d[5]), t5 = _mm256_sub_ps(d[2], d[5]);
    const __m256 t3 = _mm256_add_ps(d[3], d[4]), t4 = _mm256_sub_ps(d[3], d[4]);

    const __m256 e10 = _mm256_add_ps(t0, t3), e13 = _mm256_sub_ps(t0, t3), e11 = _mm256_add_ps(t1, t2);
    d[0] = _mm256_add_ps(e10, e11);
    d[4] = _mm256_sub_ps(e10, e11);
    // Float addition depends on order, so t1 - t2 comes first and e13 is added after it, as in the
    // plain pass. Regrouping the terms or fusing a multiply with an add could move a value across
    // a rounding boundary and make the two paths give different coefficients.
    const __m256 z1 =
        _mm256_mul_ps(_mm256_add_ps(_mm256_sub_ps(t1, t2), e13), _mm256_set1_ps(0.707106781186548f));
    d[2] = _mm256_add_ps(e13, z1);
    d[6] = _mm256_sub_ps(e13, z1);

    const __m256 a10 = _mm256_add_ps(t4, t5), a11 = _mm256_add_ps(t5, t6), a12 = _mm256_add_ps(t6, t7);
    const __m256 z5 = _mm256_mul_ps(_mm256_sub_ps(a10, a12), _mm256_set1_ps(0.382683432365091f));
    const __m256 z2 = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(0.541196100146196f), a10), z5);
    const __m256 z4 = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(1.30656296487638f), a12), z5);
    const __m256 z3 = _mm256_mul_ps(a11, _mm256_set1_ps(0.707106781186548f));
    const __m256 z11 = _mm256_add_ps(t7, z3), z13 = _mm256_sub_ps(t7, z3);
    d[5] = _mm256_add_ps(z13, z2);
    d[3] = _mm256_sub_ps(z13, z2);
    d[1] = _mm256_add_ps(z11, z4);
    d[7] = _mm256_sub_ps(z11, z4);
}

// Swaps rows and columns so that the same register-wise pass can then work along the other
// direction. Unpack and shuffle act within 128-bit halves: s0 gets lane 0 of registers 0 to 3 in
// its low half and their lane 4 in its high half, and s4 the same from registers 4 to 7. Joining
// the low halves (0x20) gives new register 0, joining the high halves (0x31) gives new register 4.
__attribute__((target("avx2"), always_inline)) inline void transposeAvx2(__m256 r[8]) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44), s1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44), s3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44), s5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44), s7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    r[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
    r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
    r[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
    r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
    r[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
    r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
    r[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
    r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// The blue, green and red bytes of the eight pixels of block row r as 32-bit lanes.
__attribute__((target("avx2"), always_inline)) inline void channelsAvx2(const Samples& s, int r, __m256& red,
                                                                        __m256& green, __m256& blue) {
    // Both contiguous branches load 32 bytes from the first pixel. Eight four-byte pixels fill
    // that exactly, but eight three-byte pixels take only 24, so contiguous may be set for them
    // only where 8 more bytes are readable.
    __m256i v;
    const std::uint8_t* first = s.rows[r] + s.columns[0];
    if (s.contiguous && s.bytesPerPixel == 4) {
        v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first));
    } else if (s.contiguous) {
        // Pixels 0-3 from byte 0 in the low half, 4-7 from byte 12 in the high one, each spread to
        // four bytes.
        const __m256i raw =
            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first)),
                                        _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6));
        v = _mm256_shuffle_epi8(raw, _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                                      1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
    } else {
        // Pixels that are not adjacent are gathered one by one into the layout the other branches
        // produce: blue 1, green 2, red 3 becomes 0x030201.
        alignas(32) std::int32_t p[8];
        for (int c = 0; c < 8; ++c) {
            const std::uint8_t* px = s.rows[r] + s.columns[c];
            p[c] = px[0] | (px[1] << 8) | (px[2] << 16);
        }
        v = _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
    }
    // The mask also drops bits 24 to 31, which hold the fourth byte when four-byte pixels were
    // loaded directly.
    const __m256i byte = _mm256_set1_epi32(0xFF);
    blue = _mm256_cvtepi32_ps(_mm256_and_si256(v, byte));
    green = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 8), byte));
    red = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 16), byte));
}

// The zig-zag index of each value as the transform leaves it: after the row pass register i holds
// column i, lane r row r.
constexpr std::array<int, 64> zigZagByColumn() {
    std::array<int, 64> z{};
    // For example, register 0, lane 1 holds row 1, column 0, whose zig-zag index is 2, so z[1] is
    // 2 although ZigZag[1] is 1.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            z[c * 8 + r] = ZigZag[r * 8 + c];
    return z;
}
constexpr std::array<int, 64> ZigZagByColumn = zigZagByColumn();
#endif

} // namespace

// Rearranges 64 zig-zag ordered divisors to match the register layout at the end of the AVX2 path,
// so that they can be loaded eight at a time. Without that path the order is not needed and the
// values are copied as they are. The two arrays must not overlap, since the loop would read
// entries it had already replaced.
void byColumn(const float* divisors, float* out) {
#if defined(JGB_JPEG_AVX2)
    for (std::size_t i = 0; i < 64; ++i)
        out[i] = divisors[ZigZagByColumn[i]];
#else
    std::memcpy(out, divisors, 64 * sizeof(float));
#endif
}

namespace {

#if defined(JGB_JPEG_AVX2)
__attribute__((target("avx2"))) void encodeAvx2(const Samples& s, const Component* components, int count) {
    // The channels are loaded once and shared by the components, so those passed in one call all
    // use the same 64 sample positions.
    __m256 red[8], green[8], blue[8];
    for (int r = 0; r < 8; ++r)
        channelsAvx2(s, r, red[r], green[r], blue[r]);
    for (int k = 0; k < count; ++k) {
        const Component& comp = components[k];
        const __m256 kr = _mm256_set1_ps(comp.red), kg = _mm256_set1_ps(comp.green),
                     kb = _mm256_set1_ps(comp.blue), k0 = _mm256_set1_ps(comp.constant);
        __m256 d[8];
        for (int r = 0; r < 8; ++r)
            d[r] = _mm256_add_ps(
                _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(red[r], kr), _mm256_mul_ps(green[r], kg)),
                              _mm256_mul_ps(blue[r], kb)),
                k0);
        passAvx2(d); // the columns, eight at once
        transposeAvx2(d);
        passAvx2(d); // the rows, eight at once
        // Rounding yields 32-bit values and the store below keeps their low 16 bits, so the
        // divisors must bring each coefficient into the 16-bit range.
        alignas(32) std::int32_t q[64];
        for (int i = 0; i < 8; ++i)
            // Rounds half to even, as the plain step's lrint does in the default rounding mode.
            _mm256_store_si256(
                reinterpret_cast<__m256i*>(q + i * 8),
                _mm256_cvtps_epi32(_mm256_mul_ps(d[i], _mm256_loadu_ps(comp.divisorsByColumn + i * 8))));
        for (int i = 0; i < 64; ++i)
            comp.out[ZigZagByColumn[static_cast<std::size_t>(i)]] = static_cast<std::int16_t>(q[i]);
    }
}

// The CPU is queried once, on the first call. vectorsAllowed is asked again on each call when the
// CPU has AVX2, so a change in its answer takes effect at the next block.
bool hasAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes && blendrow::vectorsAllowed(256);
}

// Sixteen coefficients at a time compared with 0; the pack takes the 128-bit halves in turn, which
// the permute puts back in order.
__attribute__((target("avx2"))) std::uint64_t nonzeroMaskAvx2(const std::int16_t* block) {
    std::uint64_t mask = 0;
    const __m256i zero = _mm256_setzero_si256();
    for (int h = 0; h < 2; ++h) {
        const __m256i a =
            _mm256_cmpeq_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + h * 32)), zero);
        const __m256i b = _mm256_cmpeq_epi16(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + h * 32 + 16)), zero);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packs_epi16(a, b), _MM_SHUFFLE(3, 1, 2, 0));
        // movemask sets a bit for each coefficient equal to 0, hence the inversion. It is done in
        // 32 bits before widening, because a 64-bit inversion would set the upper 32 bits in the
        // first round and mark coefficients 32 to 63 as nonzero.
        mask |= std::uint64_t{~static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes))} << (32 * h);
    }
    return mask;
}
#endif

} // namespace

// Transforms in place, first the columns (step 8), then the rows (step 1). Each pass splits its
// eight values into sums, which give the even outputs, and differences, which give the odd ones.
// The result is not normalised: a flat block of 10 gives 80 at the top of each column and then 640
// at position 0, with 0 elsewhere. The divisors have to include the correction for this scale.
void ForwardDCT(float* block) {
    const auto pass = [](float* d, int step) {
        const float t0 = d[0] + d[7 * step], t7 = d[0] - d[7 * step];
        const float t1 = d[step] + d[6 * step], t6 = d[step] - d[6 * step];
        const float t2 = d[2 * step] + d[5 * step], t5 = d[2 * step] - d[5 * step];
        const float t3 = d[3 * step] + d[4 * step], t4 = d[3 * step] - d[4 * step];

        const float e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2;
        d[0] = e10 + e11;
        d[4 * step] = e10 - e11;
        const float z1 = (t1 - t2 + e13) * 0.707106781186548f;
        d[2 * step] = e13 + z1;
        d[6 * step] = e13 - z1;

        const float a10 = t4 + t5, a11 = t5 + t6, a12 = t6 + t7;
        const float z5 = (a10 - a12) * 0.382683432365091f;
        const float z2 = 0.541196100146196f * a10 + z5;
        const float z4 = 1.30656296487638f * a12 + z5;
        const float z3 = a11 * 0.707106781186548f;
        const float z11 = t7 + z3, z13 = t7 - z3;
        d[5 * step] = z13 + z2;
        d[3 * step] = z13 - z2;
        d[step] = z11 + z4;
        d[7 * step] = z11 - z4;
    };
    for (int c = 0; c < 8; ++c)
        pass(block + c, 8);
    for (int r = 0; r < 8; ++r)
        pass(block + r * 8, 1);
}

// Walks the block in natural order and writes in zig-zag order; position 8 (row 1, column 0) lands
// at index 2. The divisors are factors to multiply by, already in zig-zag order, so they share the
// output's index.
void QuantizeBlock(const float* block, const float* divisors, std::int16_t* out) {
    for (int p = 0; p < 64; ++p) {
        const int z = ZigZag[static_cast<std::size_t>(p)];
        // In the default rounding mode lrint takes halves to the even neighbour: 2.5 becomes 2 and
        // 3.5 becomes 4.
        out[z] = static_cast<std::int16_t>(std::lrint(block[p] * divisors[z]));
    }
}

// Bit k stands for coefficient k in the block's own order: a block with only coefficients 0 and 5
// nonzero gives 0x21, and an all-zero block gives 0.
std::uint64_t NonzeroMask(const std::int16_t* block) {
#if defined(JGB_JPEG_AVX2)
    if (hasAvx2())
        return nonzeroMaskAvx2(block);
#endif
    std::uint64_t mask = 0;
    for (int k = 0; k < 64; ++k)
        if (block[k] != 0)
            mask |= std::uint64_t{1} << k;
    return mask;
}

// Each component needs room for 64 values at out, and both divisor orders filled from the same
// table, because the choice of path is made here and not by the caller.
void encode(const Samples& samples, const Component* components, int count) {
#if defined(JGB_JPEG_AVX2)
    if (hasAvx2())
        return encodeAvx2(samples, components, count);
#endif
    encodePlain(samples, components, count);
}

} // namespace image::jpegblocks
