// Names taken from paths: the last element, and the cleaned form used inside archives.
#include "core/file_names.h"

#include <cctype>

#include "platform/platform.h"

namespace {

// Works on the text of names alone and never asks the disk. baseName() strips trailing separators
// first, then the volume, then everything up to the last separator, and that order lets a bare
// root end up empty.
bool isSeparator(char c) { return c == '/' || (plat::kBackslashSeparates && c == '\\'); }

}  // namespace

std::string baseName(const std::string& path) {
  std::string rest = path;
  while (!rest.empty() && isSeparator(rest.back())) rest.pop_back();
  if (plat::kBackslashSeparates) {
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
      rest.erase(0, 2);
    } else if (rest.size() > 2 && isSeparator(rest[0]) && isSeparator(rest[1])) {
      // \\server\share: the volume ends after the share name.
      auto server = rest.find_first_of("\\/", 2);
      auto share = server == std::string::npos ? server : rest.find_first_of("\\/", server + 1);
      // What is left of \\srv\share\a is \a, while \\srv\share alone leaves nothing and so counts
      // as a root.
      rest = share == std::string::npos ? "" : rest.substr(share);
    }
  }
  auto last = rest.find_last_of(plat::kBackslashSeparates ? "\\/" : "/");
  if (last != std::string::npos) rest.erase(0, last + 1);
  return rest.empty() ? "\\" : rest;
}

// The length stays the same, but different names can become equal: a:b and a?b both give a_b.
std::string sanitize(std::string name) {
  for (char& c : name) {
    switch (c) {
      case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        c = '_';
        break;
      default:
        break;
    }
  }
  return name;
}
