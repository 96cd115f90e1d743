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
  std::vector<bookmarkNode> Synced;       // roots.synced.children: from the user's phone
};

// False with a message when the text is not JSON or a read key holds another type.
bool decodeBookmarkFile(std::string_view text, bookmarkRoots& out, std::string& error);

int64_t countBookmarkNodes(const std::vector<bookmarkNode>& nodes);
void writeBookmarkNodes(std::string& builder, const std::vector<bookmarkNode>& nodes,
                        const std::string& indent);
std::string htmlEscape(std::string_view text);

// The links of the bookmark bar, the other bookmarks and the synced ones of the file at `path`;
// 0 when it cannot be read or decoded.
int64_t countJSONBookmarks(const std::string& path);

// The HTML lines of a file's three roots (indented as writeBookmarkNodes writes them) and the
// links each holds.
struct RootsHTML {
  std::string bar, other, synced;
  int64_t barLinks = 0, otherLinks = 0, syncedLinks = 0;
  int64_t links() const { return barLinks + otherLinks + syncedLinks; }
};

// The roots of the file at `path`, their lines written only when `withLines`. Fails as
// decodeBookmarkFile does, or with the read's error.
Result<RootsHTML> readBookmarkRoots(const std::string& path, const std::string& indent = "\t\t",
                                    bool withLines = true);
