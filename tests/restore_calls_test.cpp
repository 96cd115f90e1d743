// The restore's calls beside window.backend.App, through the bridge as the page makes them: the
// archives found, the check with its status, each item's place on this machine, and the restore.
#include <gtest/gtest.h>

#include <mutex>

#include "core/app.h"
#include "core/bookmark_compare.h"
#include "core/settings.h"
#include "core/pickers.h"
#include "platform/platform.h"
#include "page/bridge.h"
#include "page/manifest_json.h"
#include "page/records_json.h"
#include "hand_zip.h"
#include "test_support.h"

namespace {

// Sends the arguments as JSON text and parses the answer. An answer that is not ok marks the test
// as failed but is still parsed, so tests that expect a refusal use dispatchCall directly.
Json call(App& app, const std::string& method, const Json& args) {
  const BridgeAnswer answer = dispatchCall(app, method, args.dump());
  EXPECT_TRUE(answer.ok) << method << " " << answer.json;
  return Json::parse(answer.json);
}

// A home with Documents, a custom folder and Chrome's bookmarks, backed up once by the program.
struct RestoreCalls : ::testing::Test {
  void SetUp() override {
    m.chromeBookmarks();
    writeFile(m / "profile/Documents/报告.txt", "第一季度");
    writeFile(m / "profile/Documents/sub/b.txt", "678");
    writeFile(m / "data/proj/x.txt", "x");
    // The encoder is enough here: the calls that describe and restore an archive read its manifest
    // without a decoder being set on the App.
    app.setManifestEncoder(encodeManifestComment);
    app.GetBrowsers();
    app.GetCommonDirs();
    ASSERT_TRUE(app.setSelected("common", m.str("profile/Documents"), true));
    ASSERT_EQ(app.AddCustomPath(m.str("data/proj")), "");
    const RunStatus status = app.backupTo(m.str("out"));
    ASSERT_EQ(status.progress.Error, "");
    archive = status.archivePath;
  }
  // The statuses the page would receive.
  void listen() {
    // The lock guards the list against a status arriving while a test reads it. Call this before
    // the action under test, since earlier statuses are not kept.
    app.setRunListener([this](const RunStatus& s) {
      std::lock_guard lock(mutex);
      statuses.push_back(s);
    });
  }

  // Declared before app so that it is destroyed after it, and the prepared folders outlast the App
  // that uses them.
  Machine m;
  App app;
  std::string archive;
  std::mutex mutex;
  std::vector<RunStatus> statuses;
};

TEST_F(RestoreCalls, TheArchivesOfTheFoldersAreListedNewestFirstWithWhatTheyHold) {
  // Its name fits the program's archives but its content does not. It must be listed with an error
  // and not dropped, and both its name and its file time put it after the real archive.
  writeFile(m / "out/Vostrelan_2020-01-01_0000.zip", "not an archive");
  fs::last_write_time(pathOf(m.str("out/Vostrelan_2020-01-01_0000.zip")),
                      fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  writeFile(m / "out/other.zip", handArchive({{"a.txt", "a"}}));
  writeFile(m / "out/Vostrelan_sub/Vostrelan_x.zip", handArchive({{"a.txt", "a"}}));
  // The same folder is given twice and one folder does not exist. The two results show that the
  // repeat adds nothing, the absent folder is no error, and neither other.zip nor the archive in
  // the subfolder is picked up.
  const Json list = call(app, "listArchives", Json::array({Json::array({m.str("out"), m.str("out"), m.str("none")})}));
  ASSERT_EQ(list.size(), 2u) << list.dump();
  EXPECT_EQ(list[0]["path"], archive);
  EXPECT_EQ(list[0]["manifest"], true);
  EXPECT_EQ(list[0]["browsers"], 1);
  EXPECT_EQ(list[0]["folders"], 2);
  // The three are the two files in Documents and the one in proj; the bookmarks file is not
  // counted.
  EXPECT_EQ(list[0]["files"], 3);
  EXPECT_EQ(list[0]["error"], "");
  // Sixteen characters is the length of a date and time to the minute, as in 2026-01-02 03:04.
  EXPECT_EQ(list[0]["time"].get<std::string>().size(), 16u) << list[0]["time"];
  EXPECT_EQ(list[1]["name"], "Vostrelan_2020-01-01_0000.zip");
  EXPECT_NE(list[1]["error"].get<std::string>().find("无法读取备份文件"), std::string::npos) << list[1];
}

TEST(RestoreCallsSettings, TheFoldersOfEarlierRunsAreRememberedAcrossStarts) {
  Machine m;
  writeFile(m / "data/a.txt", "a");
  const std::string settings = m.str("config/vostrelan/settings");
  {
    App app;
    app.useSettings(settings);
    ASSERT_EQ(app.AddCustomPath(m.str("data/a.txt")), "");
    ASSERT_EQ(app.backupTo(m.str("out1")).progress.Error, "");
    ASSERT_EQ(app.backupTo(m.str("out2")).progress.Error, "");
    ASSERT_EQ(app.backupTo(m.str("out1")).progress.Error, "");
    // Three runs leave two folders: going back to out1 moves it to the front instead of adding it
    // again.
    EXPECT_EQ(app.backupFolders(), (std::vector<std::string>{m.str("out1"), m.str("out2")}));
  }
  App later;
  later.useSettings(settings);
  // An empty list of folders makes the call fall back on the remembered ones. They hold three
  // archives, two in out1 and one in out2, so a second run into a folder does not overwrite the
  // first.
  const Json list = call(later, "listArchives", Json::array({Json::array()}));
  EXPECT_EQ(list.size(), 3u) << list.dump();
  Settings many;
  // With 30 folders the list is cut to its limit, and the newest, /f29, stays in front.
  for (int i = 0; i < 30; ++i) rememberBackupFolder(many, "/f" + std::to_string(i));
  EXPECT_EQ(backupFolders(many).size(), kBackupFoldersMax);
  EXPECT_EQ(backupFolders(many).front(), "/f29");
}

TEST_F(RestoreCalls, EachItemSaysWhereItGoesOnThisMachineOrWhyItCannot) {
  // Removes the parent of proj as well as proj itself. A missing folder alone could be made again,
  // but without its parent the item gets an empty target and a problem text.
  fs::remove_all(pathOf(m.str("data")));
  const Json d = call(app, "describeArchive", Json::array({archive}));
  ASSERT_EQ(d["error"], "");
  ASSERT_FALSE(d["manifest"].is_null());
  ASSERT_EQ(d["items"].size(), 3u) << d.dump();
  const Json& browser = d["items"][0];
  EXPECT_EQ(browser["kind"], "browser");
  EXPECT_EQ(browser["bookmarks"], 1);
  // Bookmarks go to an HTML file on the desktop, not back into the browser's profile. The rfind
  // from position 0 tests for a prefix.
  EXPECT_EQ(browser["target"].get<std::string>().rfind(m.str("profile/Desktop"), 0), 0u) << browser;
  EXPECT_TRUE(browser["target"].get<std::string>().ends_with(".html")) << browser;
  EXPECT_EQ(d["items"][1]["target"], m.str("profile/Documents"));
  EXPECT_EQ(d["items"][1]["files"], 2);
  EXPECT_EQ(d["items"][2]["target"], "");
  EXPECT_NE(d["items"][2]["problem"].get<std::string>().find("上级文件夹不存在"), std::string::npos) << d["items"][2];
}

TEST_F(RestoreCalls, ABrowserFoundHereSaysHowManyOfTheArchivesBookmarksItLacks) {
  // The browser still has the bookmark that was backed up, so the answer is 0. That differs from
  // null, which below stands for an item or a machine with nothing to compare.
  EXPECT_EQ(call(app, "describeArchive", Json::array({archive}))["items"][0]["missing"], 0);
  // The browser's bookmarks now: the archived link gone, two others there.
  writeFile(m / "local/Google/Chrome/User Data/Default/Bookmarks",
            R"({"roots":{"bookmark_bar":{"children":[{"type":"url","name":"x","url":"http://x/"},)"
            R"({"type":"url","name":"y","url":"http://y/"}]},"other":{"children":[]}}})");
  const Json d = call(app, "describeArchive", Json::array({archive}));
  EXPECT_EQ(d["items"][0]["missing"], 1) << d["items"][0];
  EXPECT_TRUE(d["items"][1]["missing"].is_null());
  // A browser no longer here: nothing to compare with.
  fs::remove_all(m / "local/Google");
  EXPECT_TRUE(call(app, "describeArchive", Json::array({archive}))["items"][0]["missing"].is_null());
}

TEST(MissingBookmarks, LinksOfTheArchiveThatTheBrowserLacksEachCount) {
  const std::string a = R"(<DT><A HREF="http://a/">a</A><DT><A HREF="http://b/?x=1&amp;y=2">b</A><DT><A HREF="http://a/">a</A>)";
  struct Case {
    std::string current;
    int64_t missing;
  };
  const std::vector<Case> cases = {
      {a, 0},
      {"", 3},
      {R"(<A HREF="http://a/">)", 1},
      {R"(<A HREF="http://b/?x=1&amp;y=2">)", 2},
      {R"(<A HREF="http://A/">)", 3},
      {R"(<A HREF="http://a/)", 3},  // cut short: no address
  };
  for (const auto& c : cases) EXPECT_EQ(missingBookmarks(a, c.current), c.missing) << c.current;
  // An address without its closing quote is no link on the archive's side either, so there is
  // nothing to miss.
  EXPECT_EQ(missingBookmarks(R"(<A HREF="unterminated)", ""), 0);
}

TEST_F(RestoreCalls, TheCheckTellsItsStatusAndNamesTheDamagedEntry) {
  listen();
  Json whole = call(app, "checkArchive", Json::array({archive}));
  EXPECT_EQ(whole["error"], "");
  EXPECT_EQ(whole["damaged"].size(), 0u);
  // At least the three files and the bookmarks; the test leaves room for folder entries.
  EXPECT_EQ(whole["entries"].get<int>() >= 4, true) << whole;
  {
    // Held for this block only. The listener takes the same mutex, so keeping it locked during the
    // next checkArchive call could block that call for good.
    std::lock_guard lock(mutex);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back().kind, "check");
    EXPECT_TRUE(statuses.back().progress.Finished);
    EXPECT_EQ(statuses.back().progress.Percent, 100);
  }
  // A byte of the Documents report's data, changed in place: its local header, then its data.
  std::string bytes = readFile(pathOf(archive));
  const std::string name = "文档/报告.txt";
  // Entries come before the central directory in a zip file, so the first match is the name in the
  // entry's local header.
  const auto at = bytes.find(name);
  ASSERT_NE(at, std::string::npos);
  const auto le16 = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8; };
  // A local header has 30 fixed bytes before the name. The signature check that follows guards
  // against a match found somewhere else.
  const std::size_t local = at - 30;
  ASSERT_EQ(bytes.substr(local, 4), "PK\x03\x04");
  // The name's length is at byte 26 of the header and the extra field's at 28, and the data
  // follows both. The name here has 17 bytes in UTF-8, so without an extra field the second data
  // byte is at local + 30 + 17 + 0 + 1, which is local + 48.
  bytes[local + 30 + le16(local + 26) + le16(local + 28) + 1] ^= 0x55;
  writeFile(pathOf(archive), bytes);
  Json damaged = call(app, "checkArchive", Json::array({archive}));
  // Only the changed entry is named; the damage does not stop the check or spill over to its
  // neighbours.
  ASSERT_EQ(damaged["damaged"].size(), 1u) << damaged;
  EXPECT_TRUE(damaged["damaged"][0]["name"].get<std::string>().ends_with("报告.txt")) << damaged;
  EXPECT_NE(damaged["damaged"][0]["reason"], "");
}

TEST_F(RestoreCalls, ARestoreToAFolderHonoursEachConflictChoice) {
  const std::string to = m.str("restored");
  // Items are chosen by their top-level name in the archive. The bookmarks are left out, so their
  // folder must not appear in the target.
  const Json items = Json::array({"文档", "proj"});
  listen();
  Json first = call(app, "startRestore", Json::array({archive, to, items, "keep"}));
  ASSERT_EQ(first["error"], "") << first;
  EXPECT_EQ(first["files"], 3);
  EXPECT_EQ(readFile(pathOf(to) / pathOf("文档/报告.txt")), "第一季度");
  EXPECT_EQ(readFile(pathOf(to) / "proj/x.txt"), "x");
  EXPECT_FALSE(fs::exists(pathOf(to) / pathOf("Chrome 书签")));
  {
    std::lock_guard lock(mutex);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back().kind, "restore");
    EXPECT_TRUE(statuses.back().progress.Finished);
  }

  writeFile(pathOf(to) / pathOf("文档/报告.txt"), "changed");
  // Counts by existence, not content: the edited report counts just as the two untouched files do.
  EXPECT_EQ(call(app, "countExistingFiles", Json::array({archive, to, items})), 3);
  Json skip = call(app, "startRestore", Json::array({archive, to, items, "skip"}));
  // The edited report is the one conflict and is skipped. The other two match the archive and are
  // reported as identical, not as skipped.
  EXPECT_EQ(skip["skipped"], 1) << skip;
  EXPECT_EQ(skip["identical"], 2) << skip;
  EXPECT_EQ(readFile(pathOf(to) / pathOf("文档/报告.txt")), "changed");
  Json keep = call(app, "startRestore", Json::array({archive, to, items, "keep"}));
  // Keeping both writes the archived report under a numbered name beside the edited one. Identical
  // files make no second copy, so one file is written and not three.
  EXPECT_EQ(keep["files"], 1) << keep;
  EXPECT_EQ(readFile(pathOf(to) / pathOf("文档/报告 (2).txt")), "第一季度");
  EXPECT_EQ(readFile(pathOf(to) / pathOf("文档/报告.txt")), "changed");
  Json replace = call(app, "startRestore", Json::array({archive, to, items, "replace"}));
  EXPECT_EQ(replace["files"], 1) << replace;
  EXPECT_EQ(readFile(pathOf(to) / pathOf("文档/报告.txt")), "第一季度");
}

TEST_F(RestoreCalls, ARestoreToTheOriginalPlacesBringsBackFilesAndTheBookmarksAsAFile) {
  fs::remove_all(pathOf(m.str("profile/Documents")));
  fs::remove_all(pathOf(m.str("data/proj")));
  // An empty target means the original places, as the manifest records them. Both source folders
  // were deleted above, so the files found afterwards can only come from the archive.
  Json result = call(app, "startRestore", Json::array({archive, "", Json::array({"Chrome 书签", "文档", "proj"}), "keep"}));
  ASSERT_EQ(result["error"], "") << result;
  EXPECT_EQ(result["notRestored"].size(), 0u) << result;
  EXPECT_EQ(readFile(m / "profile/Documents/报告.txt"), "第一季度");
  EXPECT_EQ(readFile(m / "profile/Documents/sub/b.txt"), "678");
  EXPECT_EQ(readFile(m / "data/proj/x.txt"), "x");
  ASSERT_EQ(result["bookmarks"].size(), 1u) << result;
  const Json& b = result["bookmarks"][0];
  EXPECT_EQ(b["browser"], "Chrome");
  EXPECT_EQ(b["folder"], m.str("profile/Desktop"));
  EXPECT_NE(readFile(pathOf(b["file"].get<std::string>())).find("http://a/"), std::string::npos);
  EXPECT_NE(b["hint"].get<std::string>().find("Chrome"), std::string::npos);
  // The browser's own files are never written.
  EXPECT_EQ(readFile(m / "local/Google/Chrome/User Data/Default/Bookmarks").find("<"), std::string::npos);
}

TEST_F(RestoreCalls, ACancelledRestoreEndsAndLeavesNoHalfFile) {
  // Added after the fixture's backup, hence the second backup below; Documents is still selected
  // in the same App. Its 8 MiB give the restore enough work for a cancel to arrive before the end.
  writeFile(m / "profile/Documents/big.bin", std::string(8 << 20, 'z'));
  const RunStatus status = app.backupTo(m.str("out2"));
  ASSERT_EQ(status.progress.Error, "");
  app.setRunListener([this](const RunStatus& s) {
    // Cancels from inside the status callback, at a moment when the restore is known to be
    // running. The finished check keeps the last status from sending another cancel.
    if (s.kind == "restore" && !s.progress.Finished) dispatchChannel(app, "cancelRestore", "[]");
  });
  const std::string to = m.str("restored");
  Json result = call(app, "startRestore", Json::array({status.archivePath, to, Json::array({"文档"}), "keep"}));
  EXPECT_TRUE(result["cancelled"].get<bool>()) << result;
  EXPECT_NE(result["error"], "");
  // The cancel may come before anything is written, and then there is no target folder to look
  // through.
  if (!fs::exists(pathOf(to))) return;
  for (const auto& name : listTree(pathOf(to))) {
    if (name.ends_with("big.bin")) {
      // The file may be absent or complete, at 8,388,608 bytes, but a shorter one would be a
      // leftover of the interrupted write.
      EXPECT_EQ(fs::file_size(pathOf(to) / pathOf(name)), 8u << 20) << name;
    }
  }
}

TEST(RestoreCallsForeign, AnArchiveWithoutManifestIsRestoredOnlyToAChosenFolder) {
  Machine m;
  App app;
  writeFile(m / "x.zip", handArchive({{"docs/a.txt", "a"}, {"top.txt", "t"}}));
  const Json d = call(app, "describeArchive", Json::array({m.str("x.zip")}));
  EXPECT_TRUE(d["manifest"].is_null());
  // Without a manifest the items are the top-level names of the archive, here docs and top.txt.
  // Nothing records where they came from, so they have no target and say why.
  ASSERT_EQ(d["items"].size(), 2u);
  EXPECT_EQ(d["items"][0]["kind"], "unknown");
  EXPECT_EQ(d["items"][0]["target"], "");
  EXPECT_NE(d["items"][0]["problem"], "");
  // The call itself is answered normally, and the refusal is in the result: an error and the one
  // chosen item under notRestored.
  Json original = call(app, "startRestore", Json::array({m.str("x.zip"), "", Json::array({"docs"}), "keep"}));
  EXPECT_NE(original["error"], "");
  EXPECT_EQ(original["notRestored"].size(), 1u);
  Json chosen = call(app, "startRestore", Json::array({m.str("x.zip"), m.str("to"), Json::array({"docs", "top.txt"}), "keep"}));
  EXPECT_EQ(chosen["error"], "") << chosen;
  EXPECT_EQ(readFile(m / "to/docs/a.txt"), "a");
  EXPECT_EQ(readFile(m / "to/top.txt"), "t");
  // A missing archive is also reported in the result's error field, since call expects the answer
  // to be ok.
  EXPECT_FALSE(call(app, "startRestore", Json::array({m.str("none.zip"), m.str("to"), Json::array({"docs"}), "keep"}))["error"]
                   .get<std::string>()
                   .empty());
}

TEST(RestoreCallsForeign, UndecodableArgumentsRunNothing) {
  App app;
  // In turn: a string where the list of items belongs, a number inside that list, too few
  // arguments, and a list where the archive's path belongs. The shared prefix shows that they were
  // refused while being decoded, before any restore began.
  for (const char* args : {R"(["a","b","c","keep"])", R"(["a","b",[1],"keep"])", R"(["a","b",[]])", R"([["a"]])"}) {
    const BridgeAnswer answer = dispatchCall(app, "startRestore", args);
    EXPECT_FALSE(answer.ok) << args;
    EXPECT_EQ(Json::parse(answer.json).get<std::string>().rfind("error parsing arguments: ", 0), 0u) << answer.json;
  }
  EXPECT_FALSE(dispatchCall(app, "listArchives", R"(["a"])").ok);
}

}  // namespace

namespace {

TEST(ShowFolder, OnlyAFolderThatExistsIsShownWithItsFileSelectedWhenThere) {
  TempDir dir;
  writeFile(dir.path() / "a.html", "x");
  struct Case {
    std::string path, folder, file;
    bool error;
  };
  // A missing file still shows its folder, with nothing selected, as long as that folder exists. A
  // folder given directly shows itself. A missing parent or an empty path is an error.
  const std::vector<Case> cases = {
      {dir.str("a.html"), dir.str(""), dir.str("a.html"), false},
      {dir.str("gone.html"), dir.str(""), "", false},
      {dir.str(""), dir.str(""), "", false},
      {dir.str("no/such/a.html"), "", "", true},
      {"", "", "", true},
  };
  for (const auto& c : cases) {
    const FolderToShow place = folderToShow(c.path);
    EXPECT_EQ(place.error.empty(), !c.error) << c.path << ": " << place.error;
    if (c.error) continue;
    // The expected folder goes through absolutePath so that both sides are written in the same
    // form.
    EXPECT_EQ(place.folder, plat::absolutePath(c.folder)) << c.path;
    EXPECT_EQ(place.file, c.file) << c.path;
  }
  // Without a window nothing is shown, and the page hears why.
  App app;
  const BridgeAnswer answer = dispatchCall(app, "openFolder", Json::array({dir.str("a.html")}).dump());
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(Json::parse(answer.json).get<std::string>(), "");
}

}  // namespace
