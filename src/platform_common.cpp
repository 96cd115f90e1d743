// The parts of the platform layer that are built on its primitives alone.
#include "platform.h"

namespace plat {

namespace {

// Closes a file whose content failed, keeping the first error.
void abandon(OutputFile& out) {
  std::string ignored;
  out.close(ignored);
}

}  // namespace

bool copyFile(const std::string& from, const std::string& to, std::string& error) {
  InputFile in;
  if (!in.open(from)) {
    error = "open " + from + ": " + lastErrorMessage();
    return false;
  }
  OutputFile out;
  if (!out.create(to, 0600, error)) return false;
  char buf[65536];
  for (;;) {
    auto n = in.read(buf, sizeof buf);
    if (n < 0) {
      error = "read " + from + ": " + lastErrorMessage();
      abandon(out);
      return false;
    }
    if (n == 0) break;
    if (!out.write(buf, static_cast<std::size_t>(n), error)) {
      abandon(out);
      return false;
    }
  }
  return out.close(error);
}

bool writeNewFile(const std::string& path, std::string_view text, std::string& error) {
  OutputFile out;
  if (!out.create(path, 0644, error)) return false;
  if (!out.write(text.data(), text.size(), error)) {
    abandon(out);
    return false;
  }
  return out.close(error);
}

}  // namespace plat
