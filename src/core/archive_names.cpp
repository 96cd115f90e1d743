// The names entries get inside an archive: distinct top folders, and elements that no
// extractor can read as a path outside its target.
#include "core/archive_names.h"

#include <set>

#include "core/file_names.h"

namespace {

// Windows folds letter case: "Docs" and "docs" are one folder there.
std::string foldCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::vector<std::string> distinctTopFolders(const std::vector<std::string>& names) {
  std::set<std::string> original, used;
  for (const auto& name : names) original.insert(foldCase(entryName(sanitize(name))));
  std::vector<std::string> tops;
  for (const auto& name : names) {
    std::string top = entryName(sanitize(name));
    if (used.count(foldCase(top))) {
      for (int k = 2;; ++k) {
        std::string candidate = top + " (" + std::to_string(k) + ")";
        if (!used.count(foldCase(candidate)) && !original.count(foldCase(candidate))) {
          top = candidate;
          break;
        }
      }
    }
    used.insert(foldCase(top));
    tops.push_back(top);
  }
  return tops;
}

std::string entryName(std::string name) {
  if (name.find_first_not_of('.') == std::string::npos) return std::string(name.size() ? name.size() : 1, '_');
  for (char& c : name) {
    if (c == '\\') c = '_';
  }
  return name;
}

std::string entryPath(const std::string& relative) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    auto slash = relative.find('/', start);
    out += entryName(relative.substr(start, slash - start));
    if (slash == std::string::npos) return out;
    out += '/';
    start = slash + 1;
  }
}
