#pragma once

#include <stdexcept>
#include <string>

namespace image {

// The run-time error the JPEG encoder raises. Number 1 is the encoder's own error (its description
// says which rule was broken, in Chinese); number 75 is a file that could not be created or written
// (the description carries the system's reason). Descriptions are UTF-8.
class ClsJPEGError : public std::runtime_error {
  public:
    static constexpr int EncoderError = 1;
    static constexpr int FileError = 75;

    ClsJPEGError(int number, const std::string& description);

    int Number() const { return number_; }
    std::string Description() const { return what(); }

  private:
    int number_;
};

} // namespace image
