// Bookmark files of the Chromium-style browsers: strict decoding, counting and their HTML form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

struct bookmarkNode {
  std::string Type;
  std::string Name;
  std::string URL;
  std::vector<bookmarkNode> Children;
};

struct bookmarkRoots {
  std::vector<bookmarkNode> BookmarkBar;  // roots.bookmark_bar.children
  std::vector<bookmarkNode> Other;        // roots.other.children
};

// False with a message when the text is not JSON or a read key holds another type.
bool decodeBookmarkFile(std::string_view text, bookmarkRoots& out, std::string& error);

int64_t countBookmarkNodes(const std::vector<bookmarkNode>& nodes);
void writeBookmarkNodes(std::string& builder, const std::vector<bookmarkNode>& nodes,
                        const std::string& indent);
std::string htmlEscape(std::string_view text);

// The links of the bookmark bar and the other bookmarks of the file at `path`; 0 when it
// cannot be read or decoded.
int64_t countJSONBookmarks(const std::string& path);

// Appends the HTML lines of the bookmark bar's and the other bookmarks' nodes (indented by
// `indent`, as writeBookmarkNodes writes them) to `bar` and `other`; the number of links.
// Fails as decodeBookmarkFile does, leaving the texts as they were.
Result<int64_t> appendBookmarkRootsHTML(const std::string& path, std::string& bar, std::string& other,
                                        const std::string& indent = "\t\t");
