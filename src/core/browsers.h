// The seven browsers: where their bookmark stores live, and the export of one as a bookmark HTML document.
#pragma once

#include <string>
#include <vector>

#include "core/records.h"
#include "core/result.h"

// The seven browsers' names in their fixed order.
const std::vector<std::string>& browserNames();

// The seven browsers in their fixed order, each found or not, with its bookmark count (over
// every profile of a Chromium-style browser).
std::vector<BrowserInfo> detectBrowsers();

// The browser's bookmarks as a Netscape bookmark HTML document: the store at `bookmarkPath`,
// then for a Chromium-style browser each further profile as a folder of its own. It is never
// written to a temporary file: no copy of the user's bookmarks lands in a shared folder.
Result<std::string> exportBookmarksToHTML(const std::string& name, const std::string& bookmarkPath);

// The name the export goes by: "<name>_bookmarks.html", cleaned for a file name.
std::string exportFileName(const std::string& name);
