// The stores of a Linux desktop: XDG user directories, and browsers and folders found below a
// home folder when the Windows variables are unset.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <tuple>

#include "core/app.h"
#include "core/browsers.h"
#include "core/firefox_profiles.h"
#include "core/linux_places.h"
#include "platform/platform.h"
#include "test_support.h"

namespace {

// A home folder with none of the Windows variables set.
struct LinuxHome {
  // Declared first because the initialisers of home and tmp call dir.str, and members are built in
  // declaration order. Destruction runs the other way, so the folder outlives the variables that
  // point into it.
  TempDir dir;
  EnvVar home{"HOME", dir.str("home")};
  // Unset, so that the configuration folder is .config below the fake home; a value from the
  // session running the tests would send the lookups elsewhere.
  EnvVar config{"XDG_CONFIG_HOME", std::nullopt};
  EnvVar profile{"USERPROFILE", std::nullopt};
  EnvVar local{"LOCALAPPDATA", std::nullopt};
  EnvVar roaming{"APPDATA", std::nullopt};
  // Temporary files land inside the test's own folder, where a test can check that none were left
  // behind.
  EnvVar tmp{"TMPDIR", dir.str("tmp")};
  LinuxHome() {
    fs::create_directories(dir.path() / "home");
    fs::create_directories(dir.path() / "tmp");
  }
  fs::path at(const std::string& relative) const { return dir.path() / "home" / relative; }
  std::string str(const std::string& relative) const { return dir.str("home/" + relative); }
  void firefox(const std::string& profile, const std::string& fixture = "firefox-imported-20") const {
    firefoxAt(at(profile), fixture);
  }
  // Static and given a full path, so that a profile can also be put outside the home. Each folder
  // takes one fixture: copy_file throws when a file of that name is already there.
  static void firefoxAt(const fs::path& folder, const std::string& fixture) {
    fs::create_directories(folder);
    for (auto& f : fs::directory_iterator(fixturePath(fixture))) {
      fs::copy_file(f.path(), folder / f.path().filename());
      // The copy may take over the mode of a read-only fixture. The add option gives the owner
      // write access and leaves the other bits as they are.
      fs::permissions(folder / f.path().filename(), fs::perms::owner_write, fs::perm_options::add);
    }
  }
};

// Indexing the result with a name that is not in the list adds a default entry instead of failing,
// so a missing browser shows up as a mismatch in the checks.
std::map<std::string, BrowserInfo> byName(const std::vector<BrowserInfo>& list) {
  std::map<std::string, BrowserInfo> out;
  for (const auto& b : list) out[b.Name] = b;
  return out;
}

}  // namespace

// The last usable line for a variable wins: $HOME/a then $HOME/b gives b, but when the second line
// is unquoted it is passed over and a stays. Backslash escapes are undone inside the quotes, and a
// trailing slash is dropped. An empty result means that the text names no usable folder.
TEST(UserDirs, ReadsLinesAsXdgUserDirsWritesThem) {
  const std::string home = "/home/u";
  const std::pair<std::string, std::string> cases[] = {
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/home/u/Desktop"},
      {"# written by xdg-user-dirs-update\n  XDG_DESKTOP_DIR = \"$HOME/桌面\"\r\nXDG_MUSIC_DIR=\"$HOME/x\"",
       "/home/u/桌面"},
      {"XDG_DESKTOP_DIR=\"/data/desk top/\"", "/data/desk top"},
      {R"(XDG_DESKTOP_DIR="$HOME/my \"desk\"\\")", "/home/u/my \"desk\"\\"},
      {"XDG_DESKTOP_DIR=\"$HOME/a\"\nXDG_DESKTOP_DIR=\"$HOME/b\"\n", "/home/u/b"},
      {"XDG_DESKTOP_DIR=\"$HOME/a\"\nXDG_DESKTOP_DIR=$HOME/b\n", "/home/u/a"},
      {"XDG_DESKTOP_DIR=\"$HOME\"", "/home/u"},
      {"XDG_DESKTOP_DIR=\"$HOME/\"", "/home/u"},
      // Unquoted, relative, another variable, "$HOME" not standing alone, unterminated.
      {"XDG_DESKTOP_DIR=$HOME/Desktop", ""},
      {"XDG_DESKTOP_DIR=\"Desktop\"", ""},
      {"XDG_DESKTOP_DIRS=\"/x\"\nXDG_DOCUMENTS_DIR=\"/y\"\n#XDG_DESKTOP_DIR=\"/z\"", ""},
      {"XDG_DESKTOP_DIR=\"$HOMEDIR/x\"", ""},
      {"XDG_DESKTOP_DIR=\"/x", ""},
      {"", ""},
  };
  for (const auto& [text, path] : cases) EXPECT_EQ(userDirFromText(text, "DESKTOP", home), path) << text;
}

TEST(LinuxStores, AFakeHomeShowsItsBrowsersAndFolders) {
  if (!plat::kXdgPlaces) GTEST_SKIP() << "the Windows build looks below the Windows variables only";
  LinuxHome h;
  // Only .config is made here: fs::copy creates google-chrome itself, but not a missing parent
  // above it.
  fs::create_directories(h.at(".config/google-chrome").parent_path());
  fs::copy(fixturePath("chromium-profiles"), h.at(".config/google-chrome"), fs::copy_options::recursive);
  writeFile(h.at(".config/microsoft-edge/Default/Bookmarks"),
            readFile(fixturePath("chromium-imported-20/Bookmarks")));
  writeFile(h.at(".mozilla/firefox/profiles.ini"), "[Profile0]\nPath=abc.default-release\n");
  h.firefox(".mozilla/firefox/abc.default-release");
  // Four rules in one file: Documents set to the bare home counts as turned off, Music may lie
  // outside the home, Videos naming the same folder as Desktop is not listed twice, and Downloads,
  // not mentioned, falls back to its usual name below the home.
  writeFile(h.at(".config/user-dirs.dirs"),
            "XDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_DOCUMENTS_DIR=\"$HOME/\"\n"
            "XDG_MUSIC_DIR=\"" + h.dir.str("shared/音乐") + "\"\nXDG_VIDEOS_DIR=\"$HOME/桌面\"\n");
  writeFile(h.at("桌面/a.txt"), std::string(100, 'a'));
  writeFile(h.at("Documents/unlisted.txt"), "d");  // Documents is turned off
  writeFile(h.at("Downloads/b.bin"), std::string(2048, 'b'));
  fs::create_directories(h.dir.path() / "shared/音乐");
  // Relative Windows paths in the working folder must not count.
  writeFile(h.dir.path() / "SogouExplorer/bookmarks.dat", "{}");
  writeFile(h.dir.path() / "Tencent/QQBrowser/User Data/Default/Bookmarks", "{}");
  // The working folder belongs to the whole process. It is moved to where the two decoy files
  // above would match a relative path, and put back before the checks and before the temporary
  // folder goes away.
  const fs::path before = fs::current_path();
  fs::current_path(h.dir.path());

  App app;
  auto browsers = byName(app.GetBrowsers());
  auto folders = app.GetCommonDirs();
  fs::current_path(before);

  // Browsers that are not found are still listed, here with no path at all because their Windows
  // variables are unset. Firefox reports the folder that holds its profiles, not a single profile.
  const std::tuple<std::string, bool, int64_t, std::string> expected[] = {
      {"Chrome", true, 5, h.str(".config/google-chrome/Default/Bookmarks")},
      {"Edge", true, 20, h.str(".config/microsoft-edge/Default/Bookmarks")},
      {"Firefox", true, 20, h.str(".mozilla/firefox")},
      {"360安全浏览器", false, 0, ""},
      {"360安全浏览器(旧)", false, 0, ""},
      {"搜狗浏览器", false, 0, ""},
      {"QQ浏览器", false, 0, ""},
  };
  for (const auto& [name, found, count, path] : expected) {
    EXPECT_EQ(browsers[name].Found, found) << name;
    EXPECT_EQ(browsers[name].BookmarkCount, count) << name;
    EXPECT_EQ(browsers[name].BookmarkPath, path) << name;
  }
  std::vector<std::string> got;
  for (const auto& f : folders) got.push_back(f.Name + " " + f.Size + " " + f.Path);
  // The Music folder is empty, and a total of 0 bytes is shown as 未知. It is listed all the same,
  // since it exists.
  EXPECT_EQ(got, (std::vector<std::string>{"桌面 100 B " + h.str("桌面"),
                                           "下载 2.0 KB " + h.str("Downloads"),
                                           "音乐 未知 " + h.dir.str("shared/音乐")}));
  EXPECT_TRUE(listTree(h.dir.path() / "tmp").empty());
}

TEST(LinuxStores, WhereEachBrowserIsLookedFor) {
  if (!plat::kXdgPlaces) GTEST_SKIP() << "the Windows build looks below the Windows variables only";
  struct Case {
    const char* what;
    // Three states: nullopt leaves the variable unset, an empty string stands for the relative
    // value relative/conf, and anything else is made absolute, so conf becomes the conf folder
    // inside the temporary one.
    std::optional<std::string> configHome;     // relative to the temporary folder
    // Each gets the fixture with 20 bookmarks. The Snap case has two profiles, so it expects a
    // count of 40 although its path names the Snap's folder alone.
    std::vector<std::string> firefoxProfiles;  // below the home folder
    std::string chromeAt;                      // the Bookmarks file written, below the temporary folder
    std::string firefoxPath;                   // expected, below the home folder
    bool chromeFound, firefoxFound;
  };
  // The last three cases fix the order of the search: ~/.mozilla, then the Snap, then the Flatpak.
  // The final one creates the Flatpak's profile first, so the order of creation cannot be what
  // decides.
  const Case cases[] = {
      {"XDG_CONFIG_HOME moves Chrome's folder", "conf", {}, "conf/google-chrome/Default/Bookmarks",
       ".mozilla/firefox", true, false},
      {"a relative XDG_CONFIG_HOME is ignored", "", {}, "home/.config/google-chrome/Default/Bookmarks",
       ".mozilla/firefox", true, false},
      {"the Snap's profiles when ~/.mozilla has none", std::nullopt,
       {"snap/firefox/common/.mozilla/firefox/s.default", ".var/app/org.mozilla.firefox/.mozilla/firefox/f.default"},
       "", "snap/firefox/common/.mozilla/firefox", false, true},
      {"the Flatpak's after it", std::nullopt,
       {".var/app/org.mozilla.firefox/.mozilla/firefox/f.default"}, "",
       ".var/app/org.mozilla.firefox/.mozilla/firefox", false, true},
      {"~/.mozilla first", std::nullopt,
       {".var/app/org.mozilla.firefox/.mozilla/firefox/f.default", ".mozilla/firefox/m.default"}, "",
       ".mozilla/firefox", false, true},
  };
  for (const auto& c : cases) {
    LinuxHome h;
    // Declared after h, so it takes effect over h's unset XDG_CONFIG_HOME and is destroyed before
    // it.
    std::optional<EnvVar> config;
    if (c.configHome) {
      config.emplace("XDG_CONFIG_HOME", c.configHome->empty() ? "relative/conf" : h.dir.str(*c.configHome));
    }
    // An empty JSON object is enough, as only the browser's presence and path are checked for
    // Chrome.
    if (!c.chromeAt.empty()) writeFile(h.dir.path() / c.chromeAt, "{}");
    // A profile folder without a database does not hold the search.
    fs::create_directories(h.at(".mozilla/firefox/empty.default"));
    for (const auto& profile : c.firefoxProfiles) h.firefox(profile);
    App app;
    auto browsers = byName(app.GetBrowsers());
    EXPECT_EQ(browsers["Chrome"].Found, c.chromeFound) << c.what;
    if (c.chromeFound) {
      EXPECT_EQ(browsers["Chrome"].BookmarkPath, h.dir.str(c.chromeAt)) << c.what;
    }
    EXPECT_EQ(browsers["Firefox"].Found, c.firefoxFound) << c.what;
    // Checked for the cases without Firefox too: the path then still tells where it was looked
    // for, ~/.mozilla/firefox.
    EXPECT_EQ(browsers["Firefox"].BookmarkPath, h.str(c.firefoxPath)) << c.what;
    // Every profile found is counted, as the export holds them all.
    EXPECT_EQ(browsers["Firefox"].BookmarkCount, 20 * static_cast<int64_t>(c.firefoxProfiles.size())) << c.what;
  }
}

TEST(LinuxStores, EachVariableStillRulesWhatItNames) {
  if (!plat::kXdgPlaces) GTEST_SKIP() << "the Windows build looks below the Windows variables only";
  LinuxHome h;
  // These two come after h, which unset the same variables, and so replace its setting for the
  // rest of the test.
  EnvVar local("LOCALAPPDATA", h.dir.str("local"));
  EnvVar profile("USERPROFILE", h.dir.str("profile"));
  // A decoy: with LOCALAPPDATA set, Chrome is looked for below that folder alone, and this file
  // must not make it found. The Desktop file below plays the same part for USERPROFILE.
  writeFile(h.at(".config/google-chrome/Default/Bookmarks"), "{}");
  h.firefox(".mozilla/firefox/m.default");
  writeFile(h.at("Desktop/a"), "a");
  fs::create_directories(h.dir.path() / "profile/Music");
  App app;
  auto browsers = byName(app.GetBrowsers());
  EXPECT_FALSE(browsers["Chrome"].Found);
  EXPECT_EQ(browsers["Chrome"].BookmarkPath, h.dir.str("local/Google/Chrome/User Data/Default/Bookmarks"));
  EXPECT_EQ(browsers["QQ浏览器"].BookmarkPath, h.dir.str("local/Tencent/QQBrowser/User Data/Default/Bookmarks"));
  EXPECT_TRUE(browsers["Firefox"].Found) << "APPDATA is unset: Firefox is looked for below the home";
  EXPECT_EQ(browsers["360安全浏览器(旧)"].BookmarkPath, "");
  auto folders = app.GetCommonDirs();
  // Stops the test here on a mismatch, since the next line reads the first element.
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].Path, h.dir.str("profile/Music"));
}

TEST(LinuxStores, WithoutAHomeNothingIsFound) {
  if (!plat::kXdgPlaces) GTEST_SKIP() << "the Windows build looks below the Windows variables only";
  LinuxHome h;
  // Removes the HOME that h has just set; h still supplies the temporary folder and keeps the
  // Windows variables unset.
  EnvVar home("HOME", std::nullopt);
  const fs::path before = fs::current_path();
  fs::current_path(h.dir.path());
  // An empty home joined with a folder name would give a relative path such as Desktop. These two
  // folders exist in the working folder, so that such a path would be found and fail the test.
  fs::create_directories(h.dir.path() / "Desktop");
  fs::create_directories(h.dir.path() / ".mozilla/firefox");
  App app;
  auto browsers = app.GetBrowsers();
  auto folders = app.GetCommonDirs();
  fs::current_path(before);
  for (const auto& b : browsers) {
    EXPECT_FALSE(b.Found) << b.Name;
    EXPECT_EQ(b.BookmarkPath, "") << b.Name;
  }
  EXPECT_TRUE(folders.empty());
  // The fallback name must not come back as a relative path when there is no home to put it under.
  EXPECT_EQ(xdgUserDir("DESKTOP", "Desktop"), "");
}

TEST(FirefoxProfilesIni, ReadsProfilesAndInstallDefaults) {
  // Mixed line ends, and sections out of number order: Profile1 comes first in the result because
  // it stands first in the text. Profile2 has no Path and is dropped, which leaves two. The
  // Default in BackgroundTasksProfiles is not an install's default, although that section has the
  // same key.
  const auto ini = parseProfilesIni(
      "[General]\r\nStartWithLastProfile=1\r\nVersion=2\r\n\r\n"
      "[Profile1]\nName=default\nIsRelative=1\nPath=Profiles/a.default\nDefault=1\n\n"
      "[Profile0]\nName = 工作 \nIsRelative=0\nPath=/data/ff/b\n\n"
      "[Profile2]\nName=no path\n\n"
      "[Install4F96D1932A9F858E]\nDefault=Profiles/c.default-release\nLocked=1\n"
      "[BackgroundTasksProfiles]\nDefault=x\n");
  ASSERT_EQ(ini.profiles.size(), 2u);
  EXPECT_EQ(ini.profiles[0].name, "default");
  EXPECT_EQ(ini.profiles[0].path, "Profiles/a.default");
  EXPECT_TRUE(ini.profiles[0].relative);
  EXPECT_TRUE(ini.profiles[0].isDefault);
  // The blanks around the equals sign and at the end of the line are not part of the name.
  EXPECT_EQ(ini.profiles[1].name, "工作");
  EXPECT_EQ(ini.profiles[1].path, "/data/ff/b");
  EXPECT_FALSE(ini.profiles[1].relative);
  EXPECT_FALSE(ini.profiles[1].isDefault);
  EXPECT_EQ(ini.installDefaults, std::vector<std::string>{"Profiles/c.default-release"});
  EXPECT_TRUE(parseProfilesIni("").profiles.empty());
}

// Which profiles a Linux desktop has, which one is in use (its roots at the top of the export,
// the others as folders named after them), and the count beside the export.
TEST(LinuxStores, FirefoxProfilesComeFromProfilesIni) {
  if (!plat::kXdgPlaces) GTEST_SKIP() << "the Windows build looks below the Windows variables only";
  const std::string mozilla = ".mozilla/firefox", snap = "snap/firefox/common/.mozilla/firefox";
  struct Profile {
    std::string folder;   // below the home, or "/..." below the temporary folder
    std::string fixture;  // 20 or 4 bookmarks
    // Decides between homes that each have an install default: in the Snap case 60 seconds beats
    // 300 days, so the Snap's profile is the one in use.
    int64_t age;          // seconds before now of its places.sqlite
  };
  struct Case {
    const char* what;
    std::vector<Profile> profiles;
    // An @ in the text stands for the temporary folder, whose path is known only when the case
    // runs.
    std::vector<std::pair<std::string, std::string>> inis;  // home, text
    // The sum over all profiles, in use or not: the case with the install's default has 4 + 20 + 4
    // = 28.
    int64_t count;
    // Named by profiles.ini, or by the folder when it is not listed there. In the Snap case both
    // profiles are called default; the one in use has the name already, so the other becomes
    // default (2).
    std::vector<std::string> top;  // the export's top folders after the roots of the profile in use
    std::string inUse;             // a link only the profile in use holds at the top
    std::string path;              // the browser's path, below the home
  };
  const std::string old = "firefox-default-unclean", main = "firefox-imported-20";
  const std::string oldLink = "mozilla.org/", mainLink = "https://www.example.com/";
  // An install's default outranks Default=1 in a profile section: in the fourth case b.main is in
  // use, and a.old becomes a folder under its listed name, default.
  const Case cases[] = {
      {"no profiles.ini: the folders holding a database, by name",
       {{mozilla + "/b.main", main, 0}, {mozilla + "/a.old", old, 0}}, {}, 24, {"b.main"}, oldLink, mozilla},
      {"a relative path, named by profiles.ini",
       {{mozilla + "/x/p1", main, 0}},
       {{mozilla, "[Profile0]\nName=日常\nIsRelative=1\nPath=x/p1\n"}}, 20, {}, mainLink, mozilla},
      {"an absolute path elsewhere",
       {{"/elsewhere/p", main, 0}, {mozilla + "/a.old", old, 0}},
       {{mozilla, "[Profile0]\nName=工作\nIsRelative=0\nPath=@/elsewhere/p\n"}}, 24, {"a.old"}, mainLink,
       "../elsewhere"},
      {"the install's default first, unlisted folders last",
       {{mozilla + "/a.old", old, 0}, {mozilla + "/b.main", main, 0}, {mozilla + "/c.extra", old, 0}},
       {{mozilla, "[Profile0]\nName=default\nPath=a.old\nDefault=1\n[Profile1]\nName=default-release\n"
                  "Path=b.main\n[InstallABC]\nDefault=b.main\nLocked=1\n"}},
       28, {"default", "c.extra"}, mainLink, mozilla},
      {"a Snap in use beside an old package's profile",
       {{mozilla + "/a.old", old, 86400 * 300}, {snap + "/s.main", main, 60}},
       {{mozilla, "[Profile0]\nName=default\nPath=a.old\n[InstallOLD]\nDefault=a.old\n"},
        {snap, "[Profile0]\nName=default\nPath=s.main\n[InstallSNAP]\nDefault=s.main\n"}},
       24, {"default (2)"}, mainLink, snap},
      {"a listed folder without a database is no profile",
       {{mozilla + "/a.old", old, 0}},
       {{mozilla, "[Profile0]\nName=gone\nPath=missing\n[InstallX]\nDefault=missing\n"}}, 4, {}, oldLink,
       mozilla},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LinuxHome h;
    for (const auto& p : c.profiles) {
      // The leading slash is cut off because joining a path with an absolute one discards the left
      // side, which would put the profile at the root of the real file system.
      const fs::path folder = p.folder.starts_with("/") ? h.dir.path() / p.folder.substr(1) : h.at(p.folder);
      LinuxHome::firefoxAt(folder, p.fixture);
      // Set after the copy, which would otherwise leave its own time on the file.
      fs::last_write_time(folder / "places.sqlite",
                          fs::file_time_type::clock::now() - std::chrono::seconds(p.age));
    }
    for (const auto& [home, text] : c.inis) {
      std::string ini = text;
      if (auto at = ini.find('@'); at != std::string::npos) ini.replace(at, 1, h.dir.str());
      writeFile(h.at(home + "/profiles.ini"), ini);
    }
    App app;
    const BrowserInfo firefox = byName(app.GetBrowsers())["Firefox"];
    EXPECT_TRUE(firefox.Found);
    EXPECT_EQ(firefox.BookmarkCount, c.count);
    // joinPath brings both sides to the same form: ../elsewhere below the home is the elsewhere
    // folder beside it.
    EXPECT_EQ(firefox.BookmarkPath, plat::joinPath({h.str(c.path)}));
    const auto exported = exportBookmarks("Firefox", firefox.BookmarkPath);
    // The export is given one folder, yet must hold as many links as the list counted over all
    // profiles and homes.
    EXPECT_EQ(exported.links, c.count);
    EXPECT_TRUE(exported.leftOut.empty());
    std::vector<std::string> top;
    // A line break and exactly one tab mark a top folder; deeper ones have more tabs and do not
    // match. The searched text is 10 characters long, so the name starts at + 10.
    for (std::size_t at = 0; (at = exported.html.find("\n\t<DT><H3>", at)) != std::string::npos; ++at) {
      const std::size_t start = at + 10;
      top.push_back(exported.html.substr(start, exported.html.find("</H3>", start) - start));
    }
    std::vector<std::string> expected = {"书签工具栏", "书签菜单", "其他书签"};
    expected.insert(expected.end(), c.top.begin(), c.top.end());
    EXPECT_EQ(top, expected);
    // The profile in use is the one whose links stand in the top roots.
    const std::size_t firstFolder = c.top.empty() ? std::string::npos
                                                  : exported.html.find("\t<DT><H3>" + c.top.front() + "</H3>");
    // Without other folders firstFolder is npos, the largest value, so the check then asks only
    // that the link is present. A missing link gives npos itself and fails in either case.
    EXPECT_LT(exported.html.find(c.inUse), firstFolder);
  }
}
