// The seven browsers: where their bookmark stores live, and the export of one as a bookmark HTML document.
#include "core/browsers.h"

#include <tuple>
#include <utility>

#include "core/bookmark_json.h"
#include "core/chromium_profiles.h"
#include "core/file_names.h"
#include "core/firefox_places.h"
#include "core/linux_places.h"
#include "platform/platform.h"

namespace {

const std::string kFirefox = "Firefox";

// Where a browser other than Firefox keeps its bookmarks on Windows, and on a Linux desktop.
struct Store {
  const char* name;
  const char* variable;                 // LOCALAPPDATA or APPDATA
  std::vector<const char*> parts;       // below the variable's folder
  const char* linuxFolder;              // below $XDG_CONFIG_HOME; nullptr: Windows only
  bool userData;                        // parts name a "User Data" folder with profiles
};

const std::vector<Store>& stores() {
  static const std::vector<Store> list = {
      {"Chrome", "LOCALAPPDATA", {"Google", "Chrome", "User Data"}, "google-chrome", true},
      {"Edge", "LOCALAPPDATA", {"Microsoft", "Edge", "User Data"}, "microsoft-edge", true},
      {"360安全浏览器", "LOCALAPPDATA", {"360Chrome", "Chrome", "User Data"}, nullptr, true},
      {"360安全浏览器(旧)", "APPDATA", {"360se6", "User Data"}, nullptr, true},
      {"搜狗浏览器", "LOCALAPPDATA", {"SogouExplorer", "bookmarks.dat"}, nullptr, false},
      {"QQ浏览器", "LOCALAPPDATA", {"Tencent", "QQBrowser", "User Data"}, nullptr, true},
  };
  return list;
}

const Store* findStore(const std::string& name) {
  for (const auto& s : stores()) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// The store's bookmark file (the default profile's for a "User Data" folder); "" on a Linux
// desktop without the variable for a browser that exists on Windows only.
std::string storePath(const Store& store) {
  const std::string base = plat::getEnv(store.variable);
  std::string path;
  if (base.empty() && plat::kXdgPlaces) {
    if (!store.linuxFolder) return "";
    const std::string config = xdgConfigHome();
    if (config.empty()) return "";
    path = plat::joinPath({config, store.linuxFolder});
  } else {
    path = base;
    for (const char* part : store.parts) path = plat::joinPath({path, part});
  }
  return store.userData ? plat::joinPath({path, "Default", "Bookmarks"}) : path;
}

// A Chromium-style browser: found by its default store or any further profile; counted over all.
void detectStore(const Store& store, BrowserInfo& info) {
  info.BookmarkPath = storePath(store);
  if (info.BookmarkPath.empty()) return;
  if (plat::statPath(info.BookmarkPath).ok) {
    info.Found = true;
    info.BookmarkCount = countJSONBookmarks(info.BookmarkPath);
  }
  if (!store.userData) return;
  for (const auto& profile : furtherProfiles(info.BookmarkPath)) {
    info.Found = true;
    info.BookmarkCount += countJSONBookmarks(profile.bookmarks);
  }
}

// A bookmark file's two roots as "书签栏" and "其他书签" folders at `indent`.
Result<bool> writeRoots(std::string& html, const std::string& path, const std::string& indent) {
  const std::size_t mark = html.size();
  html += indent + "<DT><H3>书签栏</H3>\n" + indent + "<DL><p>\n";
  std::string other;
  auto written = appendBookmarkRootsHTML(path, html, other, indent + "\t");
  if (!written.ok()) {
    html.resize(mark);
    return Result<bool>::failure(written.error);
  }
  html += indent + "</DL><p>\n" + indent + "<DT><H3>其他书签</H3>\n" + indent + "<DL><p>\n";
  html += other;
  html += indent + "</DL><p>\n";
  return {true, ""};
}

}  // namespace

const std::vector<std::string>& browserNames() {
  static const std::vector<std::string> names = {
      "Chrome", "Edge", kFirefox, "360安全浏览器", "360安全浏览器(旧)", "搜狗浏览器", "QQ浏览器"};
  return names;
}

std::vector<BrowserInfo> detectBrowsers() {
  std::vector<BrowserInfo> list;
  for (const auto& name : browserNames()) {
    BrowserInfo b;
    b.Name = name;
    if (name == kFirefox) {
      b.BookmarkPath = firefoxProfiles();
      std::tie(b.BookmarkCount, b.Found) = readFirefoxBookmarks();
    } else {
      detectStore(*findStore(name), b);
    }
    list.push_back(std::move(b));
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
    const Store* store = findStore(name);
    std::vector<ChromiumProfile> further;
    if (store && store->userData) further = furtherProfiles(bookmarkPath);
    // Without a default store the further profiles stand alone.
    if (further.empty() || !plat::statPath(bookmarkPath).notFound) {
      auto roots = writeRoots(html, bookmarkPath, "\t");
      if (!roots.ok()) return Failure::failure(roots.error);
    }
    for (const auto& profile : further) {
      html += "\t<DT><H3>" + htmlEscape(profile.name) + "</H3>\n\t<DL><p>\n";
      auto roots = writeRoots(html, profile.bookmarks, "\t\t");
      if (!roots.ok()) return Failure::failure(profile.folder + ": " + roots.error);
      html += "\t</DL><p>\n";
    }
  }
  html += "</DL><p>\n";
  return {std::move(html), ""};
}

std::string exportFileName(const std::string& name) { return sanitize(name) + "_bookmarks.html"; }
