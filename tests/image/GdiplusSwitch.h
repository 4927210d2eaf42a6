#pragma once
// Runs a test with GDI+ present or absent: every road that GDI+ can take is tried both ways, so
// that the component's own routes run too.
#include "image/qt/GdiplusQt.h"

#include <gtest/gtest.h>

namespace imagetest {

class GdiplusOnOff : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { image::qt::setGdiplusPresent(GetParam()); }
    void TearDown() override { image::qt::setGdiplusPresent(true); }
    bool gdiplus() const { return GetParam(); }
};

inline std::string gdiplusName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "GdiplusPresent" : "GdiplusAbsent";
}

} // namespace imagetest

#define JGB_GDIPLUS_ON_OFF(suite)                                                                            \
    INSTANTIATE_TEST_SUITE_P(Gdiplus, suite, ::testing::Bool(), ::imagetest::gdiplusName)
