// The user's settings, kept across starts in one small text file of "key=value" lines in the
// settings folder (plat::settingsFolder()).
//
// Adding a setting: name its key below, give it a typed reader and writer beside keepLast()
// (a default for a missing or unreadable value, and the range it may take), and call them from
// the App. Keys the program does not know are kept as they are, so that an older program never
// drops what a newer one wrote. A value holding several texts (a list) is one line per text,
// read back in order through texts() and written through setTexts().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace settings_keys {
// How many archives of a destination each run keeps; 0: all (the setting is off).
inline constexpr std::string_view kKeepLast = "keepLast";
// The folders the window's runs have written archives into, the latest first: where the
// restore view looks for archives.
inline constexpr std::string_view kBackupFolders = "backupFolder";
}  // namespace settings_keys

class Settings {
 public:
  // The settings in `file`. A missing, unreadable, oversized or damaged file gives the
  // defaults; a damaged line is skipped by itself. Never fails.
  static Settings load(const std::string& file);
  // Writes every setting to `file`, whole: a temporary file beside it, then a rename over it,
  // so that a crash never leaves half a file. Creates the folder when missing.
  bool save(const std::string& file, std::string& error) const;

  // The last value of `key`, or `fallback` when there is none.
  std::string text(std::string_view key, std::string_view fallback = "") const;
  // Every value of `key`, in the file's order.
  std::vector<std::string> texts(std::string_view key) const;
  // An integer value within [low, high]; `fallback` when missing, not a number or out of range.
  int64_t number(std::string_view key, int64_t fallback, int64_t low, int64_t high) const;

  // Replaces every value of `key` with one (or, for setTexts, with the list; empty removes it).
  void setText(std::string_view key, std::string_view value);
  void setTexts(std::string_view key, const std::vector<std::string>& values);
  void setNumber(std::string_view key, int64_t value);

  // The file's text and its reading, apart from the file (for tests and for save()).
  std::string encode() const;
  static Settings decode(std::string_view text);

 private:
  std::vector<std::pair<std::string, std::string>> lines_;  // key, value; in file order
};

// The file in the user's settings folder; "" when the system names no such folder.
std::string settingsFilePath();

// Typed settings: each with its default and its range.
inline constexpr int64_t kKeepLastMax = 1000;
int64_t keepLast(const Settings& settings);  // 0 (off) by default
void setKeepLast(Settings& settings, int64_t count);
inline constexpr std::size_t kBackupFoldersMax = 20;
std::vector<std::string> backupFolders(const Settings& settings);
// `folder` first, once; at most kBackupFoldersMax kept.
void rememberBackupFolder(Settings& settings, const std::string& folder);
