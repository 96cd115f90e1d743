// Shared fixtures of the backend suite: temporary trees, environment, archive reading.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  std::string str(const std::string& sub = "") const;

 private:
  fs::path path_;
};

// Sets (or unsets, with nullopt) an environment variable for one scope.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value);
  ~EnvVar();
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

#ifndef _WIN32
// Sets TZ for one scope and has the C library's local time follow it.
class LocalZone {
 public:
  explicit LocalZone(const char* zone);
  ~LocalZone();
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

 private:
  std::optional<EnvVar> tz_;
};
#endif

void writeFile(const fs::path& path, const std::string& content);
std::string readFile(const fs::path& path);
fs::path fixturePath(const std::string& relative);
// Runs a shell command, returns its exit status; output goes to `output` when given.
int runCommand(const std::string& command, std::string* output = nullptr);
// File names (recursively, relative) below a folder, sorted.
std::vector<std::string> listTree(const fs::path& root);
// A path from UTF-8 text (a plain string means the ANSI code page to MinGW's library).
fs::path pathOf(const std::string& utf8);
// A user profile, browser folders and a private temporary folder, all in a fresh folder.
struct Machine {
  TempDir dir;
  EnvVar profile{"USERPROFILE", dir.str("profile")};
  EnvVar local{"LOCALAPPDATA", dir.str("local")};
  EnvVar roaming{"APPDATA", dir.str("roaming")};
  EnvVar tmp{"TMPDIR", dir.str("tmp")};
  Machine();
  fs::path operator/(const std::string& sub) const { return dir.path() / pathOf(sub); }
  std::string str(const std::string& sub) const { return dir.str(sub); }
  // A Chrome bookmark file with one link in the bookmark bar.
  void chromeBookmarks();
};

// The path with the platform's own separators ('/' becomes '\\' on Windows).
std::string nativePath(std::string path);
// A link to a folder: a symbolic link, or on Windows where none may be made a junction;
// under Wine, which makes neither, a link on the host side, which Wine shows as a reparse point.
void makeDirectoryLink(const fs::path& target, const fs::path& link);
// True when the tests run under Wine.
bool underWine();

// One entry of a ZIP archive, as its central directory and local header give it.
struct ZipEntry {
  std::string name;
  uint16_t versionMadeBy = 0, versionNeeded = 0, localVersionNeeded = 0;
  uint16_t flags = 0, localFlags = 0, method = 0, time = 0, date = 0;
  uint32_t crc = 0;
  uint64_t compressedSize = 0, size = 0, offset = 0;
  uint32_t externalAttributes = 0;
  std::string extra;
  std::optional<int64_t> modified;  // the extended timestamp's time, the same in both headers
  std::string content;  // inflated data
};
// The archive read strictly (zip_reader.h): every header checked, every entry inflated and its
// CRC-32 and size compared. Fails the calling test through ADD_FAILURE on a malformed archive.
std::vector<ZipEntry> readZip(const fs::path& archive, bool withContent = true);
std::vector<std::string> entryNames(const std::vector<ZipEntry>& entries);

// Root ignores permissions. As root this runs the current test again as an
// unprivileged user, records its outcome and returns true: the caller then returns.
// As any other user it returns false and the test body runs.
bool ranUnprivileged();
