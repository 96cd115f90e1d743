// Which names from an archive may be restored.
#include "core/restore_names.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace {

// Judges archive names purely as text, without looking at the disk. splitEntryName turns away
// names anchored at a root, share or drive, then cuts the rest at either slash and has
// elementProblem judge each element. It stops at the first refusal, so parts is complete only when
// problem is empty.
bool isReservedDevice(std::string base) {
  while (!base.empty() && base.back() == ' ') base.pop_back();
  base = foldCase(base);
  static const std::array<std::string_view, 4> plain = {"con", "prn", "aux", "nul"};
  if (std::find(plain.begin(), plain.end(), base) != plain.end()) return true;
  return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) && base[3] >= '1' && base[3] <= '9';
}

}  // namespace

std::string elementProblem(const std::string& element, bool windowsRules) {
  if (element.empty()) return "名称中有空的部分";
  if (element == "." || element == "..") return "名称含 \"" + element + "\"";
  if (!simdjson::validate_utf8(element.data(), element.size())) return "名称不是有效的文字";
  if (std::any_of(element.begin(), element.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return "名称含控制字符";
  }
  if (!windowsRules) return "";
  if (element.find(':') != std::string::npos) return "名称含冒号 (备用数据流)";
  if (element.find_first_of("<>\"|?*") != std::string::npos) return "名称含 Windows 不允许的字符";
  // back() needs a non-empty element, which the first check guarantees.
  if (element.back() == '.' || element.back() == ' ') return "名称以点或空格结尾";
  // Only the text before the first dot counts: "NUL.tar.gz" is refused, "com10" passes.
  if (isReservedDevice(element.substr(0, element.find('.')))) return "Windows 保留的名称";
  return "";
}

EntryPath splitEntryName(const std::string& name, bool windowsRules) {
  EntryPath path;
  if (name.empty()) return path.problem = "名称为空", path;
  if (name.size() >= 2 && (name[0] == '/' || name[0] == '\\') && (name[1] == '/' || name[1] == '\\')) {
    return path.problem = "名称是网络路径", path;
  }
  if (name[0] == '/' || name[0] == '\\') return path.problem = "名称是绝对路径", path;
  // Refused under either rule set, because elementProblem objects to a colon only with Windows
  // rules.
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    return path.problem = "名称含盘符", path;
  }
  std::string_view rest(name);
  // Drops one separator only: "a/b//" leaves "a/b/", whose last element is empty and so refused.
  if (rest.back() == '/' || rest.back() == '\\') rest.remove_suffix(1);
  for (std::size_t at = 0;;) {
    const std::size_t cut = rest.find_first_of("/\\", at);
    path.parts.emplace_back(rest.substr(at, cut == std::string_view::npos ? std::string_view::npos : cut - at));
    if (const std::string problem = elementProblem(path.parts.back(), windowsRules); !problem.empty()) {
      return path.problem = problem, path;
    }
    if (cut == std::string_view::npos) break;
    at = cut + 1;
  }
  return path;
}

std::string foldCase(std::string name) {
  for (char& c : name) {
    // Bytes of multi-byte UTF-8 characters lie outside this range and stay unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

std::string besideName(const std::string& name, int k, bool folder) {
  const std::string mark = " (" + std::to_string(k) + ")";
  const std::size_t dot = name.rfind('.');
  // A leading dot starts no extension: ".profile" becomes ".profile (2)", while "a.tar.gz" becomes
  // "a.tar (2).gz".
  if (folder || dot == std::string::npos || dot == 0) return name + mark;
  return name.substr(0, dot) + mark + name.substr(dot);
}
