// How many of an archive's bookmarks a browser no longer has.
#include "core/bookmark_compare.h"

#include <unordered_set>

namespace {

// Every HREF="..." of the document, as written: both sides come from one exporter, which
// escapes an address the same way each time.
template <typename Visit>
void eachAddress(std::string_view html, Visit visit) {
  constexpr std::string_view kOpen = "HREF=\"";
  for (std::size_t at = html.find(kOpen); at != std::string_view::npos; at = html.find(kOpen, at)) {
    at += kOpen.size();
    // The exporter writes a quote inside an address or title as &quot;, so the next plain quote
    // ends the address, and no title can look like a link.
    const std::size_t end = html.find('"', at);
    if (end == std::string_view::npos) return;
    visit(html.substr(at, end - at));
    at = end;
  }
}

}  // namespace

// The addresses of `current` go into a set and each archived link is looked up there: archived a,
// a, b against current b gives 2, as the repeated a counts twice.
int64_t missingBookmarks(std::string_view archived, std::string_view current) {
  // Holds views into `current`, not copies, so that text must outlive the set.
  std::unordered_set<std::string_view> present;
  eachAddress(current, [&](std::string_view address) { present.insert(address); });
  int64_t missing = 0;
  eachAddress(archived, [&](std::string_view address) { missing += present.count(address) ? 0 : 1; });
  return missing;
}

Result<std::string> archivedBookmarkFile(const std::string& archive, const ArchiveDirectory& dir,
                                         const std::string& top, uint64_t limit) {
  for (const auto& e : dir.entries) {
    if (e.isFolder() || topName(e.name) != top || !e.name.ends_with(".html")) continue;
    // Tested on the size the directory entry states, before the archive is opened; exactly `limit`
    // bytes still pass.
    if (e.size > limit) return Result<std::string>::failure("书签文件过大");
    ArchiveFile file;
    std::string error;
    if (!file.open(archive, error)) return Result<std::string>::failure(error);
    uint64_t start = 0;
    if (!locateEntryData(file, e, dir.offset, start, error)) return Result<std::string>::failure(error);
    std::string content;
    const bool read = readEntryContent(file, e, start, dir.offset, [&](const char* data, std::size_t size) {
      content.append(data, size);
      return true;
    }, error);
    // A matching entry that cannot be read ends the search; later .html files of `top` are not
    // tried.
    if (!read) return Result<std::string>::failure(error.empty() ? "无法读取书签文件" : error);
    return {std::move(content), ""};
  }
  return Result<std::string>::failure("备份中没有书签文件");
}
