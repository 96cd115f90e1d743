// The App's records, its lists and the list operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "core/app.h"
#include "core/drives.h"
#include "core/file_names.h"
#include "page/records_json.h"
#include "platform/platform.h"
#include "test_support.h"

// Pins down what the App hands to the page: the exact JSON of its records, the custom and common
// folder lists, the selection flags and the drive list. The file tests build a real tree in a
// TempDir and compare the App's answers, error texts included, with literal values. The drive
// tests put a fake DriveLayer under listDrives, which also logs the questions it gets. The working
// folder belongs to the whole process, so a test that changes it sets it back.
TEST(Records, JsonKeysComeInFieldOrder) {
  // The drive case needs the j delimiter, since its label ends in )" and would close a plain raw
  // string early. The count 1 << 40 does not fit 32 bits, so a narrower field would change the
  // text.
  const std::pair<Json, const char*> cases[] = {
      {Json(BackupItem{"/p", "custom", "p", "1.0 KB", true}),
       R"({"path":"/p","type":"custom","name":"p","size":"1.0 KB","selected":true})"},
      {Json(BrowserInfo{"Chrome", "/b", true, 12, true}),
       R"({"name":"Chrome","bookmarkPath":"/b","found":true,"bookmarkCount":12,"selected":true})"},
      {Json(DriveInfo{"C", "C: (系统盘)", "fixed", "1.0 GB", "未知"}),
       R"j({"letter":"C","label":"C: (系统盘)","type":"fixed","size":"1.0 GB","free":"未知"})j"},
      {Json(BackupProgress{"", 0, 0, 0, true, "无法写入ZIP文件: x"}),
       R"({"current":"","percent":0,"total":0,"done":0,"finished":true,"error":"无法写入ZIP文件: x"})"},
      {Json(BrowserInfo{"Firefox", "", false, int64_t{1} << 40, false}),
       R"({"name":"Firefox","bookmarkPath":"","found":false,"bookmarkCount":1099511627776,"selected":false})"},
  };
  for (const auto& [json, text] : cases) EXPECT_EQ(json.dump(), text);
  EXPECT_EQ(Json(std::vector<BackupItem>{}).dump(), "[]");
}

TEST(CustomPaths, StartEmptyAndKeepTheOrderOfAdding) {
  TempDir dir;
  writeFile(dir.path() / "a.txt", std::string(2048, 'a'));
  // A folder's size is the sum of the files below it: 1536 + 512 = 2048 bytes, the same "2.0 KB"
  // as a.txt. The empty folder and the empty file both total 0, which is shown as 未知.
  writeFile(dir.path() / "folder/b.bin", std::string(1536, 'b'));
  writeFile(dir.path() / "folder/sub/c.bin", std::string(512, 'c'));
  fs::create_directories(dir.path() / "empty");
  writeFile(dir.path() / "zero.txt", "");

  App app;
  EXPECT_EQ(Json(app.GetCustomPaths()).dump(), "[]");
  for (const char* name : {"folder", "a.txt", "empty", "zero.txt"}) {
    EXPECT_EQ(app.AddCustomPath(dir.str(name)), "") << name;
  }
  const auto list = app.GetCustomPaths();
  ASSERT_EQ(list.size(), 4u);
  const std::tuple<std::string, std::string, std::string> expected[] = {
      {dir.str("folder"), "folder", "2.0 KB"}, {dir.str("a.txt"), "a.txt", "2.0 KB"},
      {dir.str("empty"), "empty", "未知"},     {dir.str("zero.txt"), "zero.txt", "未知"},
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& [path, name, size] = expected[i];
    EXPECT_EQ(list[i].Path, path);
    EXPECT_EQ(list[i].Name, name);
    EXPECT_EQ(list[i].Size, size);
    EXPECT_EQ(list[i].Type, "custom");
    EXPECT_TRUE(list[i].Selected);
  }
}

TEST(CustomPaths, AddErrorsComeInTheirOrder) {
  TempDir dir;
  writeFile(dir.path() / "a.txt", "x");
  App app;
  const std::string a = dir.str("a.txt");
  EXPECT_EQ(app.AddCustomPath(""), "路径不存在: ");
  EXPECT_EQ(app.AddCustomPath(dir.str("missing")), "路径不存在: " + dir.str("missing"));
  // a.txt is a file, so nothing can lie below it. This has to count as a missing path, not as a
  // failed query, which would be added without a size.
  EXPECT_EQ(app.AddCustomPath(a + "/below"), "路径不存在: " + a + "/below");
  EXPECT_EQ(app.AddCustomPath(a), "");
  EXPECT_EQ(app.AddCustomPath(a), "该路径已添加");
#ifndef _WIN32  // Windows names are case-insensitive: A.TXT is a.txt there
  EXPECT_EQ(app.AddCustomPath(dir.str("A.TXT")), "路径不存在: " + dir.str("A.TXT"));
#endif
  // Once gone, a listed path reports that it does not exist.
  fs::remove(a);
  // Existence is checked before duplicates, so the listed path now gets the first error. The
  // failed add leaves its entry in the list.
  EXPECT_EQ(app.AddCustomPath(a), "路径不存在: " + a);
  EXPECT_EQ(app.GetCustomPaths().size(), 1u);
}

TEST(CustomPaths, OnePlaceIsListedOnceHoweverItIsWritten) {
  TempDir dir;
  writeFile(dir.path() / "x/plain/f.txt", "f");
  App app;
  ASSERT_EQ(app.AddCustomPath(dir.str("x/plain")), "");
  // No folder x/other exists, so the last spelling matches only if the path is reduced as text
  // before the disk is asked.
  for (const char* spelling : {"x/plain/", "x//plain", "x/./plain", "x/other/../plain"}) {
    EXPECT_EQ(app.AddCustomPath(dir.str() + "/" + spelling),
              "该路径已添加") << spelling;
  }
  const auto here = fs::current_path();
  fs::current_path(dir.path() / "x");
  EXPECT_EQ(app.AddCustomPath("plain"), "该路径已添加") << "a relative path names the same place";
  // Set back before the ASSERT, which would leave the test at once with the process still inside a
  // temporary folder.
  fs::current_path(here);
  ASSERT_EQ(app.GetCustomPaths().size(), 1u);
  EXPECT_EQ(app.GetCustomPaths()[0].Path, dir.str("x/plain"));
}

TEST(CustomPaths, TextHoldingANulIsRefused) {
  TempDir dir;
  writeFile(dir.path() / "real/f.txt", "f");
  App app;
  // The NUL is added as a string of length one, because a literal would end there. A system call
  // taking a C string would see just the existing folder "real", so the refusal has to come before
  // any lookup.
  const std::string sneaky = dir.str("real") + std::string(1, '\0') + "../../etc";
  EXPECT_EQ(app.AddCustomPath(sneaky), "路径无效: 含有空字符");
  EXPECT_TRUE(app.GetCustomPaths().empty());
}

TEST(CustomPaths, LinkToAFolderIsListedButNotMeasured) {
  TempDir dir;
  writeFile(dir.path() / "real/data.bin", std::string(4096, 'd'));
  makeDirectoryLink(dir.path() / "real", dir.path() / "link");
  App app;
  ASSERT_EQ(app.AddCustomPath(dir.str("link")), "");
  EXPECT_EQ(app.GetCustomPaths().at(0).Size, "未知");
}

TEST(CustomPaths, UnqueryablePathIsAddedWithoutSize) {
  if (ranUnprivileged()) return;
  TempDir dir;
  writeFile(dir.path() / "locked/inside.txt", "abc");
  // Without rights on the parent, the query fails for a reason other than absence. Such a path is
  // accepted with an empty Size, distinct from the 未知 of a total of 0.
  fs::permissions(dir.path() / "locked", fs::perms::none);
  App app;
  EXPECT_EQ(app.AddCustomPath(dir.str("locked/inside.txt")), "");
  const auto list = app.GetCustomPaths();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Name, "inside.txt");
  EXPECT_EQ(list[0].Size, "");
  fs::permissions(dir.path() / "locked", fs::perms::owner_all);
}

TEST(CustomPaths, RemoveByPositionIgnoresOutOfRange) {
  TempDir dir;
  App app;
  for (const char* name : {"a", "b", "c"}) {
    writeFile(dir.path() / name, name);
    ASSERT_EQ(app.AddCustomPath(dir.str(name)), "");
  }
  // 3 is one past the last index. The extremes catch a narrowed index: INT64_MIN cut to 32 bits is
  // 0 and would remove "a".
  for (int64_t index : {int64_t{-1}, int64_t{3}, INT64_MAX, INT64_MIN}) app.RemoveCustomPath(index);
  EXPECT_EQ(app.GetCustomPaths().size(), 3u);
  app.RemoveCustomPath(0);
  auto list = app.GetCustomPaths();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Name, "b");
  EXPECT_EQ(list[1].Name, "c");
  app.RemoveCustomPath(1);
  ASSERT_EQ(app.GetCustomPaths().size(), 1u);
  EXPECT_EQ(app.GetCustomPaths()[0].Name, "b");
}

TEST(CustomPaths, OverlappingAddsNeitherLoseNorDoubleAnEntry) {
  TempDir dir;
  constexpr int kPaths = 40;
  for (int i = 0; i < kPaths; ++i) {
    writeFile(dir.path() / ("d" + std::to_string(i)) / "f", std::string(100, 'x'));
  }
  App app;
  std::atomic<int> added{0}, duplicates{0};
  std::vector<std::thread> threads;
  // Every path is added by two threads at once; each thread also reads the list.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Threads t and t + 4 walk the same ten paths, so 8 * 10 = 80 adds meet 40 paths. For each
      // path one add wins and the other is told of a duplicate; which thread wins is open, so only
      // the totals are compared.
      for (int i = t % 4; i < kPaths; i += 4) {
        const std::string error = app.AddCustomPath(dir.str("d" + std::to_string(i)));
        (error.empty() ? added : duplicates)++;
        if (!error.empty()) { EXPECT_EQ(error, "该路径已添加"); }
        // Another size here would mean that an entry became visible before it was measured.
        for (const auto& item : app.GetCustomPaths()) EXPECT_EQ(item.Size, "100 B");
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(added.load(), kPaths);
  EXPECT_EQ(duplicates.load(), kPaths);
  auto list = app.GetCustomPaths();
  ASSERT_EQ(list.size(), static_cast<std::size_t>(kPaths));
  std::vector<std::string> paths;
  for (const auto& item : list) paths.push_back(item.Path);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(std::unique(paths.begin(), paths.end()), paths.end());
}

TEST(BaseName, FollowsTheWindowsRuleWhereBackslashesSeparate) {
  // Trailing separators are dropped before the last part is taken, so "a//b///" gives "b". When no
  // name is left, as for "/" or "", the answer is a single backslash on every platform.
  const std::pair<const char*, const char*> common[] = {
      {"/home/u/report.txt", "report.txt"}, {"/home/u/Data/", "Data"}, {"/", "\\"},
      {"plain", "plain"},                   {"", "\\"},                 {"a//b///", "b"},
  };
  for (auto [path, name] : common) EXPECT_EQ(baseName(path), name) << path;
#ifdef _WIN32
  // A drive or a share is a volume, not a name: "D:" and "\\server\share" have nothing after it
  // and give the backslash. Forward slashes separate here too.
  const std::pair<const char*, const char*> windows[] = {
      {"D:\\Data\\report.txt", "report.txt"}, {"D:\\Data\\", "Data"}, {"D:\\", "\\"},
      {"D:", "\\"}, {"\\\\server\\share", "\\"}, {"\\\\server\\share\\dir\\f.txt", "f.txt"},
      {"C:/mixed\\sep/name", "name"},
  };
  for (auto [path, name] : windows) EXPECT_EQ(baseName(path), name) << path;
#else
  EXPECT_EQ(baseName("dir\\with\\backslash"), "dir\\with\\backslash");
#endif
}

TEST(CommonDirs, ListsTheExistingFoldersInTableOrder) {
  TempDir dir;
  EnvVar profile("USERPROFILE", dir.str());
  writeFile(dir.path() / "Documents/a.txt", std::string(3000, 'a'));
  fs::create_directories(dir.path() / "Desktop");
  writeFile(dir.path() / "Music", std::string(1024, 'm'));  // a file of that name is listed too
  fs::create_directories(dir.path() / "desktop-not-this");
  writeFile(dir.path() / "elsewhere/v.bin", std::string(2048, 'v'));
  makeDirectoryLink(dir.path() / "elsewhere", dir.path() / "Videos");

  App app;
  auto list = app.GetCommonDirs();
  // 3000 / 1024 is 2.93, shown as "2.9 KB". The empty Desktop and the linked Videos show 未知,
  // although 2048 bytes lie behind the link.
  const std::tuple<const char*, const char*, const char*> expected[] = {
      {"Desktop", "桌面", "未知"},
      {"Documents", "文档", "2.9 KB"},
      {"Music", "音乐", "1.0 KB"},
      {"Videos", "视频", "未知"},
  };
  ASSERT_EQ(list.size(), std::size(expected));
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& [folder, name, size] = expected[i];
    EXPECT_EQ(list[i].Path, dir.str(folder));
    EXPECT_EQ(list[i].Name, name);
    EXPECT_EQ(list[i].Size, size);
    EXPECT_EQ(list[i].Type, "common");
    EXPECT_FALSE(list[i].Selected);
  }

  // A second call replaces the list, and with it the selection.
  ASSERT_TRUE(app.setSelected("common", dir.str("Documents"), true));
  EXPECT_TRUE(app.snapshot().commonDirs[1].Selected);
  fs::remove_all(dir.path() / "Desktop");
  list = app.GetCommonDirs();
  ASSERT_EQ(list.size(), 3u);
  for (const auto& item : app.snapshot().commonDirs) EXPECT_FALSE(item.Selected);
}

TEST(CommonDirs, UnsetProfileLooksInTheCurrentFolder) {
  if (plat::kXdgPlaces) GTEST_SKIP() << "a Linux desktop looks below the home folder (linux_places_test)";
  TempDir dir;
  EnvVar profile("USERPROFILE", std::nullopt);
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  App app;
  EXPECT_TRUE(app.GetCommonDirs().empty());
  fs::create_directories(dir.path() / "Pictures");
  auto list = app.GetCommonDirs();
  // Set back before ASSERT_EQ can leave the test, since later tests in this process share the
  // working folder.
  fs::current_path(before);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Path, "Pictures");
  EXPECT_EQ(list[0].Name, "图片");
}

TEST(Selection, ChangesOnlyTheNamedRecord) {
  TempDir dir;
  // All three variables point below the TempDir, which keeps the real user's folders out of the
  // lists.
  EnvVar profile("USERPROFILE", dir.str("profile"));
  EnvVar local("LOCALAPPDATA", dir.str("local"));
  EnvVar roaming("APPDATA", dir.str("roaming"));
  fs::create_directories(dir.path() / "profile/Desktop");
  fs::create_directories(dir.path() / "profile/Music");
  writeFile(dir.path() / "x", "x");
  writeFile(dir.path() / "y", "y");
  App app;
  // Nothing listed yet: nothing to select.
  EXPECT_FALSE(app.setSelected("browser", "Chrome", false));
  app.GetBrowsers();
  app.GetCommonDirs();
  ASSERT_EQ(app.AddCustomPath(dir.str("x")), "");
  ASSERT_EQ(app.AddCustomPath(dir.str("y")), "");

  EXPECT_TRUE(app.setSelected("browser", "Edge", false));
  EXPECT_TRUE(app.setSelected("common", dir.str("profile/Music"), true));
  EXPECT_TRUE(app.setSelected("custom", dir.str("y"), false));
  // The pairs fail by letter case, by a path from another list, by an unknown kind or by empty
  // text. All ask for true, so a wrongly accepted "edge" would undo the deselection above and show
  // in the snapshot.
  const std::tuple<const char*, std::string> refused[] = {
      {"browser", "edge"}, {"common", dir.str("x")}, {"custom", dir.str("profile/Music")},
      {"drive", "C"},      {"", ""},
  };
  for (const auto& [kind, key] : refused) EXPECT_FALSE(app.setSelected(kind, key, true)) << kind << key;

  const auto s = app.snapshot();
  for (const auto& b : s.browsers) EXPECT_EQ(b.Selected, b.Name != "Edge") << b.Name;
  EXPECT_FALSE(s.commonDirs[0].Selected);
  EXPECT_TRUE(s.commonDirs[1].Selected);
  EXPECT_TRUE(s.customPaths[0].Selected);
  EXPECT_FALSE(s.customPaths[1].Selected);
  // The page's copy comes back with the flag.
  EXPECT_FALSE(app.GetCustomPaths()[1].Selected);
  // A new detection selects every browser again.
  app.GetBrowsers();
  for (const auto& b : app.snapshot().browsers) EXPECT_TRUE(b.Selected);
}

namespace {

// One drive as the fake reports it, with sizes in bytes. The code goes through driveKindText, so
// the list is tested with the real mapping.
struct FakeDrive {
  RootStatus status;
  unsigned code;
  int64_t size, free;
};

// Builds a layer that answers from the map and logs each question. The lambdas hold a reference to
// the map and a pointer to the log, so both must outlive the layer.
DriveLayer fakeLayer(const std::map<std::string, FakeDrive>& drives, std::vector<std::string>* asked) {
  auto find = [&drives](const std::string& letter) -> const FakeDrive* {
    auto it = drives.find(letter);
    return it == drives.end() ? nullptr : &it->second;
  };
  return DriveLayer{
      [=](const std::string& l) {
        asked->push_back("status " + l);
        const FakeDrive* d = find(l);
        return d ? d->status : RootStatus::NotFound;
      },
      [=](const std::string& l) {
        asked->push_back("type " + l);
        // The result of find is used unchecked here and in the two answers below: a letter missing
        // from the map may be asked for its status only, so listDrives has to stop at NotFound.
        return driveKindText(find(l)->code);
      },
      [=](const std::string& l) {
        asked->push_back("size " + l);
        return find(l)->size;
      },
      [=](const std::string& l) {
        asked->push_back("free " + l);
        return find(l)->free;
      },
  };
}

}  // namespace

TEST(Drives, KindCodesMapToTexts) {
  // Just 2, 4 and 5 have a text of their own; the other codes tried, up to the largest unsigned,
  // fall back to "fixed".
  const std::pair<unsigned, const char*> cases[] = {
      {0, "fixed"}, {1, "fixed"}, {2, "removable"}, {3, "fixed"}, {4, "remote"}, {5, "cdrom"},
      {6, "fixed"}, {7, "fixed"}, {0xFFFFFFFFu, "fixed"},
  };
  for (auto [code, text] : cases) EXPECT_EQ(driveKindText(code), text) << code;
}

TEST(Drives, ListsLettersCToZWithLabelsAndSizes) {
  const int64_t gib = int64_t{1} << 30;
  // NotFound hides a drive, so G is left out despite its sizes. F fails in another way and stays
  // listed, with unknown sizes.
  const std::map<std::string, FakeDrive> drives = {
      {"A", {RootStatus::Exists, 2, gib, gib}},           // never probed
      {"C", {RootStatus::Exists, 3, 100 * gib, 40 * gib}},
      {"D", {RootStatus::Exists, 6, gib, gib / 2}},        // RAM disk
      {"E", {RootStatus::Exists, 2, 16 * gib, 0}},         // USB stick, full
      {"F", {RootStatus::OtherFailure, 5, 0, 0}},          // optical drive, no disc
      {"G", {RootStatus::NotFound, 3, gib, gib}},
      {"Y", {RootStatus::Exists, 0, gib, gib}},
      {"Z", {RootStatus::Exists, 4, 2 * gib, gib}},
  };
  std::vector<std::string> asked;
  const auto list = listDrives(fakeLayer(drives, &asked));
  // The kind "removable" becomes "usb" in the record, and E's 0 free bytes read as 未知.
  const std::vector<std::string> expected = {
      R"j({"letter":"C","label":"C: (系统盘)","type":"fixed","size":"100.0 GB","free":"40.0 GB"})j",
      R"j({"letter":"D","label":"D: (本地磁盘)","type":"fixed","size":"1.0 GB","free":"512.0 MB"})j",
      R"j({"letter":"E","label":"E: (U盘)","type":"usb","size":"16.0 GB","free":"未知"})j",
      R"j({"letter":"F","label":"F: (光驱)","type":"cdrom","size":"未知","free":"未知"})j",
      R"j({"letter":"Y","label":"Y: (本地磁盘)","type":"fixed","size":"1.0 GB","free":"1.0 GB"})j",
      R"j({"letter":"Z","label":"Z: (网络)","type":"remote","size":"2.0 GB","free":"1.0 GB"})j",
  };
  std::vector<std::string> got;
  for (const auto& d : list) got.push_back(Json(d).dump());
  EXPECT_EQ(got, expected);

  // Every letter from C to Z is probed once, and a listed one is asked in a fixed order.
  EXPECT_EQ(std::count_if(asked.begin(), asked.end(),
                          [](const std::string& a) { return a.starts_with("status "); }),
            24);
  // C to Z are 26 - 2 = 24 letters. A is in the map with an existing root, so only skipping the
  // letter keeps it out of the log.
  EXPECT_EQ(std::find(asked.begin(), asked.end(), "status A"), asked.end());
  auto c = std::find(asked.begin(), asked.end(), "status C");
  ASSERT_LE(c + 4, asked.end());
  EXPECT_EQ(std::vector<std::string>(c, c + 4),
            (std::vector<std::string>{"status C", "type C", "size C", "free C"}));
}

TEST(Drives, NoDriveGivesAnEmptyList) {
  std::vector<std::string> asked;
  // The temporary map lives until the end of the full expression, so the layer's reference to it
  // holds throughout listDrives.
  EXPECT_EQ(Json(listDrives(fakeLayer({}, &asked))).dump(), "[]");
#ifndef _WIN32
  App app;
  EXPECT_TRUE(app.GetDrives().empty()) << "POSIX has no drive letters";
#endif
}
