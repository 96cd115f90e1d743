// The seven browsers: where their bookmark stores live, and the export of one to a bookmark HTML file.
#pragma once

#include <string>
#include <vector>

#include "core/records.h"
#include "core/result.h"

// The seven browsers in their fixed order, each found or not, with its bookmark count.
std::vector<BrowserInfo> detectBrowsers();

// Writes the browser's bookmarks as a Netscape bookmark HTML file into a private
// temporary folder of its own; the file's path.
Result<std::string> exportBookmarksToHTML(const std::string& name, const std::string& bookmarkPath);
