// What the fuzz targets share: a private sandbox folder, input slicing and a loud stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// A private folder made once per process and removed at its exit. HOME-like variables
// (USERPROFILE, LOCALAPPDATA, APPDATA) and TMPDIR point below it, so that the code under
// test finds and writes only what the target puts there.
const std::string& sandbox();

// Removes everything below `folder`, which stays.
void emptyFolder(const std::string& folder);

// Writes `bytes` to a new or replaced file.
void writeWhole(const std::string& path, std::string_view bytes);
std::string readWhole(const std::string& path);

// Stops the run with a message: libFuzzer keeps the input that led here.
[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

// Slices the input into the values a target asks for; past the end it gives zeros.
class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : p_(data), left_(size) {}
  uint8_t byte() { return left_ ? (--left_, *p_++) : 0; }
  uint32_t number(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | byte();
    return v;
  }
  std::string text(std::size_t length) {
    length = length < left_ ? length : left_;
    std::string out(reinterpret_cast<const char*>(p_), length);
    p_ += length;
    left_ -= length;
    return out;
  }
  std::size_t left() const { return left_; }

 private:
  const uint8_t* p_;
  std::size_t left_;
};

}  // namespace fuzz
