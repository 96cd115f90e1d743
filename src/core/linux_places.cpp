// Where a Linux desktop keeps the user's browser stores and folders: the XDG base and user directories.
#include "core/linux_places.h"

#include "platform/platform.h"

namespace {

// The XDG specifications ignore a relative value: it would name a different place in every
// working folder.
std::string absoluteEnv(const char* name) {
  std::string value = plat::getEnv(name);
  return value.starts_with('/') ? value : "";
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// One line "XDG_<key>_DIR=\"value\"" read as xdg-user-dirs writes it and GLib reads it:
// "$HOME" only at the start, a backslash keeps the next character, the value ends at the next
// quote. False when the line is not about `key` or is malformed.
bool readUserDirLine(std::string_view line, std::string_view key, const std::string& home,
                     std::string& out) {
  std::size_t at = 0;
  while (at < line.size() && isSpace(line[at])) ++at;
  const std::string name = "XDG_" + std::string(key) + "_DIR";
  if (line.substr(at, name.size()) != name) return false;
  at += name.size();
  while (at < line.size() && isSpace(line[at])) ++at;
  if (at >= line.size() || line[at] != '=') return false;
  ++at;
  while (at < line.size() && isSpace(line[at])) ++at;
  if (at >= line.size() || line[at] != '"') return false;
  ++at;
  std::string value;
  if (line.substr(at, 5) == "$HOME") {
    at += 5;
    if (at < line.size() && line[at] != '/' && line[at] != '"') return false;
    value = home;
  } else if (at >= line.size() || line[at] != '/') {
    return false;
  }
  for (; at < line.size() && line[at] != '"'; ++at) {
    if (line[at] == '\\' && at + 1 < line.size()) ++at;
    value += line[at];
  }
  if (at >= line.size()) return false;  // no closing quote
  while (value.size() > 1 && value.back() == '/') value.pop_back();
  out = value;
  return true;
}

}  // namespace

std::string homeFolder() { return absoluteEnv("HOME"); }

std::string xdgConfigHome() {
  const std::string config = absoluteEnv("XDG_CONFIG_HOME");
  if (!config.empty()) return plat::joinPath({config});
  const std::string home = homeFolder();
  return home.empty() ? "" : plat::joinPath({home, ".config"});
}

std::vector<std::string> linuxFirefoxFolders() {
  const std::string home = homeFolder();
  if (home.empty()) return {};
  return {
      plat::joinPath({home, ".mozilla", "firefox"}),
      plat::joinPath({xdgConfigHome(), "mozilla", "firefox"}),
      plat::joinPath({home, "snap", "firefox", "common", ".mozilla", "firefox"}),
      plat::joinPath({home, ".var", "app", "org.mozilla.firefox", ".mozilla", "firefox"}),
  };
}

std::string userDirFromText(std::string_view text, std::string_view key, const std::string& home) {
  std::string found;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string value;
    if (readUserDirLine(line, key, home, value)) found = std::move(value);
  }
  return found;
}

std::string xdgUserDir(std::string_view key, const std::string& fallback) {
  const std::string home = homeFolder();
  if (home.empty()) return "";
  std::string text, error, path;
  if (plat::readWholeFile(plat::joinPath({xdgConfigHome(), "user-dirs.dirs"}), text, error)) {
    path = userDirFromText(text, key, home);
  }
  if (path.empty()) return plat::joinPath({home, fallback});
  path = plat::joinPath({path});
  return path == plat::joinPath({home}) ? "" : path;
}
