/*
 * Hands the description to std::runtime_error, which keeps it for what().
 */
#include "image/codecs/jpeg/ClsJPEGError.h"

namespace image {

ClsJPEGError::ClsJPEGError(int number, const std::string& description)
    : std::runtime_error(description), number_(number) {}

} // namespace image
