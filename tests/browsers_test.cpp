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
  // Has to stay the first member: the initializers of the variables below call dir.str(), and
  // members are set up in the order of their declaration.
  TempDir dir;
  EnvVar local{"LOCALAPPDATA", dir.str("Local")};
  EnvVar roaming{"APPDATA", dir.str("Roaming")};
  // Gives temporary files a place of their own, so tempLeft() can tell whether the code under test
  // cleaned up after itself.
  EnvVar tmp{"TMPDIR", dir.str("tmp")};
  Profile() { fs::create_directories(dir.path() / "tmp"); }
  fs::path chrome() const { return dir.path() / "Local/Google/Chrome/User Data/Default/Bookmarks"; }
  fs::path profiles() const { return dir.path() / "Roaming/Mozilla/Firefox/Profiles"; }
  // Copies the fixture instead of reading it in place, since several tests add rows, delete files
  // or lock the database. Calling it twice with different names gives two profiles side by side.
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

// Pastes both texts into the JSON without escaping them. A quote in a name or address must
// therefore be passed with its backslash, as one of the export tests does.
std::string urlNode(const std::string& name, const std::string& url) {
  return R"({"type":"url","name":")" + name + R"(","url":")" + url + R"("})";
}
// children is a list of nodes already joined by commas, or empty for a folder without content.
std::string folder(const std::string& name, const std::string& children) {
  return R"({"type":"folder","name":")" + name + R"(","children":[)" + children + "]}";
}
// Adds a root the reader does not know, with one link in it, to every file. That link must never
// be counted: a file with a single link in the bar gives 1, not 2.
std::string bookmarkFile(const std::string& bar, const std::string& other = "",
                         const std::string& synced = "") {
  return R"({"checksum":"x","roots":{"bookmark_bar":{"children":[)" + bar +
         R"(],"type":"folder"},"other":{"children":[)" + other + R"(]},"synced":{"children":[)" +
         synced + R"(]},"unknown_root":{"children":[)" + urlNode("u", "u") + R"(]}},"version":1})";
}

// Steps over each hit by its whole length, so hits do not overlap. The part must not be empty, or
// the position would never advance.
std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

// The export of a store with what it left out.
BookmarkExport exportOf(const std::string& name, const fs::path& path) {
  return exportBookmarks(name, path.string());
}

int64_t countText(const std::string& text) {
  Profile p;
  writeFile(p.chrome(), text);
  App app;
  return countJSONBookmarks(p.chrome().string());
}

// What every Chrome export begins with, up to the opening of the outermost list. Tests append the
// expected folders and the closing line to it.
const std::string kHead =
    "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
    "charset=UTF-8\">\n<TITLE>Chrome 书签</TITLE>\n<H1>Chrome 书签</H1>\n<DL><p>\n";

}  // namespace

TEST(CountJSONBookmarks, DecodesStrictly) {
  // Types are compared with their case, so "URL" and "Folder" count for nothing, and a node of an
  // unknown type is skipped along with its children. One field of the wrong JSON type gives 0 for
  // the whole file, even with a good link before it. A null is different: it leaves the field
  // empty, and the node still counts.
  const std::pair<std::string, int64_t> cases[] = {
      {"", 0},
      {"not json", 0},
      {"[1,2]", 0},
      {"null", 0},
      // The synced root (bookmarks from the user's phone) counts; roots it does not know do not.
      {R"({"roots":{"synced":{"children":[)"s + urlNode("a", "b") + "]}}}", 1},
      {bookmarkFile(urlNode("a", "1"), urlNode("b", "2"), folder("m", urlNode("c", "3"))), 3},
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

// 100000 levels must be refused as undecodable, giving 0, instead of exhausting the stack, and
// that goes for bare arrays as well as for folders. 200 levels must still be read, which keeps the
// limit away from what a real file might hold.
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
  // The order is fixed, and other tests rely on it: they take Chrome at index 0, Firefox at 2 and
  // Sogou at 5. A browser that is not installed still shows the path where it was looked for, and
  // it is selected although it was not found.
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
  // With no base folder the rest of the path stands by itself, without a leading separator.
  EXPECT_EQ(list[0].BookmarkPath, nativePath("Google/Chrome/User Data/Default/Bookmarks"));
  EXPECT_EQ(list[2].BookmarkPath, nativePath("Mozilla/Firefox/Profiles"));
}

TEST(GetBrowsers, FindsAndCountsStores) {
  Profile p;
  fs::create_directories(p.chrome().parent_path());
  fs::copy_file(fixturePath("chromium-imported-20/Bookmarks"), p.chrome());
  // A store that exists but cannot be decoded is reported as found with a count of 0, so being
  // found and being readable are separate answers.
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
  // The test deselects Chrome first, because a list that starts out fully selected would not show
  // whether the second call sets the state anew.
  EXPECT_FALSE(app.snapshot().browsers[0].Selected);
  app.GetBrowsers();
  EXPECT_TRUE(app.snapshot().browsers[0].Selected);
  EXPECT_TRUE(p.tempLeft().empty());
}

TEST(Firefox, ReadsTheWalOfACrashedBrowserWithoutTouchingTheProfile) {
  Profile p;
  p.firefoxProfile("x.default", "firefox-default-unclean");
  // Opening the database where it lies could add helper files or write the log back into the main
  // file. The listing and the log's bytes, compared afterwards, show that neither happened.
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
  // Without the log the profile still counts as found, with 0 bookmarks. The 4 read above
  // therefore came out of the log and not out of the main file.
  EXPECT_EQ(readFirefoxBookmarks(), std::make_pair(int64_t{0}, true));
}

TEST(Firefox, CountsWhileAnotherConnectionHoldsTheDatabaseLocked) {
  Profile p;
  p.firefoxProfile("x.default", "firefox-imported-20");
  std::string db = (p.profiles() / "x.default/places.sqlite").string();
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &holder), SQLITE_OK);
  // Stands in for a running browser. With an exclusive lock held by this connection, an ordinary
  // read of the same file would be refused as busy, yet the count has to come back as 20 with no
  // error.
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  App app;
  auto counted = countFirefoxSQLite(db);
  EXPECT_EQ(std::make_pair(counted.value, counted.error), std::make_pair(int64_t{20}, std::string()));
  sqlite3_close(holder);
}

// The count is what the export writes: every profile, a damaged one left out.
TEST(Firefox, CountsEveryProfileTheExportHolds) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> profiles;  // name, fixture ("" = broken db)
    std::vector<std::string> plainFiles;
    int64_t count;
    bool found;
  };
  // A fixture of "-" makes a profile folder without a database, and an empty one a places.sqlite
  // that is no database. Two good profiles add up: 4 + 20 = 24. A database that cannot be opened
  // still makes the browser found, while files lying directly in Profiles do not.
  const Case cases[] = {
      {"only the second holds one", {{"a", "-"}, {"b", "firefox-imported-20"}}, {}, 20, true},
      {"both hold one", {{"a", "firefox-default-unclean"}, {"b", "firefox-imported-20"}}, {}, 24, true},
      {"the first cannot be opened", {{"a", ""}, {"b", "firefox-imported-20"}}, {}, 20, true},
      {"none can be opened", {{"a", ""}}, {}, 0, true},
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
    // The number shown beside the browser and the number of links exported must agree in every
    // case, also when one profile is damaged.
    EXPECT_EQ(exportBookmarks("Firefox", "").links, c.count) << c.what;
    EXPECT_TRUE(p.tempLeft().empty()) << c.what;
  }
  // Here even the Profiles folder is missing, which gives the same answer as an empty one: no
  // bookmarks and not found. Asking directly for a missing database is an error instead.
  Profile none;
  App app;
  EXPECT_EQ(readFirefoxBookmarks(), std::make_pair(int64_t{0}, false));
  EXPECT_NE(countFirefoxSQLite(none.dir.str("missing.sqlite")).error, "");
}

// The ampersand has to be replaced first. Done last, it would also change the ampersands the other
// replacements put in, turning < into &amp;lt;. A text that already reads &lt; is escaped again,
// so the reader sees it as it was typed. The single quote stays, as attributes are written in
// double quotes.
TEST(HtmlEscape, FourReplacementsAmpersandFirst) {
  EXPECT_EQ(htmlEscape(R"(a&b<c>d"e'f)"), "a&amp;b&lt;c&gt;d&quot;e'f");
  EXPECT_EQ(htmlEscape("&lt;"), "&amp;lt;");
  EXPECT_EQ(htmlEscape("中文"), "中文");
}

TEST(ExportBookmarks, EmptyRootsGiveTheFixedSkeleton) {
  Profile p;
  // No root is present, yet the file decodes. The bar and the other bookmarks are written as empty
  // folders all the same, while the phone's folder is left out.
  writeFile(p.chrome(), R"({"roots":{}})");
  auto [html, links, leftOut, stores] = exportOf("Chrome", p.chrome());
  EXPECT_TRUE(leftOut.empty());
  EXPECT_EQ(links, 0);
  EXPECT_EQ(exportFileName("Chrome"), "Chrome_bookmarks.html");
  EXPECT_EQ(exportFileName("360安全浏览器(旧)"), "360安全浏览器(旧)_bookmarks.html");
  EXPECT_TRUE(p.tempLeft().empty()) << "the export is made in memory";
  // A size in bytes: each Chinese character takes three of them in UTF-8.
  EXPECT_EQ(html.size(), 262u);
  EXPECT_EQ(html, kHead +
                      "\t<DT><H3>书签栏</H3>\n\t<DL><p>\n\t</DL><p>\n"
                      "\t<DT><H3>其他书签</H3>\n\t<DL><p>\n\t</DL><p>\n</DL><p>\n");
}

TEST(ExportBookmarks, NestsEscapesAndSkipsOtherTypes) {
  Profile p;
  // Covers three levels of folders, a link and a folder without a name, a name that already
  // contains an entity, quotes in an address, and a node of an unknown type with a link inside.
  writeFile(p.chrome(),
            bookmarkFile(folder("F &lt;", urlNode("L1", "http://a/?x=1&y=\\\"2\\\"") + "," +
                                              folder("G", urlNode("", "u2")) +
                                              R"(,{"type":"sep","children":[)" + urlNode("no", "no") +
                                              "]}"),
                         urlNode("O", "u3"), folder("", "") + "," + urlNode("S", "u4")));
  auto [html, links, leftOut, stores] = exportOf("Chrome", p.chrome());
  EXPECT_TRUE(leftOut.empty());
  // L1, the link without a name, O and S. The one below the unknown type is not exported, so it is
  // not counted either.
  EXPECT_EQ(links, 4);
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
                                "\t</DL><p>\n"
                                "\t<DT><H3>移动设备书签</H3>\n\t<DL><p>\n"
                                "\t\t<DT><H3></H3>\n\t\t<DL><p>\n\t\t</DL><p>\n"
                                "\t\t<DT><A HREF=\"u4\">S</A>\n"
                                "\t</DL><p>\n</DL><p>\n");
  // A synced root without links adds no folder.
  writeFile(p.chrome(), bookmarkFile(urlNode("a", "1"), "", folder("only a folder", "")));
  // Links decide whether the phone's root is shown: an empty folder in it is not enough.
  EXPECT_EQ(exportOf("Chrome", p.chrome()).html.find("移动设备书签"), std::string::npos);
}

// The export and the count read the file in one pass without building the node tree: they
// agree with the tree decoded from the same text, key order and repeated keys included.
TEST(ExportBookmarks, StreamedFormMatchesTheDecodedTree) {
  // Each text is a trap for a reader that writes as it goes: the name and type arrive after the
  // children, the other bookmarks come before the bar, roots or children are given twice, a link
  // carries children, or a wrong type turns up late, when output already exists.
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
    // The tree is the measure here. It is built from the text in memory, while readBookmarkRoots
    // and countJSONBookmarks read the same text from the file.
    const bool decoded = decodeBookmarkFile(text, roots, error);
    auto written = readBookmarkRoots(dir.str("Bookmarks"));
    const int64_t count = countBookmarkNodes(roots.BookmarkBar) + countBookmarkNodes(roots.Other) +
                          countBookmarkNodes(roots.Synced);
    // Both ways must also agree on what cannot be decoded. The count is then 0, even if links had
    // been seen before the faulty place, and there are no trees to compare.
    EXPECT_EQ(written.ok(), decoded);
    EXPECT_EQ(countJSONBookmarks(dir.str("Bookmarks")), decoded ? count : 0);
    if (!decoded) continue;
    std::string barTree, otherTree;
    // Two tabs, because the content of a root folder stands two levels deep in the export and the
    // streamed form is already indented that way.
    writeBookmarkNodes(barTree, roots.BookmarkBar, "\t\t");
    writeBookmarkNodes(otherTree, roots.Other, "\t\t");
    EXPECT_EQ(written.value.bar, barTree);
    EXPECT_EQ(written.value.other, otherTree);
    EXPECT_EQ(written.value.links(), count);
  }
}

TEST(ExportBookmarks, AnUnreadableStoreIsLeftOutWithItsReason) {
  Profile p;
  writeFile(p.dir.path() / "bookmarks.dat", "not json");
  // Two ways to fail: a file that does not decode, and a folder standing where a file is expected.
  for (auto source : {p.dir.str("bookmarks.dat"), p.dir.str()}) {
    auto [html, links, leftOut, stores] = exportBookmarks("搜狗浏览器", source);
    // With nothing readable the export is empty, not a page with empty folders, so it cannot be
    // taken for a browser without bookmarks.
    EXPECT_EQ(html, "");
    EXPECT_EQ(links, 0);
    ASSERT_EQ(leftOut.size(), 1u);
    EXPECT_EQ(leftOut[0].Path, source);
    EXPECT_TRUE(leftOut[0].Reason.starts_with("无法读取书签: 搜狗浏览器: ")) << leftOut[0].Reason;
    // Longer than the prefix alone: the message has to go on and say what went wrong.
    EXPECT_GT(leftOut[0].Reason.size(), std::string("无法读取书签: 搜狗浏览器: ").size());
  }
  EXPECT_TRUE(p.tempLeft().empty());
}

TEST(ExportBookmarks, FixtureLinkCountMatchesTheCount) {
  Profile p;
  auto [html, counted, leftOut, stores] = exportOf("Chrome", fixturePath("chromium-imported-20/Bookmarks"));
  ASSERT_TRUE(leftOut.empty());
  EXPECT_EQ(counted, 20);
  size_t links = 0;
  // Counts the links in the finished text by itself, so the reported number is checked against
  // what was really written.
  for (size_t at = 0; (at = html.find("<DT><A ", at)) != std::string::npos; ++at) ++links;
  EXPECT_EQ(links, 20u);
  EXPECT_NE(html.find("<A HREF=\"https://www.example.org/search?q=a&amp;b=c\">Tom &amp; Jerry</A>"),
            std::string::npos);
  EXPECT_NE(html.find("<DT><H3>深层文件夹 &quot;三级&quot;</H3>"), std::string::npos);
}

namespace {

// Returns nothing because gtest's ASSERT macros can be used only in functions returning void. The
// message stays null when the statements succeed; the stream is guarded for that, and sqlite3_free
// accepts null.
void sql(const fs::path& db, const std::string& statements) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.string().c_str(), &h), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(h, statements.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(h);
}

// The lines between a folder's "<DT><H3>title</H3>" line and its closing line.
std::string section(const std::string& html, const std::string& indent, const std::string& title) {
  const std::string open = indent + "<DT><H3>" + title + "</H3>\n" + indent + "<DL><p>\n";
  const auto at = html.find(open);
  if (at == std::string::npos) return "(no " + title + ")";
  // The search starts at the line break that ends the opening text, so a folder closed on the very
  // next line is found as well. Its end then lies one before its content, and the length becomes
  // end + 1 - (end + 1) = 0. The indent in the search text keeps the closing lines of deeper
  // folders from matching.
  const auto end = html.find("\n" + indent + "</DL><p>\n", at + open.size() - 1);
  return html.substr(at + open.size(), end + 1 - at - open.size());
}

}  // namespace

TEST(ExportBookmarks, FirefoxKeepsItsFolderTree) {
  Profile p;
  App app;
  // There is no profile yet. Firefox is looked up by its own folder, so the path passed in has no
  // effect, and the result is the frame with an empty list.
  auto empty = exportBookmarks("Firefox", "ignored");
  EXPECT_EQ(empty.html.size(), 175u);
  EXPECT_TRUE(empty.html.ends_with("Firefox 书签</H1>\n<DL><p>\n</DL><p>\n")) << empty.html;

  p.firefoxProfile("b", "firefox-imported-20");
  const std::string html = exportBookmarks("Firefox", "").html;
  // The toolbar holds what Chromium's bar holds after importing the same file; Firefox shows
  // a link without a title by its address.
  auto chromium = readBookmarkRoots(fixturePath("chromium-imported-20/Bookmarks").string());
  ASSERT_TRUE(chromium.ok());
  std::string bar = chromium.value.bar;
  const std::string untitled = "<DT><A HREF=\"https://www.example.com/empty-title\">";
  // Puts the address in as the link's text right after its opening tag, replacing nothing. That is
  // the one difference expected between the two exports of the same bookmarks.
  bar.replace(bar.find(untitled) + untitled.size(), 0, "https://www.example.com/empty-title");
  EXPECT_EQ(section(html, "\t", "书签工具栏"), bar);
  // The text "<DL><p>\n" is 8 characters long, so the toolbar must begin directly behind the first
  // list's opening.
  EXPECT_EQ(html.find("\t<DT><H3>书签工具栏</H3>"), html.find("<DL><p>\n") + 8) << "the toolbar first";
  EXPECT_LT(html.find("书签工具栏"), html.find("书签菜单"));
  EXPECT_LT(html.find("书签菜单"), html.find("其他书签"));
  EXPECT_EQ(html.find("移动设备书签"), std::string::npos) << "no phone's bookmarks, no folder";

  // Tags, queries and separators are no bookmarks of their own; the phone's root shows when it
  // holds links; children come in their positions' order, not their rows'.
  sql(p.profiles() / "b/places.sqlite", R"(
    INSERT INTO moz_places(id, url, guid) VALUES (9001, 'PLACE:sort=8', 'zzzzzzzzzzz1'),
      (9002, 'https://x.test/?a=1&b=2', 'zzzzzzzzzzz2'), (9003, 'https://second.test/', 'zzzzzzzzzzz3');
    INSERT INTO moz_bookmarks(id, type, fk, parent, position, title, guid) VALUES
      (9101, 1, 9001, (SELECT id FROM moz_bookmarks WHERE guid = 'menu________'), 0, 'smart', 'yyyyyyyyyyy1'),
      (9102, 1, 9003, (SELECT id FROM moz_bookmarks WHERE guid = 'menu________'), 2, 'second', 'yyyyyyyyyyy2'),
      (9103, 1, 9002, (SELECT id FROM moz_bookmarks WHERE guid = 'menu________'), 1, NULL, 'yyyyyyyyyyy3'),
      (9104, 3, NULL, (SELECT id FROM moz_bookmarks WHERE guid = 'menu________'), 3, NULL, 'yyyyyyyyyyy4'),
      (9105, 2, NULL, (SELECT id FROM moz_bookmarks WHERE guid = 'tags________'), 0, 'work', 'yyyyyyyyyyy5'),
      (9106, 1, 9002, 9105, 0, NULL, 'yyyyyyyyyyy6'),
      (9107, 1, 9003, (SELECT id FROM moz_bookmarks WHERE guid = 'mobile______'), 0, '手机', 'yyyyyyyyyyy7');)");
  auto tagged = exportBookmarks("Firefox", "");
  // Rows 9102, 9103 and 9107 are the three new links. The query 9101, whose scheme is written in
  // capitals here, the separator 9104, the tag folder 9105 and the tagged entry 9106 add nothing.
  EXPECT_EQ(tagged.links, 20 + 3);
  // Cuts off what the menu held before, so only the new links remain. x.test has position 1 and
  // comes before the one at position 2, although its row was inserted later. Having no title, it
  // shows its address, escaped in both places.
  EXPECT_EQ(section(tagged.html, "\t", "书签菜单").substr(section(html, "\t", "书签菜单").size()),
            "\t\t<DT><A HREF=\"https://x.test/?a=1&amp;b=2\">https://x.test/?a=1&amp;b=2</A>\n"
            "\t\t<DT><A HREF=\"https://second.test/\">second</A>\n");
  EXPECT_EQ(section(tagged.html, "\t", "移动设备书签"), "\t\t<DT><A HREF=\"https://second.test/\">手机</A>\n");
  EXPECT_TRUE(tagged.html.ends_with("\t</DL><p>\n</DL><p>\n"));
  EXPECT_EQ(readFirefoxBookmarks(), std::make_pair(int64_t{23}, true));

  // A root that a damaged database puts below one of its own folders is written once.
  sql(p.profiles() / "b/places.sqlite",
      "INSERT INTO moz_bookmarks(id, type, parent, position, title, guid) VALUES"
      "(9201, 2, (SELECT id FROM moz_bookmarks WHERE guid = 'menu________'), 9, 'loop', 'xxxxxxxxxxx1');"
      "UPDATE moz_bookmarks SET parent = 9201 WHERE guid = 'toolbar_____';");
  // The new folder lies in the menu and the toolbar now lies in that folder. The toolbar is still
  // written as a root of its own, so the folder shows up empty, and the 23 links are neither
  // doubled nor lost.
  auto looped = exportBookmarks("Firefox", "");
  EXPECT_EQ(looped.links, 23);
  EXPECT_EQ(section(looped.html, "\t\t", "loop"), "");
  EXPECT_TRUE(p.tempLeft().empty());
}

TEST(ExportBookmarks, FirefoxFoldersNestedWithoutEndAreADamagedProfile) {
  Profile p;
  p.firefoxProfile("deep", "firefox-imported-20");
  p.firefoxProfile("fine", "firefox-default-unclean");
  std::string rows = "INSERT INTO moz_bookmarks(id, type, parent, position, title, guid) VALUES ";
  // Builds a chain of 5000 folders: row 20000 hangs from the menu, and each later row has the one
  // before it as its parent, so for i = 1 it is 20001 below 20000.
  for (int i = 0; i < 5000; ++i) {
    rows += (i ? "," : "") + std::string("(") + std::to_string(20000 + i) + ", 2, " +
            (i ? std::to_string(19999 + i) : "(SELECT id FROM moz_bookmarks WHERE guid = 'menu________')") +
            ", 0, 'd', 'deep" + std::to_string(1000000 + i) + "')";
  }
  sql(p.profiles() / "deep/places.sqlite", rows + ";");
  auto exported = exportBookmarks("Firefox", "");
  // The 4 come from the other profile. The damaged one is left out whole, its 20 regular links
  // included, and the small size checked below shows that no part of the chain was written.
  EXPECT_EQ(exported.links, 4);
  ASSERT_EQ(exported.leftOut.size(), 1u);
  EXPECT_EQ(exported.leftOut[0].Reason, "无法读取书签: deep: 书签文件夹嵌套过深");
  EXPECT_LT(exported.html.size(), 5000u);
}

namespace {

// The export of a store at `path` that leaves nothing out.
std::string exportText(const std::string& name, const fs::path& path) {
  auto exported = exportBookmarks(name, path.string());
  // Only reports a failure and still returns the text, so the caller's own comparison can show
  // more about what went wrong.
  EXPECT_TRUE(exported.leftOut.empty()) << path;
  return exported.html;
}

// Up from the file to the profile folder Default, and from there to the folder that holds all
// profiles.
fs::path chromeUserData(const Profile& p) { return p.chrome().parent_path().parent_path(); }

void copyProfilesFixture(const fs::path& userData) {
  // Creates only the parent. The recursive copy makes the user data folder itself, with the
  // fixture's content directly in it.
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
  // 3 links of the default profile and 2 of the other one.
  EXPECT_EQ(chrome.BookmarkCount, 3 + 2);
  EXPECT_EQ(chrome.BookmarkPath, p.dir.str("Local/Google/Chrome/User Data/Default/Bookmarks"))
      << "the default store stays the one shown";

  const std::string html = exportText("Chrome", p.chrome());
  // The default profile exactly as it is exported alone (a copy without the others), then "工作".
  const fs::path lone = p.dir.path() / "lone/Default/Bookmarks";
  fs::create_directories(lone.parent_path());
  fs::copy_file(p.chrome(), lone);
  std::string alone = exportText("Chrome", lone);
  const std::string end = "</DL><p>\n";
  ASSERT_TRUE(alone.ends_with(end));
  // Takes off the line that closes the outermost list. The second profile's folder belongs inside
  // that list, so the expected text is the shortened export, then the folder, then the closing
  // line again.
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
  // The path of the default store is still what the export is given below, although nothing is
  // there any more. It serves to find the profiles beside it.
  fs::remove_all(chromeUserData(p) / "Default");
  App app;
  auto chrome = app.GetBrowsers()[0];
  EXPECT_TRUE(chrome.Found);
  EXPECT_EQ(chrome.BookmarkCount, 2);
  // The one profile there is stands at the top, as the default one would.
  const std::string html = exportText("Chrome", p.chrome());
  EXPECT_NE(html.find("<H1>Chrome 书签</H1>\n<DL><p>\n\t<DT><H3>书签栏</H3>\n\t<DL><p>\n"
                      "\t\t<DT><A HREF=\"https://mail.example.cn/\">公司邮箱</A>\n"),
            std::string::npos)
      << html;
  // Five lines of head, five for the bar with its two links, three for the empty other bookmarks
  // and one closing line make 14. A folder around the single profile would add more.
  EXPECT_EQ(std::count(html.begin(), html.end(), '\n'), 14) << html;
}

TEST(ChromiumProfiles, FoldersComeFromTheirNamesAndLocalState) {
  const std::string one = bookmarkFile(urlNode("a", "1"));
  struct Case {
    const char* what;
    std::string localState;
    std::vector<std::string> withBookmarks;     // folders holding a Bookmarks file
    std::vector<std::string> expected;          // "folder=name" in order
  };
  // Holds a usable entry, an empty name, a path leading out of the folder, a numbered profile with
  // a name, and a profile that has no folder.
  const std::string cache =
      R"({"profile":{"info_cache":{"Work":{"name":"办公 & 家"},"Profile 3":{"name":""},)"
      R"("../outside":{"name":"x"},"Profile 2":{"name":"二"},"Missing":{"name":"m"}}}})";
  // Numbers are compared as numbers: 2 comes before 10, which sorting by text would reverse. A
  // folder with another name, such as Work, counts only when Local State lists it, and an empty
  // name there falls back to the folder's own. A Local State that cannot be decoded, or has other
  // types, is treated as if it were missing.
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
    // The file really exists at the place "../outside" leads to. If that entry is not returned, it
    // is because of its name and not because nothing was found there.
    writeFile(dir.path() / "outside/Bookmarks", one);
    std::vector<std::string> got;
    // The argument is the default profile's store. That profile itself is not among the results,
    // and neither is Profile 9, which has no Bookmarks file.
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
  // Lies exactly where a profile would be looked for if Sogou's path were treated like Chrome's:
  // two levels up from bookmarks.dat is Local, and Profile 1 is below it. The count must stay at
  // 1.
  writeFile(p.dir.path() / "Local/Profile 1/Bookmarks", bookmarkFile(urlNode("b", "2")));
  App app;
  EXPECT_EQ(app.GetBrowsers()[5].BookmarkCount, 1);
  EXPECT_EQ(exportText("搜狗浏览器", sogou).find("<H3>Profile 1</H3>"), std::string::npos);
}

// Each case: the Bookmarks files of a user data folder and its Local State; the export holds
// the readable profiles, names the others with their reasons, and counts what it holds.
TEST(ChromiumProfiles, EachProfileStandsOrFallsAlone) {
  const std::string good20 = readFile(fixturePath("chromium-imported-20/Bookmarks"));
  const std::string work2 = readFile(fixturePath("chromium-profiles/Profile 1/Bookmarks"));
  // Links only in the phone's root; the bar and the other bookmarks are empty.
  const std::string synced = bookmarkFile("", "", urlNode("手机书签", "https://m.test/"));
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // "folder/file" below User Data, text
    std::string localState;
    int64_t links;
    std::vector<std::string> folders;  // the profile folders of the export, in order
    std::vector<std::string> reasons;
  };
  // Profiles 1 and 2 share a display name, and profile 3 already bears the name that a simple
  // numbering would give to the second of them.
  const std::string names =
      R"j({"profile":{"info_cache":{"Default":{"name":"个人"},"Profile 1":{"name":"工作"},)j"
      R"j("Profile 2":{"name":"工作"},"Profile 3":{"name":"工作 (2)"}}}})j";
  // In the first case 20 + 2 = 22 links remain, and the third profile keeps its number although
  // the broken one before it is not shown. With all four readable, profile 2 cannot become "工作
  // (2)", since profile 3 has that name, and takes "工作 (3)". An encrypted store is named as such
  // only where there is no readable one beside it.
  const Case cases[] = {
      {"a broken profile between two good ones",
       {{"Default/Bookmarks", good20}, {"Profile 1/Bookmarks", "{broken"}, {"Profile 2/Bookmarks", work2}},
       names, 22, {"工作 (2)"}, {"无法读取书签: 工作: "}},
      {"the default profile broken: the others as folders",
       {{"Default/Bookmarks", "[]"}, {"Profile 1/Bookmarks", work2}},
       names, 2, {"工作"}, {"无法读取书签: 个人: "}},
      {"equal display names told apart", 
       {{"Default/Bookmarks", work2}, {"Profile 1/Bookmarks", work2}, {"Profile 2/Bookmarks", work2},
        {"Profile 3/Bookmarks", work2}},
       names, 8, {"工作", "工作 (3)", "工作 (2)"}, {}},
      {"only the encrypted file",
       {{"Default/EncryptedBookmarks2", "\x01\x02"}, {"Profile 1/EncryptedBookmarks2", "\x03"},
        {"Profile 2/Bookmarks", work2}},
       names, 2, {"工作 (2)"},
       {"无法读取书签: 个人: 书签文件已加密，无法读取", "无法读取书签: 工作: 书签文件已加密，无法读取"}},
      {"both files: the clear one is read",
       {{"Default/Bookmarks", work2}, {"Default/EncryptedBookmarks2", "\x01"}}, "", 2, {}, {}},
      {"the phone's bookmarks", {{"Default/Bookmarks", synced}}, "", 1, {}, {}},
      {"no Local State: folders by their names",
       {{"Default/Bookmarks", work2}, {"Profile 1/Bookmarks", work2}}, "", 4, {"Profile 1"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Profile p;
    const fs::path userData = chromeUserData(p);
    for (const auto& [file, text] : c.files) writeFile(userData / file, text);
    if (!c.localState.empty()) writeFile(userData / "Local State", c.localState);
    App app;
    const BrowserInfo chrome = app.GetBrowsers()[0];
    EXPECT_TRUE(chrome.Found);
    const auto exported = exportBookmarks("Chrome", chrome.BookmarkPath);
    EXPECT_EQ(chrome.BookmarkCount, c.links) << "the count is what the export holds";
    EXPECT_EQ(exported.links, c.links);
    // Counted in the text itself, so the number in the list, the number in the result and the
    // links actually written are three separate findings that must agree.
    EXPECT_EQ(static_cast<int64_t>(countOf(exported.html, "<DT><A ")), c.links);
    std::vector<std::string> folders;
    // One tab after the line break means a folder at the top level; the roots of a further profile
    // stand one tab deeper and do not match. The text searched for is 10 characters long, which is
    // where the name begins.
    for (std::size_t at = 0; (at = exported.html.find("\n\t<DT><H3>", at)) != std::string::npos; ++at) {
      const std::size_t start = at + 10, end = exported.html.find("</H3>", start);
      const std::string name = exported.html.substr(start, end - start);
      // The default profile's own roots stand at the same level, so they are dropped by name to
      // leave the profile folders.
      if (name != "书签栏" && name != "其他书签" && name != "移动设备书签") folders.push_back(name);
    }
    EXPECT_EQ(folders, c.folders);
    // Stops here if the numbers differ, as the loop below uses the same index for both lists.
    ASSERT_EQ(exported.leftOut.size(), c.reasons.size());
    for (std::size_t i = 0; i < c.reasons.size(); ++i) {
      EXPECT_TRUE(exported.leftOut[i].Reason.starts_with(c.reasons[i])) << exported.leftOut[i].Reason;
      EXPECT_TRUE(exported.leftOut[i].Path.starts_with(plat::joinPath({userData.string()})))
          << exported.leftOut[i].Path;
    }
  }
}

TEST(ChromiumProfiles, SyncedRootFollowsTheOtherBookmarks) {
  Profile p;
  writeFile(p.chrome(), bookmarkFile(urlNode("bar", "1"), urlNode("other", "2"),
                                     folder("平板", urlNode("pad", "3")) + "," + urlNode("phone", "4")));
  App app;
  // One link in the bar, one in the other bookmarks and two in the phone's root, of which one lies
  // in a folder.
  EXPECT_EQ(app.GetBrowsers()[0].BookmarkCount, 4);
  const std::string html = exportText("Chrome", p.chrome());
  EXPECT_NE(html.find("\t</DL><p>\n"
                      "\t<DT><H3>移动设备书签</H3>\n\t<DL><p>\n"
                      "\t\t<DT><H3>平板</H3>\n\t\t<DL><p>\n\t\t\t<DT><A HREF=\"3\">pad</A>\n\t\t</DL><p>\n"
                      "\t\t<DT><A HREF=\"4\">phone</A>\n"
                      "\t</DL><p>\n</DL><p>\n"),
            std::string::npos)
      << html;
  EXPECT_LT(html.find("其他书签"), html.find("移动设备书签"));
}

// An install leaves an old empty-named profile beside the one in use: profiles.ini beside the
// Profiles folder says which is in use, and the count is the whole export's.
TEST(Firefox, ProfilesIniBesideProfilesOrdersThem) {
  struct Case {
    const char* what;
    std::string ini;  // "" = none
    std::vector<std::string> topFolders;
    std::string firstLink;
  };
  // The first profile in the order is written at the top level and the other as a folder, so the
  // folder's name tells who came second. The default of an install section wins over Default=1 on
  // a profile, which counts only without such a section. Entries pointing outside Profiles change
  // nothing, and the folders are then taken by name, with a-empty first.
  const Case cases[] = {
      {"no profiles.ini: by name", "", {"b-main"}, "mozilla.org/"},
      {"the install's default first",
       "[Profile1]\nName=default\nIsRelative=1\nPath=Profiles/a-empty\nDefault=1\n\n"
       "[Profile0]\nName=default-release\nIsRelative=1\nPath=Profiles/b-main\n\n"
       "[Install308046B0AF4A39CB]\nDefault=Profiles/b-main\nLocked=1\n",
       {"default"}, "https://www.example.com/"},
      {"without installs, the profile marked default",
       "[Profile0]\nName=旧\nPath=Profiles/a-empty\n[Profile1]\nName=新\nPath=Profiles/b-main\nDefault=1\n",
       {"旧"}, "https://www.example.com/"},
      {"a profile listed outside Profiles is not taken",
       "[Profile0]\nName=elsewhere\nIsRelative=0\nPath=/\n[InstallX]\nDefault=/\n", {"b-main"}, "mozilla.org/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Profile p;
    p.firefoxProfile("a-empty", "firefox-default-unclean");
    p.firefoxProfile("b-main", "firefox-imported-20");
    if (!c.ini.empty()) writeFile(p.profiles().parent_path() / "profiles.ini", c.ini);
    App app;
    const BrowserInfo firefox = app.GetBrowsers()[2];
    // 4 + 20, whatever the order: profiles.ini decides where the links stand, not which are
    // counted.
    EXPECT_EQ(firefox.BookmarkCount, 24);
    const auto exported = exportBookmarks("Firefox", firefox.BookmarkPath);
    EXPECT_EQ(exported.links, 24);
    std::vector<std::string> folders;
    for (std::size_t at = 0; (at = exported.html.find("\n\t<DT><H3>", at)) != std::string::npos; ++at) {
      const std::size_t start = at + 10;
      const std::string name = exported.html.substr(start, exported.html.find("</H3>", start) - start);
      if (name != "书签工具栏" && name != "书签菜单" && name != "其他书签") folders.push_back(name);
    }
    EXPECT_EQ(folders, c.topFolders);
    // The first profile's links must come before the other's folder begins, which shows that they
    // were written at the top level and not into a folder of their own.
    EXPECT_LT(exported.html.find(c.firstLink), exported.html.find("\t<DT><H3>" + c.topFolders.front() + "</H3>"));
  }
}

#ifndef _WIN32
// The archive is as private as the most private profile the export read.
TEST(ChromiumProfiles, TheExportIsAsPrivateAsItsMostPrivateProfile) {
  Profile p;
  copyProfilesFixture(chromeUserData(p));
  // The two profiles get different rights, one readable by everyone and one by its owner alone.
  // Both are set explicitly, so the test does not depend on how the fixture was checked out.
  fs::permissions(chromeUserData(p) / "Default/Bookmarks", fs::perms(0644));
  fs::permissions(chromeUserData(p) / "Profile 1/Bookmarks", fs::perms(0600));
  App app;
  // Fills the App's list of browsers, in which all are selected, so that the backup after it
  // includes the bookmarks.
  app.GetBrowsers();
  const RunStatus run = app.backupTo(p.dir.str("out"));
  ASSERT_EQ(run.progress.Error, "");
  // Masked to the permission bits. The archive must end up with 0600, the stricter of the two,
  // since it holds the links of both profiles in one file.
  EXPECT_EQ(fs::status(run.archivePath).permissions() & fs::perms::all, fs::perms(0600));
}
#endif
