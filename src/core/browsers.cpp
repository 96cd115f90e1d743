// The seven browsers: where their bookmark stores live, and the export of one as a bookmark HTML document.
#include "core/browsers.h"

#include <tuple>
#include <utility>

#include "core/bookmark_json.h"
#include "core/file_names.h"
#include "core/firefox_places.h"
#include "platform/platform.h"

namespace {

const std::string kFirefox = "Firefox";

}  // namespace

std::vector<BrowserInfo> detectBrowsers() {
  const std::string local = plat::getEnv("LOCALAPPDATA");
  const std::string roaming = plat::getEnv("APPDATA");
  std::vector<BrowserInfo> list = {
      {"Chrome", plat::joinPath({local, "Google", "Chrome", "User Data", "Default", "Bookmarks"})},
      {"Edge", plat::joinPath({local, "Microsoft", "Edge", "User Data", "Default", "Bookmarks"})},
      {kFirefox, firefoxProfiles()},
      {"360安全浏览器",
       plat::joinPath({local, "360Chrome", "Chrome", "User Data", "Default", "Bookmarks"})},
      {"360安全浏览器(旧)", plat::joinPath({roaming, "360se6", "User Data", "Default", "Bookmarks"})},
      {"搜狗浏览器", plat::joinPath({local, "SogouExplorer", "bookmarks.dat"})},
      {"QQ浏览器",
       plat::joinPath({local, "Tencent", "QQBrowser", "User Data", "Default", "Bookmarks"})},
  };
  for (auto& b : list) {
    if (b.Name == kFirefox) {
      std::tie(b.BookmarkCount, b.Found) = readFirefoxBookmarks();
    } else if (plat::statPath(b.BookmarkPath).ok) {
      b.Found = true;
      b.BookmarkCount = countJSONBookmarks(b.BookmarkPath);
    }
  }
  return list;
}

Result<std::string> exportBookmarksToHTML(const std::string& name, const std::string& bookmarkPath) {
  using Failure = Result<std::string>;
  std::string html =
      "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" "
      "CONTENT=\"text/html; charset=UTF-8\">\n<TITLE>";
  html += name + " 书签</TITLE>\n<H1>" + name + " 书签</H1>\n<DL><p>\n";
  if (name == kFirefox) {
    auto links = writeFirefoxLinks(html);
    if (!links.ok()) return Failure::failure(links.error);
  } else {
    html += "\t<DT><H3>书签栏</H3>\n\t<DL><p>\n";
    std::string other;
    auto written = appendBookmarkRootsHTML(bookmarkPath, html, other);
    if (!written.ok()) return Failure::failure(written.error);
    html += "\t</DL><p>\n\t<DT><H3>其他书签</H3>\n\t<DL><p>\n";
    html += other;
    html += "\t</DL><p>\n";
  }
  html += "</DL><p>\n";
  return {std::move(html), ""};
}

std::string exportFileName(const std::string& name) { return sanitize(name) + "_bookmarks.html"; }
