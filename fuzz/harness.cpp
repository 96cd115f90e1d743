// What the fuzz targets share: a private sandbox folder, input slicing and a loud stop.
#include "harness.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fuzz {

namespace fs = std::filesystem;

namespace {

std::string makeSandbox() {
  // TMPDIR when set (a fuzz run may end without exit handlers: its caller removes that folder),
  // else memory-backed when the system has it, as the targets write files on every input.
  std::error_code ec;
  const char* tmp = std::getenv("TMPDIR");
  const fs::path base = tmp && *tmp ? fs::path(tmp)
                        : fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm")
                                                           : fs::temp_directory_path();
  std::string pattern = (base / "vostrelan-fuzz-XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) fail("cannot make the sandbox below " + base.string());
  const std::string root = buf.data();
  for (const char* sub : {"tmp", "profile", "local", "roaming"}) fs::create_directories(fs::path(root) / sub);
  setenv("TMPDIR", (root + "/tmp").c_str(), 1);
  setenv("USERPROFILE", (root + "/profile").c_str(), 1);
  setenv("LOCALAPPDATA", (root + "/local").c_str(), 1);
  setenv("APPDATA", (root + "/roaming").c_str(), 1);
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(sandbox(), ignored);
  });
  return root;
}

}  // namespace

const std::string& sandbox() {
  // Never destroyed: the exit handler that removes the folder still reads it.
  static const std::string* root = new std::string(makeSandbox());
  return *root;
}

void emptyFolder(const std::string& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove_all(entry.path(), ec);
}

void writeWhole(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("cannot write " + path);
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace fuzz
