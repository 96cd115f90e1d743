// Arbitrary bytes as a Chromium-style bookmark file: decoding, counting and the HTML export
// must agree with one another and never crash, whatever the nesting.
#include <string>

#include "core/bookmark_json.h"
#include "core/browsers.h"
#include "harness.h"
#include "platform/platform.h"

namespace {

int64_t anchors(const std::string& html) {
  int64_t n = 0;
  for (auto at = html.find("<DT><A HREF="); at != std::string::npos; at = html.find("<DT><A HREF=", at + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  bookmarkRoots roots;
  std::string error;
  const bool decoded = decodeBookmarkFile(text, roots, error);
  if (!decoded && error.empty()) fuzz::fail("a failed decoding without a message");
  const int64_t count = decoded ? countBookmarkNodes(roots.BookmarkBar) + countBookmarkNodes(roots.Other) +
                                        countBookmarkNodes(roots.Synced)
                                  : 0;

  // The same bytes as a browser's file: counted and exported through the file system.
  const std::string file = fuzz::sandbox() + "/Bookmarks";
  fuzz::writeWhole(file, text);
  if (countJSONBookmarks(file) != count) fuzz::fail("the file's count differs from the decoded count");
  auto exported = exportBookmarks("Chrome", file);
  const bool written = !exported.html.empty();
  if (written != decoded) fuzz::fail("the export and the decoding disagree");
  if (written != exported.leftOut.empty()) {
    fuzz::fail("a store left out without a reason, or written and left out");
  }
  if (written) {
    // Every counted link is one anchor line: names and addresses are escaped.
    if (anchors(exported.html) != count || exported.links != count) fuzz::fail("the export's links differ from the count");
  }
  return 0;
}
