// Browser detection, bookmark counting and the HTML export.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "core/app.h"
#include "core/bookmark_json.h"
#include "core/browsers.h"
#include "core/chromium_profiles.h"
#include "core/firefox_places.h"
#include "platform/platform.h"
#include "test_support.h"

using namespace std::string_literals;

namespace {

// A profile with LOCALAPPDATA, APPDATA and a private temporary folder.
struct Profile {
  TempDir dir;
  EnvVar local{"LOCALAPPDATA", dir.str("Local")};
  EnvVar roaming{"APPDATA", dir.str("Roaming")};
  EnvVar tmp{"TMPDIR", dir.str("tmp")};
  Profile() { fs::create_directories(dir.path() / "tmp"); }
  fs::path chrome() const { return dir.path() / "Local/Google/Chrome/User Data/Default/Bookmarks"; }
  fs::path profiles() const { return dir.path() / "Roaming/Mozilla/Firefox/Profiles"; }
  void firefoxProfile(const std::string& name, const std::string& fixture) {
    fs::create_directories(profiles() / name);
    for (auto& f : fs::directory_iterator(fixturePath(fixture))) {
      fs::copy_file(f.path(), profiles() / name / f.path().filename());
      // The fixtures are read-only; on Windows that would keep a test from removing its copy.
      fs::permissions(profiles() / name / f.path().filename(), fs::perms::owner_write, fs::perm_options::add);
    }
  }
  std::vector<std::string> tempLeft() const { return listTree(dir.path() / "tmp"); }
};

std::string urlNode(const std::string& name, const std::string& url) {
  return R"({"type":"url","name":")" + name + R"(","url":")" + url + R"("})";
}
std::string folder(const std::string& name, const std::string& children) {
  return R"({"type":"folder","name":")" + name + R"(","children":[)" + children + "]}";
}
std::string bookmarkFile(const std::string& bar, const std::string& other = "") {
  return R"({"checksum":"x","roots":{"bookmark_bar":{"children":[)" + bar +
         R"(],"type":"folder"},"other":{"children":[)" + other +
         R"(]},"synced":{"children":[)" + urlNode("s", "u") + R"(]}},"version":1})";
}

int64_t countText(const std::string& text) {
  Profile p;
  writeFile(p.chrome(), text);
  App app;
  return countJSONBookmarks(p.chrome().string());
}

const std::string kHead =
    "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
    "charset=UTF-8\">\n<TITLE>Chrome 书签</TITLE>\n<H1>Chrome 书签</H1>\n<DL><p>\n";

}  // namespace

TEST(CountJSONBookmarks, DecodesStrictly) {
  const std::pair<std::string, int64_t> cases[] = {
      {"", 0},
      {"not json", 0},
      {"[1,2]", 0},
      {"null", 0},
      {R"({"roots":{"synced":{"children":[)"s + urlNode("a", "b") + "]}}}", 0},
      {bookmarkFile(urlNode("a", "1") + "," + urlNode("b", "2") + "," +
                    folder("f", urlNode("c", "3") + R"(,{"type":"other","children":[)" +
                                    urlNode("x", "y") + "]}")),
       3},
      {bookmarkFile(R"({"type":"URL","url":"a"},{"type":"Folder","children":[)"s + urlNode("a", "b") +
                    "]}"),
       0},
      {bookmarkFile(urlNode("a", "1"), urlNode("b", "2") + "," + folder("g", urlNode("c", "3"))), 3},
      // JSON null leaves a field empty.
      {bookmarkFile(R"({"type":"url","name":null,"url":null,"children":null},null)"), 1},
      {R"({"roots":{"bookmark_bar":null,"other":{"children":null}}})", 0},
      // A read key of another JSON type fails the whole decode.
      {bookmarkFile(urlNode("a", "1") + R"(,{"type":"url","name":5})"), 0},
      {bookmarkFile(urlNode("a", "1") + R"(,{"type":"folder","children":{}})"), 0},
      {R"({"roots":[]})", 0},
      {R"({"roots":{"bookmark_bar":{"children":"x"}}})", 0},
      {bookmarkFile(urlNode("a", "1") + R"(,{"type":["url"]})"), 0},
      // Unread keys may hold anything.
      {bookmarkFile(R"({"type":"url","id":7,"meta_info":{"k":[1]},"date_added":"1"})"), 1},
  };
  for (const auto& [text, count] : cases) EXPECT_EQ(countText(text), count) << text;
}

TEST(CountJSONBookmarks, DeepNestingIsUndecodableNotACrash) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += R"({"type":"folder","children":[)";
  deep += urlNode("a", "b");
  for (int i = 0; i < 100000; ++i) deep += "]}";
  EXPECT_EQ(countText(bookmarkFile(deep)), 0);
  EXPECT_EQ(countText(std::string(100000, '[') + std::string(100000, ']')), 0);

  std::string nested = urlNode("a", "b");
  for (int i = 0; i < 200; ++i) nested = folder("f", nested);
  EXPECT_EQ(countText(bookmarkFile(nested)), 1);
}

TEST(GetBrowsers, NothingInstalledGivesSevenRowsInOrder) {
  Profile p;
  App app;
  auto list = app.GetBrowsers();
  const std::pair<const char*, std::string> rows[] = {
      {"Chrome", p.dir.str("Local/Google/Chrome/User Data/Default/Bookmarks")},
      {"Edge", p.dir.str("Local/Microsoft/Edge/User Data/Default/Bookmarks")},
      {"Firefox", p.dir.str("Roaming/Mozilla/Firefox/Profiles")},
      {"360安全浏览器", p.dir.str("Local/360Chrome/Chrome/User Data/Default/Bookmarks")},
      {"360安全浏览器(旧)", p.dir.str("Roaming/360se6/User Data/Default/Bookmarks")},
      {"搜狗浏览器", p.dir.str("Local/SogouExplorer/bookmarks.dat")},
      {"QQ浏览器", p.dir.str("Local/Tencent/QQBrowser/User Data/Default/Bookmarks")},
  };
  ASSERT_EQ(list.size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(list[i].Name, rows[i].first);
    EXPECT_EQ(list[i].BookmarkPath, rows[i].second);
    EXPECT_FALSE(list[i].Found);
    EXPECT_EQ(list[i].BookmarkCount, 0);
    EXPECT_TRUE(list[i].Selected);
  }
}

TEST(GetBrowsers, UnsetVariablesGiveRelativePaths) {
  if (plat::kXdgPlaces) GTEST_SKIP() << "a Linux desktop looks below the home folder (linux_places_test)";
  EnvVar local("LOCALAPPDATA", std::nullopt), roaming("APPDATA", std::nullopt);
  App app;
  auto list = app.GetBrowsers();
  EXPECT_EQ(list[0].BookmarkPath, nativePath("Google/Chrome/User Data/Default/Bookmarks"));
  EXPECT_EQ(list[2].BookmarkPath, nativePath("Mozilla/Firefox/Profiles"));
}

TEST(GetBrowsers, FindsAndCountsStores) {
  Profile p;
  fs::create_directories(p.chrome().parent_path());
  fs::copy_file(fixturePath("chromium-imported-20/Bookmarks"), p.chrome());
  writeFile(p.dir.path() / "Local/SogouExplorer/bookmarks.dat", "\x01\x02 binary");
  fs::create_directories(p.dir.path() / "Local/Microsoft/Edge/User Data/Default/Bookmarks");
  p.firefoxProfile("abc.default", "firefox-imported-20");

  App app;
  auto list = app.GetBrowsers();
  EXPECT_TRUE(list[0].Found);
  EXPECT_EQ(list[0].BookmarkCount, 20);
  EXPECT_TRUE(list[1].Found);  // a folder standing at the path
  EXPECT_EQ(list[1].BookmarkCount, 0);
  EXPECT_TRUE(list[2].Found);
  EXPECT_EQ(list[2].BookmarkCount, 20);
  EXPECT_TRUE(list[5].Found);
  EXPECT_EQ(list[5].BookmarkCount, 0);
  EXPECT_FALSE(list[6].Found);

  // A second call replaces the list and selects every browser again.
  EXPECT_TRUE(app.setSelected("browser", "Chrome", false));
  EXPECT_FALSE(app.snapshot().browsers[0].Selected);
  app.GetBrowsers();
  EXPECT_TRUE(app.snapshot().browsers[0].Selected);
  EXPECT_TRUE(p.tempLeft().empty());
}

TEST(Firefox, ReadsTheWalOfACrashedBrowserWithoutTouchingTheProfile) {
  Profile p;
  p.firefoxProfile("x.default", "firefox-default-unclean");
  auto before = listTree(p.profiles());
  App app;
  auto [count, found] = readFirefoxBookmarks();
  EXPECT_TRUE(found);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(listTree(p.profiles()), before);
  EXPECT_EQ(readFile(p.profiles() / "x.default/places.sqlite-wal"),
            readFile(fixturePath("firefox-default-unclean/places.sqlite-wal")));
  EXPECT_TRUE(p.tempLeft().empty());

  // The main file alone holds no bookmark yet.
  fs::remove(p.profiles() / "x.default/places.sqlite-wal");
  EXPECT_EQ(readFirefoxBookmarks(), std::make_pair(int64_t{0}, true));
}

TEST(Firefox, CountsWhileAnotherConnectionHoldsTheDatabaseLocked) {
  Profile p;
  p.firefoxProfile("x.default", "firefox-imported-20");
  std::string db = (p.profiles() / "x.default/places.sqlite").string();
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  App app;
  auto counted = countFirefoxSQLite(db);
  EXPECT_EQ(std::make_pair(counted.value, counted.error), std::make_pair(int64_t{20}, std::string()));
  sqlite3_close(holder);
}

TEST(Firefox, ChoosesTheFirstProfileHoldingADatabase) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> profiles;  // name, fixture ("" = broken db)
    std::vector<std::string> plainFiles;
    int64_t count;
    bool found;
  };
  const Case cases[] = {
      {"only the second holds one", {{"a", "-"}, {"b", "firefox-imported-20"}}, {}, 20, true},
      {"both hold one", {{"a", "firefox-default-unclean"}, {"b", "firefox-imported-20"}}, {}, 4, true},
      {"the first cannot be opened", {{"a", ""}, {"b", "firefox-imported-20"}}, {}, 0, true},
      {"plain files are passed over", {}, {"places.sqlite", "zz"}, 0, false},
      {"empty Profiles", {}, {}, 0, false},
  };
  for (const auto& c : cases) {
    Profile p;
    fs::create_directories(p.profiles());
    for (const auto& [name, fixture] : c.profiles) {
      if (fixture == "-") fs::create_directories(p.profiles() / name);
      else if (fixture.empty()) writeFile(p.profiles() / name / "places.sqlite", "not a database");
      else p.firefoxProfile(name, fixture);
    }
    for (const auto& f : c.plainFiles) fs::copy_file(fixturePath("firefox-imported-20/places.sqlite"), p.profiles() / f);
    App app;
    EXPECT_EQ(readFirefoxBookmarks(), std::make_pair(c.count, c.found)) << c.what;
    EXPECT_TRUE(p.tempLeft().empty()) << c.what;
  }
  Profile none;
  App app;
  EXPECT_EQ(readFirefoxBookmarks(), std::make_pair(int64_t{0}, false));
  EXPECT_NE(countFirefoxSQLite(none.dir.str("missing.sqlite")).error, "");
}

TEST(HtmlEscape, FourReplacementsAmpersandFirst) {
  EXPECT_EQ(htmlEscape(R"(a&b<c>d"e'f)"), "a&amp;b&lt;c&gt;d&quot;e'f");
  EXPECT_EQ(htmlEscape("&lt;"), "&amp;lt;");
  EXPECT_EQ(htmlEscape("中文"), "中文");
}

TEST(ExportBookmarks, EmptyRootsGiveTheFixedSkeleton) {
  Profile p;
  writeFile(p.chrome(), R"({"roots":{}})");
  auto [html, error] = exportBookmarksToHTML("Chrome", p.chrome().string());
  ASSERT_EQ(error, "");
  EXPECT_EQ(exportFileName("Chrome"), "Chrome_bookmarks.html");
  EXPECT_EQ(exportFileName("360安全浏览器(旧)"), "360安全浏览器(旧)_bookmarks.html");
  EXPECT_TRUE(p.tempLeft().empty()) << "the export is made in memory";
  EXPECT_EQ(html.size(), 262u);
  EXPECT_EQ(html, kHead +
                      "\t<DT><H3>书签栏</H3>\n\t<DL><p>\n\t</DL><p>\n"
                      "\t<DT><H3>其他书签</H3>\n\t<DL><p>\n\t</DL><p>\n</DL><p>\n");
}

TEST(ExportBookmarks, NestsEscapesAndSkipsOtherTypes) {
  Profile p;
  writeFile(p.chrome(),
            bookmarkFile(folder("F &lt;", urlNode("L1", "http://a/?x=1&y=\\\"2\\\"") + "," +
                                              folder("G", urlNode("", "u2")) +
                                              R"(,{"type":"sep","children":[)" + urlNode("no", "no") +
                                              "]}"),
                         urlNode("O", "u3")));
  auto [html, error] = exportBookmarksToHTML("Chrome", p.chrome().string());
  ASSERT_EQ(error, "");
  EXPECT_EQ(html, kHead +
                                "\t<DT><H3>书签栏</H3>\n\t<DL><p>\n"
                                "\t\t<DT><H3>F &amp;lt;</H3>\n"
                                "\t\t<DL><p>\n"
                                "\t\t\t<DT><A HREF=\"http://a/?x=1&amp;y=&quot;2&quot;\">L1</A>\n"
                                "\t\t\t<DT><H3>G</H3>\n"
                                "\t\t\t<DL><p>\n"
                                "\t\t\t\t<DT><A HREF=\"u2\"></A>\n"
                                "\t\t\t</DL><p>\n"
                                "\t\t</DL><p>\n"
                                "\t</DL><p>\n"
                                "\t<DT><H3>其他书签</H3>\n\t<DL><p>\n"
                                "\t\t<DT><A HREF=\"u3\">O</A>\n"
                                "\t</DL><p>\n</DL><p>\n");
}

// The export and the count read the file in one pass without building the node tree: they
// agree with the tree decoded from the same text, key order and repeated keys included.
TEST(ExportBookmarks, StreamedFormMatchesTheDecodedTree) {
  const std::string cases[] = {
      bookmarkFile(folder("F", urlNode("a", "1") + "," + folder("G", urlNode("b&", "2<"))),
                   urlNode("o", "3")),
      // The name and type after the children, as Chromium writes them.
      R"({"roots":{"bookmark_bar":{"children":[{"children":[)" + urlNode("late", "4") +
          R"(],"name":"named last","type":"folder"}]}}})",
      R"({"roots":{"other":{"children":[)" + urlNode("first other", "5") +
          R"(]},"bookmark_bar":{"children":[)" + urlNode("bar", "6") + "]}}}",
      R"({"roots":{"bookmark_bar":{"children":[)" + urlNode("dropped", "7") + R"(]}},"roots":{"other":{"children":[)" +
          urlNode("kept", "8") + "]}}}",
      bookmarkFile(R"({"type":"folder","name":"twice","children":[)" + urlNode("gone", "9") +
                   R"(],"children":[)" + urlNode("stays", "10") + "]}"),
      bookmarkFile(R"({"type":"url","name":"u","url":"11","children":[)" + urlNode("hidden", "12") + "]}"),
      bookmarkFile(R"({"type":"url","name":"u","url":"11","children":[{"type":5}]})"),
      R"({"roots":{"bookmark_bar":{"children":[)" + urlNode("a", "1") + R"(]},"other":[]}})",
  };
  TempDir dir;
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    writeFile(dir.path() / "Bookmarks", text);
    bookmarkRoots roots;
    std::string error;
    const bool decoded = decodeBookmarkFile(text, roots, error);
    std::string bar = "kept before", other;
    auto written = appendBookmarkRootsHTML(dir.str("Bookmarks"), bar, other);
    EXPECT_EQ(written.ok(), decoded);
    EXPECT_EQ(countJSONBookmarks(dir.str("Bookmarks")),
              decoded ? countBookmarkNodes(roots.BookmarkBar) + countBookmarkNodes(roots.Other) : 0);
    if (!decoded) {
      EXPECT_EQ(bar, "kept before");
      continue;
    }
    std::string barTree = "kept before", otherTree;
    writeBookmarkNodes(barTree, roots.BookmarkBar, "\t\t");
    writeBookmarkNodes(otherTree, roots.Other, "\t\t");
    EXPECT_EQ(bar, barTree);
    EXPECT_EQ(other, otherTree);
    EXPECT_EQ(written.value, countBookmarkNodes(roots.BookmarkBar) + countBookmarkNodes(roots.Other));
  }
}

TEST(ExportBookmarks, UnreadableOrUndecodableStoresGiveAnError) {
  Profile p;
  writeFile(p.dir.path() / "bookmarks.dat", "not json");
  for (auto source : {p.dir.str("bookmarks.dat"), p.dir.str("missing"), p.dir.str()}) {
    auto [html, error] = exportBookmarksToHTML("搜狗浏览器", source);
    EXPECT_EQ(html, "");
    EXPECT_NE(error, "");
  }
  EXPECT_TRUE(p.tempLeft().empty());
}

TEST(ExportBookmarks, FixtureLinkCountMatchesTheCount) {
  Profile p;
  auto [html, error] =
      exportBookmarksToHTML("Chrome", fixturePath("chromium-imported-20/Bookmarks").string());
  ASSERT_EQ(error, "");
  size_t links = 0;
  for (size_t at = 0; (at = html.find("<DT><A ", at)) != std::string::npos; ++at) ++links;
  EXPECT_EQ(links, 20u);
  EXPECT_NE(html.find("<A HREF=\"https://www.example.org/search?q=a&amp;b=c\">Tom &amp; Jerry</A>"),
            std::string::npos);
  EXPECT_NE(html.find("<DT><H3>深层文件夹 &quot;三级&quot;</H3>"), std::string::npos);
}

TEST(ExportBookmarks, FirefoxListsEveryProfileFlat) {
  Profile p;
  App app;
  auto exportText = [&] {
    auto [html, error] = exportBookmarksToHTML("Firefox", "ignored");
    EXPECT_EQ(error, "");
    return html;
  };
  std::string empty = exportText();
  EXPECT_EQ(empty.size(), 175u);
  EXPECT_TRUE(empty.ends_with("Firefox 书签</H1>\n<DL><p>\n</DL><p>\n")) << empty;

  p.firefoxProfile("b", "firefox-imported-20");
  p.firefoxProfile("a", "firefox-default-unclean");
  // An empty title shows the URL; place: rows are left out.
  std::string db = (p.profiles() / "b/places.sqlite").string();
  sqlite3* h = nullptr;
  sqlite3_open(db.c_str(), &h);
  sqlite3_exec(h,
               "INSERT INTO moz_places(id,url,guid) VALUES(9001,'place:sort=8','zzzzzzzzzzz1'),"
               "(9002,'https://x.test/?a=1&b=2','zzzzzzzzzzz2');"
               "INSERT INTO moz_bookmarks(type,fk,parent,title,guid) VALUES"
               "(1,9001,1,'smart','yyyyyyyyyyy1'),(1,9002,1,NULL,'yyyyyyyyyyy2');",
               nullptr, nullptr, nullptr);
  sqlite3_close(h);

  std::string html = exportText();
  size_t body = html.find("<DL><p>\n") + 8;
  std::string links = html.substr(body, html.size() - body - 9);
  size_t lines = std::count(links.begin(), links.end(), '\n');
  EXPECT_EQ(lines, 4u + 20u + 1u);
  EXPECT_EQ(links.find("place:"), std::string::npos);
  EXPECT_NE(links.find("\t<DT><A HREF=\"https://x.test/?a=1&amp;b=2\">https://x.test/?a=1&amp;b=2</A>\n"),
            std::string::npos);
  for (size_t at = 0; at < links.size(); at = links.find('\n', at) + 1) {
    EXPECT_EQ(links.compare(at, 10, "\t<DT><A HR"), 0) << links.substr(at, 40);
  }
  // Profile a, in name order, comes first.
  EXPECT_LT(links.rfind("mozilla.org"), links.find("example.com"));
  EXPECT_NE(links.find(">https://www.example.com/empty-title</A>"), std::string::npos);
}

namespace {

// The export of a store at `path` alone: what a single profile gives.
std::string exportOf(const std::string& name, const fs::path& path) {
  auto [html, error] = exportBookmarksToHTML(name, path.string());
  EXPECT_EQ(error, "") << path;
  return html;
}

fs::path chromeUserData(const Profile& p) { return p.chrome().parent_path().parent_path(); }

void copyProfilesFixture(const fs::path& userData) {
  fs::create_directories(userData.parent_path());
  fs::copy(fixturePath("chromium-profiles"), userData, fs::copy_options::recursive);
  for (auto& f : fs::recursive_directory_iterator(userData)) {
    fs::permissions(f.path(), fs::perms::owner_write, fs::perm_options::add);
  }
}

}  // namespace

TEST(ChromiumProfiles, CountsEveryProfileAndExportsTheOthersAsNamedFolders) {
  Profile p;
  copyProfilesFixture(chromeUserData(p));
  App app;
  auto chrome = app.GetBrowsers()[0];
  EXPECT_TRUE(chrome.Found);
  EXPECT_EQ(chrome.BookmarkCount, 3 + 2);
  EXPECT_EQ(chrome.BookmarkPath, p.dir.str("Local/Google/Chrome/User Data/Default/Bookmarks"))
      << "the default store stays the one shown";

  const std::string html = exportOf("Chrome", p.chrome());
  // The default profile exactly as it is exported alone (a copy without the others), then "工作".
  const fs::path lone = p.dir.path() / "lone/Default/Bookmarks";
  fs::create_directories(lone.parent_path());
  fs::copy_file(p.chrome(), lone);
  std::string alone = exportOf("Chrome", lone);
  const std::string end = "</DL><p>\n";
  ASSERT_TRUE(alone.ends_with(end));
  alone.resize(alone.size() - end.size());
  EXPECT_EQ(html, alone +
                      "\t<DT><H3>工作</H3>\n\t<DL><p>\n"
                      "\t\t<DT><H3>书签栏</H3>\n\t\t<DL><p>\n"
                      "\t\t\t<DT><A HREF=\"https://mail.example.cn/\">公司邮箱</A>\n"
                      "\t\t\t<DT><A HREF=\"https://wiki.example.cn/team?id=7\">团队 Wiki &lt;内部&gt;</A>\n"
                      "\t\t</DL><p>\n"
                      "\t\t<DT><H3>其他书签</H3>\n\t\t<DL><p>\n\t\t</DL><p>\n"
                      "\t</DL><p>\n" + end);
  EXPECT_NE(alone.find("\t\t<DT><H3>个人</H3>\n\t\t<DL><p>\n\t\t\t<DT><A HREF=\"https://bank.example.cn/\">银行</A>"),
            std::string::npos);
  EXPECT_TRUE(p.tempLeft().empty());
}

TEST(ChromiumProfiles, ABrowserWithOnlyAnotherProfileIsFound) {
  Profile p;
  copyProfilesFixture(chromeUserData(p));
  fs::remove_all(chromeUserData(p) / "Default");
  App app;
  auto chrome = app.GetBrowsers()[0];
  EXPECT_TRUE(chrome.Found);
  EXPECT_EQ(chrome.BookmarkCount, 2);
  const std::string html = exportOf("Chrome", p.chrome());
  EXPECT_NE(html.find("<H1>Chrome 书签</H1>\n<DL><p>\n\t<DT><H3>工作</H3>\n\t<DL><p>\n"
                      "\t\t<DT><H3>书签栏</H3>\n"),
            std::string::npos)
      << "no default roots before the profile's folder: " << html.substr(0, 400);
  EXPECT_EQ(std::count(html.begin(), html.end(), '\n'), 17) << html;

  // A profile that cannot be decoded fails the export instead of going missing from it.
  writeFile(chromeUserData(p) / "Profile 1/Bookmarks", "{broken");
  auto [none, error] = exportBookmarksToHTML("Chrome", p.chrome().string());
  EXPECT_EQ(none, "");
  EXPECT_TRUE(error.starts_with("Profile 1: ")) << error;
}

TEST(ChromiumProfiles, FoldersComeFromTheirNamesAndLocalState) {
  const std::string one = bookmarkFile(urlNode("a", "1"));
  struct Case {
    const char* what;
    std::string localState;
    std::vector<std::string> withBookmarks;     // folders holding a Bookmarks file
    std::vector<std::string> expected;          // "folder=name" in order
  };
  const std::string cache =
      R"({"profile":{"info_cache":{"Work":{"name":"办公 & 家"},"Profile 3":{"name":""},)"
      R"("../outside":{"name":"x"},"Profile 2":{"name":"二"},"Missing":{"name":"m"}}}})";
  const Case cases[] = {
      {"numbered folders in their numbers' order, without Local State", "",
       {"Profile 10", "Profile 2", "Profile 1"},
       {"Profile 1=Profile 1", "Profile 2=Profile 2", "Profile 10=Profile 10"}},
      {"only numbered and named folders count", "",
       {"Guest Profile", "System Profile", "Profile x", "Profile 1a", "Work", "Profile 1"},
       {"Profile 1=Profile 1"}},
      {"Local State names folders and profiles", cache,
       {"Work", "Profile 2", "Profile 3", "Other"},
       {"Profile 2=二", "Profile 3=Profile 3", "Work=办公 & 家"}},
      {"undecodable Local State", "{\"profile\":", {"Profile 1", "Work"}, {"Profile 1=Profile 1"}},
      {"Local State of other types", R"({"profile":{"info_cache":[{"name":"x"}]}})",
       {"Profile 4"}, {"Profile 4=Profile 4"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path userData = dir.path() / "User Data";
    writeFile(userData / "Default/Bookmarks", one);
    if (!c.localState.empty()) writeFile(userData / "Local State", c.localState);
    for (const auto& folder : c.withBookmarks) writeFile(userData / folder / "Bookmarks", one);
    fs::create_directories(userData / "Profile 9");  // no Bookmarks file
    writeFile(dir.path() / "outside/Bookmarks", one);
    std::vector<std::string> got;
    for (const auto& profile : furtherProfiles((userData / "Default/Bookmarks").string())) {
      got.push_back(profile.folder + "=" + profile.name);
      EXPECT_EQ(profile.bookmarks, (userData / profile.folder / "Bookmarks").string());
    }
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(ChromiumProfiles, OnlyUserDataBrowsersHaveProfiles) {
  Profile p;
  // Sogou's store is a single file: folders beside it are not its profiles.
  const fs::path sogou = p.dir.path() / "Local/SogouExplorer/bookmarks.dat";
  writeFile(sogou, bookmarkFile(urlNode("a", "1")));
  writeFile(p.dir.path() / "Local/Profile 1/Bookmarks", bookmarkFile(urlNode("b", "2")));
  App app;
  EXPECT_EQ(app.GetBrowsers()[5].BookmarkCount, 1);
  EXPECT_EQ(exportOf("搜狗浏览器", sogou).find("<H3>Profile 1</H3>"), std::string::npos);
}
