#include "../WideVectors.h"

#include "image/pixels/BlendRow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace image;
using namespace imagetest;

namespace {

// The rule for one byte: D × (255 − a) ÷ 255 + S, S taken as 0 where a = 0; above 255 keeps D.
std::uint8_t ruleByte(unsigned d, unsigned s, unsigned a) {
    static const std::vector<std::uint16_t> quotients = [] {
        std::vector<std::uint16_t> q(256 * 256);
        for (unsigned x = 0; x < 256; ++x)
            for (unsigned y = 0; y < 256; ++y)
                q[x * 256 + y] = static_cast<std::uint16_t>(y * (255 - x) / 255);
        return q;
    }();
    const unsigned v = quotients[a * 256 + d] + (a == 0 ? 0 : s);
    return static_cast<std::uint8_t>(v <= 255 ? v : d);
}

// The widest vector units the blending rows may take, one width per case: skipped where the
// processor lacks them.
class BlendRowWidth : public ::testing::TestWithParam<unsigned> {
  protected:
    void SetUp() override {
        JGB_SKIP_WITHOUT_VECTORS(GetParam(), Kernels::Common);
        blendrow::setWidestVectors(GetParam());
    }
    void TearDown() override { blendrow::setWidestVectors(512); }
};
INSTANTIATE_TEST_SUITE_P(Routes, BlendRowWidth, ::testing::Values(0u, 128u, 256u, 512u),
                         [](const auto& info) { return widthName(info.param); });

} // namespace

// The short steps take ⌊D × (255 − a) ÷ 255⌋ as the high half of D × (65536 − 257 × a): the same
// for every byte D and every alpha from 1 to 255 (0 is left to the steps' own guard).
TEST(BlendRow, HighHalfProductIsTheQuotientForEveryByteAndAlpha) {
    for (unsigned a = 1; a <= 255; ++a)
        for (unsigned d = 0; d <= 255; ++d)
            ASSERT_EQ((d * (65536 - 257 * a)) >> 16, d * (255 - a) / 255) << "d " << d << " a " << a;
}

// Every destination byte under every source byte and alpha, with and without the destination's
// alpha, by the route of each width. A row per source byte and alpha: its first 256 pixels all
// alike over every destination byte, so whole groups take one kind of step (the short steps where
// the colour is at most the alpha, the guarded ones elsewhere); then 256 more with every fifth one
// transparent among them. Rows start at varied places in memory and have varied lengths, so every
// kind of first and last pixels of a row is met.
TEST_P(BlendRowWidth, EveryDestinationSourceAndAlphaFollowsTheRule) {
    constexpr std::int64_t Most = 2 * 256 + 16;
    // Room for the row at its farthest start, 18 pixels in.
    std::vector<std::uint8_t> src((Most + 18) * 4), dst((Most + 18) * 4), before(Most * 4), want(Most * 4);
    for (std::int64_t j = 0; j < Most; ++j) {
        const auto v = static_cast<std::uint8_t>(j);
        const std::uint8_t d[4] = {v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v ^ 0x5A),
                                   static_cast<std::uint8_t>(v * 7)};
        std::memcpy(before.data() + j * 4, d, 4);
    }
    for (const bool keepAlpha : {false, true})
        for (unsigned a = 0; a <= 255; ++a)
            for (unsigned s = 0; s <= 255; ++s) {
                const std::int64_t start = (a * 7 + s) % 19, n = 2 * 256 + s % 17;
                std::uint8_t* sp = src.data() + start * 4;
                std::uint8_t* dp = dst.data() + start * 4;
                std::memcpy(dp, before.data(), static_cast<std::size_t>(n * 4));
                std::uint8_t colourOf[256], alphaOf[256];
                for (unsigned d = 0; d < 256; ++d) {
                    colourOf[d] = ruleByte(d, s, a);
                    alphaOf[d] = keepAlpha ? static_cast<std::uint8_t>(d) : ruleByte(d, a, a);
                }
                for (std::int64_t j = 0; j < n; ++j) {
                    const bool clear = j >= 256 && j % 5 == 0;
                    sp[j * 4 + 0] = sp[j * 4 + 1] = sp[j * 4 + 2] = static_cast<std::uint8_t>(clear ? 0 : s);
                    sp[j * 4 + 3] = static_cast<std::uint8_t>(clear ? 0 : a);
                    const std::uint8_t* d = before.data() + j * 4;
                    std::uint8_t* w = want.data() + j * 4;
                    // A transparent pixel leaves the destination: the rule with a = 0.
                    for (int k = 0; k < 3; ++k)
                        w[k] = clear ? d[k] : colourOf[d[k]];
                    w[3] = clear ? d[3] : alphaOf[d[3]];
                }
                if (keepAlpha)
                    blendrow::blendRowOpaque<true>(dp, sp, n);
                else
                    blendrow::blendRowOpaque<false>(dp, sp, n);
                if (std::memcmp(dp, want.data(), static_cast<std::size_t>(n * 4)) == 0)
                    continue;
                for (std::int64_t i = 0; i < n * 4; ++i)
                    ASSERT_EQ(dp[i], want[i]) << "keepAlpha " << keepAlpha << " a " << a << " s " << s
                                              << " pixel " << i / 4 << " byte " << i % 4;
            }
}
