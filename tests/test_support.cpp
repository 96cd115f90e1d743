#include "test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#ifdef _WIN32
namespace {
std::wstring widen(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}
}  // namespace

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("vostrelan-test-" + std::to_string(rd()));
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}
#else
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "vostrelan-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave folders without permissions; give them back before removing.
  runCommand("chmod -R u+rwx '" + path_.string() + "' 2>/dev/null");
  fs::remove_all(path_, ec);
}
#endif

std::string TempDir::str(const std::string& sub) const {
  return sub.empty() ? path_.string() : (path_ / sub).string();
}

#ifdef _WIN32
// The process environment holds UTF-16: set it through the wide API (an empty value unsets).
EnvVar::EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
  std::wstring wname = widen(name_);
  if (DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0)) {
    std::wstring old(n, L'\0');
    old.resize(GetEnvironmentVariableW(wname.c_str(), old.data(), n));
    int len = WideCharToMultiByte(CP_UTF8, 0, old.data(), static_cast<int>(old.size()), nullptr, 0,
                                  nullptr, nullptr);
    old_.emplace(static_cast<size_t>(len), '\0');
    WideCharToMultiByte(CP_UTF8, 0, old.data(), static_cast<int>(old.size()), old_->data(), len,
                        nullptr, nullptr);
  }
  _wputenv_s(wname.c_str(), value ? widen(*value).c_str() : L"");
}

EnvVar::~EnvVar() { _wputenv_s(widen(name_).c_str(), old_ ? widen(*old_).c_str() : L""); }
#else
EnvVar::EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  if (value) setenv(name, value->c_str(), 1);
  else unsetenv(name);
}

EnvVar::~EnvVar() {
  if (old_) setenv(name_.c_str(), old_->c_str(), 1);
  else unsetenv(name_.c_str());
}
#endif

void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

fs::path fixturePath(const std::string& relative) { return fs::path(VOSTRELAN_FIXTURES) / relative; }

int runCommand(const std::string& command, std::string* output) {
#ifdef _WIN32
  FILE* pipe = _popen((command + " 2>&1").c_str(), "rb");
#else
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
#endif
  if (!pipe) return -1;
  std::array<char, 4096> buf;
  std::string text;
  while (size_t n = fread(buf.data(), 1, buf.size(), pipe)) text.append(buf.data(), n);
#ifdef _WIN32
  int status = _pclose(pipe);
  if (output) *output = text;
  return status;
#else
  int status = pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

std::vector<std::string> listTree(const fs::path& root) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    names.push_back(fs::relative(it->path(), root).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

uint64_t le(const std::string& data, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data.at(at + i));
  return v;
}

std::string inflateRaw(const std::string& data, size_t at, uint64_t compressed, uint64_t size) {
  std::string out(size, '\0');
  z_stream zs{};
  inflateInit2(&zs, -15);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
  zs.avail_in = static_cast<uInt>(compressed);
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(size);
  int rc = inflate(&zs, Z_FINISH);
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) ADD_FAILURE() << "inflate failed: " << rc;
  return out;
}

}  // namespace

std::vector<ZipEntry> readZip(const fs::path& archive, bool withContent) {
  std::string data = readFile(archive);
  std::vector<ZipEntry> entries;
  if (data.size() < 22) {
    ADD_FAILURE() << "archive too short";
    return entries;
  }
  size_t eocd = data.rfind(std::string("PK\x05\x06", 4));
  if (eocd == std::string::npos) {
    ADD_FAILURE() << "no end record";
    return entries;
  }
  uint64_t count = le(data, eocd + 10, 2);
  uint64_t cdOffset = le(data, eocd + 16, 4);
  if (count == 0xFFFF || cdOffset == 0xFFFFFFFF) {
    size_t locator = eocd - 20;
    uint64_t z64 = le(data, locator + 8, 8);
    count = le(data, z64 + 32, 8);
    cdOffset = le(data, z64 + 48, 8);
  }
  size_t at = cdOffset;
  for (uint64_t i = 0; i < count; ++i) {
    if (le(data, at, 4) != 0x02014b50) {
      ADD_FAILURE() << "bad central header " << i;
      break;
    }
    ZipEntry e;
    e.versionMadeBy = le(data, at + 4, 2);
    e.versionNeeded = le(data, at + 6, 2);
    e.flags = le(data, at + 8, 2);
    e.method = le(data, at + 10, 2);
    e.time = le(data, at + 12, 2);
    e.date = le(data, at + 14, 2);
    e.crc = le(data, at + 16, 4);
    e.compressedSize = le(data, at + 20, 4);
    e.size = le(data, at + 24, 4);
    size_t nameLen = le(data, at + 28, 2), extraLen = le(data, at + 30, 2),
           commentLen = le(data, at + 32, 2);
    e.externalAttributes = le(data, at + 38, 4);
    e.offset = le(data, at + 42, 4);
    e.name = data.substr(at + 46, nameLen);
    e.extra = data.substr(at + 46 + nameLen, extraLen);
    if (extraLen >= 28 && le(e.extra, 0, 2) == 1) {
      e.size = le(e.extra, 4, 8);
      e.compressedSize = le(e.extra, 12, 8);
      e.offset = le(e.extra, 20, 8);
    }
    at += 46 + nameLen + extraLen + commentLen;
    size_t local = e.offset;
    if (le(data, local, 4) != 0x04034b50) {
      ADD_FAILURE() << "bad local header for " << e.name;
      continue;
    }
    e.localVersionNeeded = le(data, local + 4, 2);
    e.localFlags = le(data, local + 6, 2);
    size_t dataAt = local + 30 + le(data, local + 26, 2) + le(data, local + 28, 2);
    if (withContent && e.method == 8) {
      e.content = inflateRaw(data, dataAt, e.compressedSize, e.size);
      if (crc32(0, reinterpret_cast<const Bytef*>(e.content.data()), e.content.size()) != e.crc)
        ADD_FAILURE() << "CRC mismatch for " << e.name;
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

std::vector<std::string> entryNames(const std::vector<ZipEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

bool ranUnprivileged() {
#ifdef _WIN32
  // The checks behind this need a user whom POSIX permission bits keep out.
  [] { GTEST_SKIP() << "needs POSIX permissions"; }();
  return true;
#else
  if (geteuid() != 0) return false;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string(info->test_suite_name()) + "." + info->name();
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string output;
  int rc = runCommand("setpriv --reuid=65534 --regid=65534 --clear-groups env -u TMPDIR '" + self +
                          "' --gtest_filter=" + filter,
                      &output);
  EXPECT_EQ(rc, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  return true;
#endif
}
