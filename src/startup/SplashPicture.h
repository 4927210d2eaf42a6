#pragma once
// The picture layer of the splash window: started once per attempt, it draws a picture file into
// a transparent canvas of the window's size, premultiplied ARGB, with the picture's own alpha.
//
// The picture path may come from a record file restored from elsewhere, so only a regular file of
// at most kMaxFileBytes is opened and decoding may allocate at most kAllocationLimitMb. A file that
// is refused, missing or undecodable draws nothing: the canvas stays fully transparent.
//
// A fault (the layer cannot be used at all, the canvas cannot be made) is thrown as Fault; a status
// other than 0 from start() means the layer did not start. Tests make either happen with the hooks.
#include "platform/system/BoundedFile.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <exception>
#include <functional>

namespace startup {

class SplashPicture {
  public:
    struct Fault : std::exception {
        const char* what() const noexcept override { return "picture layer fault"; }
    };

    static constexpr qsizetype kMaxFileBytes = platform::BoundedFile::kMaxPictureFileBytes;
    static constexpr int kAllocationLimitMb = platform::BoundedFile::kPictureAllocationLimitMb;

    // Starts the layer: 0 when it is up. May throw Fault.
    static int start();
    static void shutdown();

    // The canvas of the given size with the picture at its natural size from the top-left corner
    // (a larger picture is cut at the right and bottom). Throws Fault when the canvas cannot be made.
    static QImage paint(const QString& path, QSize size);

    // Test hooks; empty restores the real behaviour. The start hook gives the status (or throws);
    // the paint hook runs before each paint with its path and may throw Fault.
    static void setStartHook(std::function<int()> hook);
    static void setPaintHook(std::function<void(const QString& path)> hook);
};

} // namespace startup
