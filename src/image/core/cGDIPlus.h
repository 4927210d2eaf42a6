#pragma once
// The image component's door to GDI+ (GdiplusPlatform.h): tests whether it is there and starts,
// starts and stops it, decodes a picture into a c32bppDIB, draws a c32bppDIB onto a drawing
// context with scaling, mirroring, rotation, opacity, grey scale and lightness, and encodes one as
// PNG. Made for one call and dropped; it holds nothing.
//
// Every operation that does GDI+ work takes a token: 0 = GDI+ does not run for the caller, so the
// call starts it with a private token and stops it again when done; any other value (-1 = GDI+
// runs already) is used unchanged and never started or stopped here. Nothing raises or shows a
// message; every failure answers false.
#include "image/pixels/DrawContext.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace image {

class c32bppDIB;

class cGDIPlus {
  public:
    // True when GDI+ is there and starts. The start goes into gdiToken; unless KeepToken it is
    // stopped again at once (gdiToken then still holds the spent value).
    bool isGDIplusOk(std::int32_t& gdiToken, bool KeepToken = false);
    bool isGDIplusOk();
    // Whether GDI+ is there at all (nothing is started).
    static bool present();

    // Start mode: starts GDI+ into token (0 on failure) and answers whether it started.
    // Shut-down mode: stops a non-zero token and answers false.
    bool StartupShutdown(std::int32_t& token, bool shutDown);

    // Encodes cHost as PNG (its bottom-up rows turned upright) into FileName (UTF-8; replaced
    // whole or left as it was) or, with an empty FileName, into outStream (emptied first, empty on
    // failure). False without an image, without GDI+ or a PNG encoder.
    bool SaveToPNG(const std::string& FileName, std::vector<std::uint8_t>& outStream, const c32bppDIB& cHost,
                   std::int32_t GlobalToken = 0);

    // Draws the source rectangle (srcX, srcY, srcWidth × srcHeight, Y from the top) of image into
    // (destX, destY, destWidth × destHeight) of dc's surface, source over: a negative width mirrors
    // left and right, a negative height top and bottom; Angle (degrees, clockwise) turns the picture
    // about the destination's centre; Opacity 0..100; grayScale -1 none or a formula 0..7;
    // LightAdjustment in percent. Opacity 0 draws nothing and answers true. False when nothing
    // could be drawn.
    bool RenderGDIplus(const c32bppDIB& image, DrawContext* dc, float Angle, std::int32_t Opacity,
                       std::int32_t destX, std::int32_t destY, std::int32_t destWidth,
                       std::int32_t destHeight, std::int32_t srcX, std::int32_t srcY, std::int32_t srcWidth,
                       std::int32_t srcHeight, bool highQuality, std::int32_t grayScale,
                       std::int32_t GlobalToken, float LightAdjustment);

    // Decodes a picture file (FileName not empty) or complete picture bytes into image: its
    // pixels premultiplied, Alpha from the alpha analysis (an all-transparent picture keeps
    // Alpha true), ImageType 10 whatever the format. False when nothing could be decoded (image as
    // it was) or the picture could not be measured or drawn (image destroyed).
    bool LoadImageGDIplus(const std::string& FileName, std::span<const std::uint8_t> bytes, c32bppDIB& image,
                          std::int32_t GlobalToken);
};

} // namespace image
