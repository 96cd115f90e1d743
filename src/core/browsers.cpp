// The seven browsers: where their bookmark stores live, and the export of one as a bookmark HTML document.
#include "core/browsers.h"

#include <algorithm>
#include <functional>
#include <tuple>
#include <utility>

#include "core/bookmark_json.h"
#include "core/chromium_profiles.h"
#include "core/file_names.h"
#include "core/firefox_places.h"
#include "core/firefox_profiles.h"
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

// One profile's bookmarks: its document body at an indentation, and the links in it.
struct ProfileBody {
  std::string html;
  int64_t links = 0;
};

// A store the export reads: one profile of a browser.
struct StoreProfile {
  std::string name;   // display name
  std::string store;  // the file read, as the left-out list names it
  std::function<Result<ProfileBody>(const std::string& indent, bool withLines)> read;
};

const char* const kEncrypted = "书签文件已加密，无法读取";

// A bookmark file's three roots as "书签栏", "其他书签" and, when it holds links, "移动设备书签"
// folders at `indent`.
Result<ProfileBody> jsonBody(const std::string& path, const std::string& encrypted,
                             const std::string& indent, bool withLines) {
  auto roots = readBookmarkRoots(path, indent + "\t", withLines);
  if (!roots.ok()) {
    // The browser keeps only an encrypted copy that no other program can read.
    if (!encrypted.empty() && plat::statPath(encrypted).ok) return Result<ProfileBody>::failure(kEncrypted);
    return Result<ProfileBody>::failure(roots.error);
  }
  ProfileBody body{"", roots.value.links()};
  if (!withLines) return {std::move(body), ""};
  auto folder = [&](const char* title, const std::string& lines) {
    body.html += indent + "<DT><H3>" + title + "</H3>\n" + indent + "<DL><p>\n" + lines + indent +
                 "</DL><p>\n";
  };
  folder("书签栏", roots.value.bar);
  folder("其他书签", roots.value.other);
  if (roots.value.syncedLinks > 0) folder("移动设备书签", roots.value.synced);
  return {std::move(body), ""};
}

std::vector<StoreProfile> storeProfiles(const Store* store, const std::string& name,
                                        const std::string& bookmarkPath) {
  std::vector<StoreProfile> list;
  if (name == kFirefox) {
    for (auto& profile : firefoxProfileList()) {
      std::string places = profile.places;
      list.push_back({profile.name, places, [places](const std::string& indent, bool withLines) {
                        auto tree = readFirefoxTree(places, indent, withLines);
                        return Result<ProfileBody>{{std::move(tree.value.html), tree.value.links}, tree.error};
                      }});
    }
  } else if (store && store->userData) {
    for (auto& profile : chromiumProfiles(bookmarkPath)) {
      std::string encrypted = encryptedBookmarks(profile);
      list.push_back({profile.name, profile.bookmarks,
                      [path = profile.bookmarks, encrypted](const std::string& indent, bool withLines) {
                        return jsonBody(path, encrypted, indent, withLines);
                      }});
    }
  } else if (plat::statPath(bookmarkPath).ok) {
    list.push_back({name, bookmarkPath, [bookmarkPath](const std::string& indent, bool withLines) {
                      return jsonBody(bookmarkPath, "", indent, withLines);
                    }});
  }
  return list;
}

// Equal display names get " (2)", " (3)", ... so that no two profile folders look the same,
// skipping names that another profile has by itself.
std::vector<std::string> distinctNames(const std::vector<StoreProfile>& profiles) {
  std::vector<std::string> names;
  auto taken = [&](const std::string& name, std::size_t self) {
    if (std::find(names.begin(), names.end(), name) != names.end()) return true;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
      if (i != self && profiles[i].name == name) return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    std::string name = profiles[i].name;
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      for (int k = 2; taken(name = profiles[i].name + " (" + std::to_string(k) + ")", i); ++k) {
      }
    }
    names.push_back(std::move(name));
  }
  return names;
}

// A Chromium-style browser: found by any profile, or whatever stands at its default store's path.
void detectStore(const Store& store, BrowserInfo& info) {
  info.BookmarkPath = storePath(store);
  if (info.BookmarkPath.empty()) return;
  const auto profiles = storeProfiles(&store, store.name, info.BookmarkPath);
  info.Found = !profiles.empty();
  if (info.Found) info.BookmarkCount = exportBookmarks(store.name, info.BookmarkPath, false).links;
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

std::pair<int64_t, bool> readFirefoxBookmarks() {
  if (firefoxProfileList().empty()) return {0, false};
  return {exportBookmarks(kFirefox, "", false).links, true};
}

BookmarkExport exportBookmarks(const std::string& name, const std::string& bookmarkPath, bool withHtml) {
  BookmarkExport out;
  const auto profiles = storeProfiles(findStore(name), name, bookmarkPath);
  const auto names = distinctNames(profiles);
  std::string body;
  bool read = false;
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    // The profile in use stands at the top; the others, and all when it cannot be read, as folders.
    const bool top = i == 0;
    auto got = profiles[i].read(top ? "\t" : "\t\t", withHtml);
    if (!got.ok()) {
      out.leftOut.push_back({profiles[i].store, "无法读取书签: " + names[i] + ": " + got.error});
      continue;
    }
    read = true;
    out.links += got.value.links;
    out.stores.push_back(profiles[i].store);
    if (top) body += got.value.html;
    else if (withHtml) body += "\t<DT><H3>" + htmlEscape(names[i]) + "</H3>\n\t<DL><p>\n" + got.value.html + "\t</DL><p>\n";
  }
  if (!withHtml || (!read && !out.leftOut.empty())) return out;
  out.html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" "
             "CONTENT=\"text/html; charset=UTF-8\">\n<TITLE>" +
             name + " 书签</TITLE>\n<H1>" + name + " 书签</H1>\n<DL><p>\n" + body + "</DL><p>\n";
  return out;
}

std::string exportFileName(const std::string& name) { return sanitize(name) + "_bookmarks.html"; }
