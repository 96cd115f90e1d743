// Where the carried page lives, which file answers which request, and with which type.
#include "page/page_address.h"

#include <string>
#include <utility>

namespace {

// Decides whether a document belongs to the carried page, which carried file answers a request and
// which MIME type goes with it. findPageFile first picks the page's root from the table, then
// builds the one table path an asset request can mean and looks for an exact match. Results point
// into the caller's table, so that table must outlive them.
bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// "frontend/dist/index.html" -> "frontend/dist/"; "index.html" -> "".
std::string_view folderOf(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

bool isIndex(std::string_view path) { return path == "index.html" || endsWith(path, "/index.html"); }

}  // namespace

bool isPageUri(std::string_view uri) {
  // The prefix ends with the path's slash, so "vostrelan://app.other/" or
  // "vostrelan://app:1/" are other origins.
  return uri.substr(0, kPageHome.size()) == kPageHome;
}

const PageFile* findPageFile(std::span<const PageFile> files, std::string_view path) {
  const PageFile* index = nullptr;
  for (const auto& file : files) {
    // The strict comparison keeps the first of equally short paths; "frontend/dist/index.html"
    // wins over "frontend/dist/docs/index.html" in either order.
    if (isIndex(file.path) && (!index || file.path.size() < index->path.size())) index = &file;
  }
  if (!index) return nullptr;
  if (path.empty() || path == "/" || endsWith(path, "/index.html")) return index;

  constexpr std::string_view kAssets = "/assets/";
  if (path.substr(0, kAssets.size()) != kAssets) return nullptr;
  std::string_view name = path.substr(kAssets.size());
  // A further slash is refused, so "/assets/a/b.js" finds nothing even when such a file is
  // carried.
  if (name.empty() || name.find('/') != std::string_view::npos) return nullptr;
  // With the root "frontend/dist/", "/assets/index-1a2b.js" becomes
  // "frontend/dist/assets/index-1a2b.js".
  std::string wanted = std::string(folderOf(index->path)) + "assets/" + std::string(name);
  for (const auto& file : files) {
    if (file.path == wanted) return &file;
  }
  return nullptr;
}

std::string_view pageFileMime(const PageFile& file) {
  if (!file.mime.empty()) return file.mime;
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},  {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},    {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},   {".ico", "image/x-icon"},   {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
  };
  for (const auto& [ext, mime] : kTypes) {
    if (endsWith(file.path, ext)) return mime;
  }
  return "application/octet-stream";
}
