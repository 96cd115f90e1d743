// The settings file: "key=value" lines, written whole through a temporary file.
#include "core/settings.h"

#include <algorithm>
#include <charconv>

#include "core/random_tag.h"
#include "platform/machine.h"
#include "platform/platform.h"

namespace {

// The leading '#' makes decode() skip this line, so it does not pile up: encode() writes it
// afresh, while other comment lines in a file are lost on the next save.
constexpr std::string_view kHeader = "# Vostrelan settings\n";
// A settings file is a few lines; anything far larger is not ours.
constexpr std::size_t kMaxFileSize = 1 << 20;

// Keys are written unescaped, so this set must leave out '=', '#', '%' and line breaks; otherwise
// decode() would split or skip the line wrongly.
bool validKey(std::string_view key) {
  return !key.empty() && key.size() <= 64 && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  });
}

// Line breaks, other control characters and '%' as "%XX", so that every value is one line.
std::string escaped(std::string_view value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps bytes from 0x80 up, as in UTF-8 text, from comparing as negative and
  // being escaped. A line feed (0x0A) becomes "%0A", and '%' becomes "%25".
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7F || c == '%') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// False when a '%' lacks two hex digits after it; `out` then holds just the part before it, and
// decode() drops the line.
bool unescaped(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // The bounds are tested before each digit is read, so text ending in "%4" gives lo = -1 and
    // fails instead of reading past the end.
    const int hi = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
    const int lo = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

}  // namespace

Settings Settings::decode(std::string_view text) {
  Settings s;
  while (!text.empty()) {
    // Without a final line break `end` is npos: substr then takes the whole rest as the line, and
    // the empty remainder ends the loop.
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Takes off the CR of a CRLF file. A CR belonging to a value is not lost, since escaped()
    // stores it as "%0D".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    // The first '=' splits the line, so a value may contain more of them.
    const auto eq = line.find('=');
    if (eq == std::string_view::npos || !validKey(line.substr(0, eq))) continue;
    std::string value;
    if (!unescaped(line.substr(eq + 1), value)) continue;
    s.lines_.emplace_back(std::string(line.substr(0, eq)), std::move(value));
  }
  return s;
}

std::string Settings::encode() const {
  std::string out(kHeader);
  for (const auto& [key, value] : lines_) out += key + "=" + escaped(value) + "\n";
  return out;
}

Settings Settings::load(const std::string& file) {
  if (file.empty()) return {};
  std::string text, error;
  const auto st = plat::statPath(file);
  // The size is tested before reading, to avoid loading a huge file, and again afterwards, because
  // the file can grow in between.
  if (!st.ok || !st.isRegular || st.size > static_cast<int64_t>(kMaxFileSize)) return {};
  if (!plat::readWholeFile(file, text, error) || text.size() > kMaxFileSize) return {};
  return decode(text);
}

bool Settings::save(const std::string& file, std::string& error) const {
  if (file.empty()) {
    error = "no settings folder";
    return false;
  }
  if (!plat::makeFolders(plat::parentFolder(file), error)) return false;
  const std::string text = encode();
  // A name of its own for each save, so that two programs saving at once never share one.
  const std::string temp = file + "." + randomTag() + ".tmp";
  plat::OutputFile out;
  if (!out.create(temp, 0600, error)) return false;
  bool ok = out.write(text.data(), text.size(), error);
  std::string closeError;
  // close() stands left of && so that it runs even after a failed write. Its message goes to a
  // string of its own and cannot overwrite the write's.
  ok = out.close(closeError, true) && ok;
  if (ok && error.empty()) ok = plat::renameReplace(temp, file, error);
  else if (error.empty()) error = closeError;
  // Each save picks a new temporary name, so a later one would not replace what a failed save left
  // behind.
  if (!ok) plat::removeFile(temp);
  return ok;
}

// Searching from the end lets the last of several lines win. A key present with an empty value
// gives "", not the fallback.
std::string Settings::text(std::string_view key, std::string_view fallback) const {
  for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
    if (it->first == key) return it->second;
  }
  return std::string(fallback);
}

std::vector<std::string> Settings::texts(std::string_view key) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : lines_) {
    if (k == key) out.push_back(v);
  }
  return out;
}

// The whole text must be the number: from_chars stops at the 'x' of "12x", and a leading space or
// '+' is refused. Overflow is reported through `ec`. A value out of range is not clamped but gives
// the fallback.
int64_t Settings::number(std::string_view key, int64_t fallback, int64_t low, int64_t high) const {
  const std::string value = text(key);
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || ec != std::errc{} || end != value.data() + value.size() || n < low || n > high) return fallback;
  return n;
}

void Settings::setTexts(std::string_view key, const std::vector<std::string>& values) {
  if (!validKey(key)) return;
  // The first line of the key keeps its place, so that the file's order stays as it was.
  auto first = std::find_if(lines_.begin(), lines_.end(), [&](const auto& l) { return l.first == key; });
  // Kept as an index because erase_if invalidates the iterator. No line of this key stands before
  // it, so erasing does not shift it: with keys a, k, b, k it is 1, and the new lines go between a
  // and b. A missing key gives the old size, which appends.
  const auto at = first - lines_.begin();
  std::erase_if(lines_, [&](const auto& l) { return l.first == key; });
  std::vector<std::pair<std::string, std::string>> added;
  for (const auto& v : values) added.emplace_back(std::string(key), v);
  lines_.insert(lines_.begin() + std::min<std::ptrdiff_t>(at, static_cast<std::ptrdiff_t>(lines_.size())),
                added.begin(), added.end());
}

void Settings::setText(std::string_view key, std::string_view value) { setTexts(key, {std::string(value)}); }

void Settings::setNumber(std::string_view key, int64_t value) { setText(key, std::to_string(value)); }

// An empty result can go straight on: load() then gives the defaults and save() fails with a
// message.
std::string settingsFilePath() {
  const std::string folder = plat::settingsFolder();
  return folder.empty() ? "" : plat::joinPath({folder, "settings.ini"});
}

int64_t keepLast(const Settings& settings) {
  return settings.number(settings_keys::kKeepLast, 0, 0, kKeepLastMax);
}

// Clamps where the reader would refuse: 5000 is stored as 1000, whereas a 5000 typed into the file
// reads back as 0.
void setKeepLast(Settings& settings, int64_t count) {
  settings.setNumber(settings_keys::kKeepLast, std::clamp<int64_t>(count, 0, kKeepLastMax));
}

// The latest folder comes first, so cutting the end drops the oldest.
std::vector<std::string> backupFolders(const Settings& settings) {
  std::vector<std::string> folders = settings.texts(settings_keys::kBackupFolders);
  if (folders.size() > kBackupFoldersMax) folders.resize(kBackupFoldersMax);
  return folders;
}

void rememberBackupFolder(Settings& settings, const std::string& folder) {
  std::vector<std::string> folders{folder};
  // backupFolders() returns a copy, so moving from it leaves the settings intact. Folders are
  // compared by exact text. With 20 known and a new one in front, the last known one falls out.
  for (auto& known : backupFolders(settings)) {
    if (known != folder && folders.size() < kBackupFoldersMax) folders.push_back(std::move(known));
  }
  settings.setTexts(settings_keys::kBackupFolders, folders);
}
