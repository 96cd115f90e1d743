// The seven browsers: where their bookmark stores live, and the export of one as a bookmark HTML document.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/records.h"
#include "core/result.h"

// The seven browsers' names in their fixed order.
const std::vector<std::string>& browserNames();

// The seven browsers in their fixed order, each found or not, with its bookmark count (over
// every profile of a Chromium-style browser).
std::vector<BrowserInfo> detectBrowsers();

// The links Firefox's export holds over all profiles, and whether it has a profile at all.
std::pair<int64_t, bool> readFirefoxBookmarks();

// One browser's bookmarks as the archive gets them.
struct BookmarkExport {
  std::string html;                  // "" when no profile could be read (or none was asked for)
  int64_t links = 0;                 // the links `html` holds: the count the page shows
  std::vector<LeftOutItem> leftOut;  // each profile that could not be read, and why
  std::vector<std::string> stores;   // the files of the profiles it holds
};

// The browser's bookmarks as a Netscape bookmark HTML document: the profile in use (the store
// at `bookmarkPath` for a Chromium-style browser) at the top, then each further profile as a
// folder named by its display name. A profile that cannot be read is left out by itself. The
// document is never written to a temporary file: no copy of the user's bookmarks lands in a
// shared folder. Without `withHtml` only the links are counted.
BookmarkExport exportBookmarks(const std::string& name, const std::string& bookmarkPath,
                               bool withHtml = true);

// The name the export goes by: "<name>_bookmarks.html", cleaned for a file name.
std::string exportFileName(const std::string& name);
