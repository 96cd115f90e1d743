// The call dispatch between page and App: names, argument decoding, answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "core/app.h"
#include "page/bridge.h"
#include "page/manifest_json.h"
#include "page/page_address.h"
#include "page/page_script.h"
#include "page/records_json.h"
#include "test_support.h"

namespace {

// The text that tells a refused argument list from other failed answers. isParseRejection compares
// against it, so the wording here has to match the dispatcher's exactly, the trailing space
// included.
const std::string kParsePrefix = "error parsing arguments: ";

// Answers carry JSON text, so an expected string has to be encoded before it is compared: an empty
// text becomes two quote characters, not nothing.
std::string quoted(const std::string& text) { return Json(text).dump(); }

// A success is turned away before its JSON is looked at. For a failure, rfind with position 0
// matches only at the very start, so a message that merely contains the prefix further on, or an
// unknown name's message, gives false.
bool isParseRejection(const BridgeAnswer& answer) {
  if (answer.ok) return false;
  Json text = Json::parse(answer.json);
  return text.is_string() && text.get<std::string>().rfind(kParsePrefix, 0) == 0;
}

// An App whose custom list holds two files of a temporary folder.
struct AppWithTwoCustomItems : ::testing::Test {
  // AddCustomPath answers an empty string on success. The order fixes the indices the tests use:
  // a.txt is 0 and b.txt is 1. Their lengths come back later as "5 B" and "1 B". A failed ASSERT
  // here keeps the test body from running.
  void SetUp() override {
    writeFile(dir.path() / "a.txt", "12345");
    writeFile(dir.path() / "b.txt", "1");
    ASSERT_EQ(app.AddCustomPath(dir.str("a.txt")), "");
    ASSERT_EQ(app.AddCustomPath(dir.str("b.txt")), "");
  }
  // Goes through the dispatcher instead of asking the App, so two such texts compared before and
  // after a call show a change in any field or in the order, exactly as the page would receive it.
  std::string customJson() { return dispatchCall(app, "GetCustomPaths", "[]").json; }

  // Declared before app, hence destroyed after it: the App never outlives the folder its custom
  // paths point into.
  TempDir dir;
  App app;
};

TEST(BridgeNames, ExactlyTheTenOperationsAreBound) {
  App app;
  // A wrong argument count reaches the decoder only for a bound name; it runs nothing.
  for (const char* name : {"AddCustomPath", "GetBrowsers", "GetCommonDirs", "GetCustomPaths",
                           "GetDrives", "PickDestFolder", "PickFile", "PickFolder",
                           "RemoveCustomPath", "StartBackup"}) {
    EXPECT_TRUE(isParseRejection(dispatchCall(app, name, "[1,2,3]"))) << name;
  }
  // Each of these misses a bound name by case, a trailing space, a prefix, or altogether, so the
  // lookup has to compare the whole name exactly. The arguments "[]" would suit a call without
  // parameters, which leaves the name as the cause of the failure.
  for (const char* name : {"startup", "setSelected", "readFirefoxBookmarks", "countFirefoxSQLite",
                           "countJSONBookmarks", "exportBookmarksToHTML", "snapshot",
                           "getBrowsers", "GetBrowsers ", "", "App.GetBrowsers"}) {
    BridgeAnswer answer = dispatchCall(app, name, "[]");
    EXPECT_FALSE(answer.ok) << name;
    // The name is checked before the arguments are decoded, so an unknown name must not be
    // reported as a decoding error.
    EXPECT_FALSE(isParseRejection(answer)) << name;
  }
}

TEST_F(AppWithTwoCustomItems, UndecodableArgumentsAreRejectedAndChangeNothing) {
  struct Case {
    const char* method;
    const char* args;
  };
  // Indices 0 and 1 exist in the fixture on purpose. A decoder that took "[1.0]" or "[1e0]" as 1
  // would remove b.txt, and the comparison at the end would show it. 9223372036854775808 is one
  // more than the largest int64, so it must be refused and not wrapped. The remaining rows give
  // wrong types, wrong counts, JSON that is no array, and text that ends too early.
  const std::vector<Case> cases = {
      {"RemoveCustomPath", "[1.5]"},
      {"RemoveCustomPath", "[1.0]"},
      {"RemoveCustomPath", "[1e0]"},
      {"RemoveCustomPath", R"(["0"])"},
      {"RemoveCustomPath", "[null]"},
      {"RemoveCustomPath", "[true]"},
      {"RemoveCustomPath", "[[0]]"},
      {"RemoveCustomPath", "[9223372036854775808]"},
      {"RemoveCustomPath", "[]"},
      {"RemoveCustomPath", "[0,1]"},
      {"RemoveCustomPath", "0"},
      {"RemoveCustomPath", R"({"index":0})"},
      {"RemoveCustomPath", "[0"},
      {"RemoveCustomPath", ""},
      {"AddCustomPath", "[1]"},
      {"AddCustomPath", "[null]"},
      {"AddCustomPath", R"([["x"]])"},
      {"AddCustomPath", "[]"},
      {"AddCustomPath", R"(["x","y"])"},
      {"StartBackup", "[0]"},
      {"StartBackup", "[]"},
      {"GetCustomPaths", "[null]"},
      {"GetCustomPaths", "{}"},
  };
  const std::string before = customJson();
  for (const auto& c : cases) {
    // The dispatch in the message runs only when the expectation fails, because gtest evaluates
    // streamed operands only then. In a passing test each case is dispatched once.
    EXPECT_TRUE(isParseRejection(dispatchCall(app, c.method, c.args)))
        << c.method << " " << c.args << " gave " << dispatchCall(app, c.method, c.args).json;
  }
  // One comparison after all cases is enough: a call that was refused but had still run would have
  // left its mark on the list.
  EXPECT_EQ(customJson(), before);
}

// An index that decodes but points at nothing is no error. With two items, -1, 2 and both ends of
// the int64 range answer null and leave the list alone, while 0 removes a.txt and moves b.txt up
// to index 0.
TEST_F(AppWithTwoCustomItems, RemoveTakesAnyInt64AndAnswersNull) {
  const std::string before = customJson();
  for (const char* args : {"[-1]", "[2]", "[9223372036854775807]", "[-9223372036854775808]"}) {
    BridgeAnswer answer = dispatchCall(app, "RemoveCustomPath", args);
    EXPECT_TRUE(answer.ok) << args;
    EXPECT_EQ(answer.json, "null") << args;
  }
  EXPECT_EQ(customJson(), before);

  BridgeAnswer answer = dispatchCall(app, "RemoveCustomPath", "[0]");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, "null");
  Json list = Json::parse(customJson());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], "b.txt");
}

TEST_F(AppWithTwoCustomItems, AddAnswersNullOrThePlainErrorText) {
  // An empty file, so the first case also shows that a size of zero bytes is accepted.
  writeFile(dir.path() / "c.txt", "");
  struct Case {
    std::string path;
    bool ok;
    std::string json;
  };
  // The cases share one App and run in order. Only c.txt is added, which takes the list from 2 to
  // 3; the repeated, the missing and the empty path add nothing. An empty path gives the same
  // message as a missing one, with nothing after the colon.
  const std::vector<Case> cases = {
      {dir.str("c.txt"), true, "null"},
      {dir.str("a.txt"), false, quoted("该路径已添加")},
      {dir.str("missing"), false, quoted("路径不存在: " + dir.str("missing"))},
      {"", false, quoted("路径不存在: ")},
  };
  for (const auto& c : cases) {
    // Built with Json and not by joining strings, so that backslashes or other characters in the
    // temporary path are escaped properly.
    BridgeAnswer answer = dispatchCall(app, "AddCustomPath", Json::array({c.path}).dump());
    EXPECT_EQ(answer.ok, c.ok) << c.path;
    EXPECT_EQ(answer.json, c.json) << c.path;
  }
  EXPECT_EQ(Json::parse(customJson()).size(), 3u);
}

// Compares texts, not parsed values, so the order of the keys counts as well. This needs a Json
// type that keeps keys in the order they were inserted or read, which the key list further down
// relies on too.
TEST_F(AppWithTwoCustomItems, RecordsTravelWithTheirKeysInFieldOrder) {
  Json expected = Json::array();
  expected.push_back({{"path", dir.str("a.txt")}, {"type", "custom"}, {"name", "a.txt"},
                      {"size", "5 B"}, {"selected", true}});
  expected.push_back({{"path", dir.str("b.txt")}, {"type", "custom"}, {"name", "b.txt"},
                      {"size", "1 B"}, {"selected", true}});
  EXPECT_EQ(customJson(), expected.dump());

  // A destination below a regular file cannot be created: the failure travels in the record.
  BridgeAnswer run =
      dispatchCall(app, "StartBackup", Json::array({dir.str("a.txt") + "/dest"}).dump());
  // ok says only that the call was decoded and carried out. The backup itself fails here, and that
  // is told by the record: finished is true, percent is still 0 and error holds the sentence.
  ASSERT_TRUE(run.ok);
  Json record = Json::parse(run.json);
  std::vector<std::string> keys;
  for (const auto& item : record.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"current", "percent", "total", "done", "finished",
                                            "error"}));
  EXPECT_EQ(record["finished"], true);
  EXPECT_EQ(record["percent"], 0);
  // Only the beginning is compared; what follows the colon is left open.
  EXPECT_EQ(record["error"].get<std::string>().rfind("无法创建目录: ", 0), 0u) << run.json;
}

// A list without items must arrive as "[]" and not as "null", so that the page can walk through it
// without a special case.
TEST(BridgeLists, EmptyListsTravelAsEmptyArrays) {
  App app;
  EXPECT_EQ(dispatchCall(app, "GetCustomPaths", "[]").json, "[]");
  // Points the home folder to a place that does not exist, so that no common folder can be found
  // below it.
  EnvVar profile("USERPROFILE", "/nonexistent-profile");
  EXPECT_EQ(dispatchCall(app, "GetCommonDirs", "[]").json, "[]");
}

// Answers what the test sets and remembers what it was asked.
class RecordingContext : public ShellContext {
 public:
  explicit RecordingContext(std::string answer) : answer_(std::move(answer)) {}
  // Opens nothing. The request is copied into the list before the fixed answer goes back, so a
  // test can check after the dispatch what was asked and how often.
  std::string openDialog(const DialogRequest& request) override {
    requests.push_back(request);
    return answer_;
  }
  std::vector<DialogRequest> requests;

 private:
  std::string answer_;
};

TEST(BridgePickers, AnswerTheChosenPathAsText) {
  struct Case {
    const char* method;
    const char* title;
    bool folder;
    bool createFolders;
  };
  // PickFolder and PickDestFolder both ask for a folder; besides the title they differ in
  // createFolders, which only the choice of a destination sets.
  const std::vector<Case> cases = {
      {"PickFile", "选择要备份的文件", false, false},
      {"PickFolder", "选择要备份的文件夹", true, false},
      {"PickDestFolder", "选择备份保存位置", true, true},
  };
  for (const auto& c : cases) {
    App app;
    // Each case starts with a new App, so this call comes before startup has handed over a
    // context. The picker then answers an empty text instead of failing.
    EXPECT_EQ(dispatchCall(app, c.method, "[]").json, quoted("")) << "no context yet";
    // The test keeps its own share of the context, so it can still read the recorded requests
    // after the App has used it.
    auto ctx = std::make_shared<RecordingContext>("/home/用户/选中");
    app.startup(ctx);
    BridgeAnswer answer = dispatchCall(app, c.method, "[]");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, quoted("/home/用户/选中"));
    // Guards the reads of requests[0]. Exactly one request also shows that a pick asks once and
    // does not repeat the dialog.
    ASSERT_EQ(ctx->requests.size(), 1u) << c.method;
    EXPECT_EQ(ctx->requests[0].title, c.title);
    EXPECT_EQ(ctx->requests[0].folder, c.folder) << c.method;
    EXPECT_EQ(ctx->requests[0].createFolders, c.createFolders) << c.method;
  }
}

// A byte that is not part of valid UTF-8 becomes the code point 0x10FF00 plus its value: 0xFF
// gives U+10FFFF, encoded F4 8F BF BF, and 0xFE gives U+10FFFE, encoded F4 8F BF BE. rawText turns
// them back, so a file with such a path can still be opened after its trip through the page.
TEST(BridgePickers, PathsThatAreNotUtf8GiveAnAnswerThatKeepsTheirBytes) {
  App app;
  app.startup(std::make_shared<RecordingContext>("/tmp/\xff\xfe"));
  BridgeAnswer answer = dispatchCall(app, "PickFile", "[]");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, quoted("/tmp/\xF4\x8F\xBF\xBF\xF4\x8F\xBF\xBE"));
  EXPECT_EQ(rawText(Json::parse(answer.json).get<std::string>()), "/tmp/\xff\xfe");
}

// The arguments are the kind of list, the item's path and the new state. The answer true means the
// item was found and set; only b.txt changes and a.txt stays selected.
TEST_F(AppWithTwoCustomItems, SelectionReachesTheAppsList) {
  BridgeAnswer answer =
      dispatchSelection(app, Json::array({"custom", dir.str("b.txt"), false}).dump());
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, "true");
  Json list = Json::parse(customJson());
  EXPECT_EQ(list[0]["selected"], true);
  EXPECT_EQ(list[1]["selected"], false);

  // An unknown path or an unknown kind is still a well-formed request, so it answers false and is
  // not refused as undecodable.
  EXPECT_EQ(dispatchSelection(app, R"(["custom","/no/such/item",false])").json, "false");
  EXPECT_EQ(dispatchSelection(app, R"(["nothing","x",true])").json, "false");

  // Taken after b.txt was deselected, so the last comparison also shows that the refused calls did
  // not undo that change.
  const std::string before = customJson();
  for (const char* args : {R"(["custom","x"])", R"(["custom","x",0])", R"([1,"x",true])",
                           R"(["custom",null,true])", R"(["custom","x",true,1])", "nope"}) {
    EXPECT_TRUE(isParseRejection(dispatchSelection(app, args))) << args;
  }
  EXPECT_EQ(customJson(), before);
}

}  // namespace

namespace {

TEST(PageAddress, OnlyThePagesOwnOriginMayCall) {
  struct Case {
    const char* uri;
    bool page;
  };
  const std::vector<Case> cases = {
      {"vostrelan://app/", true},
      {"vostrelan://app/index.html", true},
      {"vostrelan://app/assets/x.js?v=1#top", true},
      {"vostrelan://app", false},
      {"vostrelan://app.other/", false},
      {"vostrelan://app:8080/", false},
      {"vostrelan://apps/", false},
      {"vostrelan://user@app/", false},
      {"vostrelan:app/", false},
      {"http://app/", false},
      {"https://example.com/vostrelan://app/", false},
      {"about:blank", false},
      {"data:text/html,vostrelan://app/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isPageUri(c.uri), c.page) << c.uri;
}

TEST(PageAddress, RequestsFindTheirFilesBelowTheShortestIndexFolder) {
  // The nested index.html stands before the outer one, so taking the first index found would
  // choose the wrong folder. The shorter path, frontend/dist, has to win whatever the order.
  const std::vector<PageFile> files = {
      {"frontend/dist/assets/index-1a2b.js", "text/javascript", "js"},
      {"frontend/dist/nested/index.html", "text/html", "nested"},
      {"frontend/dist/index.html", "text/html", "root"},
      {"frontend/dist/assets/index-9f8e.css", "", "css"},
      {"frontend/dist/nested/assets/only-nested.js", "", "other"},
      {"frontend/dist/assets/sub/deep.js", "", "deep"},
  };
  struct Case {
    const char* path;
    const char* data;  // nullptr: no file answers
  };
  // Any path whose last part is index.html gives the root page, while assets are found only
  // directly in the root's assets folder. Files of the nested folder, files one level deeper and
  // the full stored path answer nothing, and neither does a near name such as /index.htm.
  const std::vector<Case> cases = {
      {"/", "root"},
      {"", "root"},
      {"/index.html", "root"},
      {"/some/where/index.html", "root"},
      {"/assets/index-1a2b.js", "js"},
      {"/assets/index-9f8e.css", "css"},
      {"/assets/only-nested.js", nullptr},
      {"/assets/sub/deep.js", nullptr},
      {"/assets/", nullptr},
      {"/assets/../index.html", "root"},
      {"/assets/missing.js", nullptr},
      {"/index.htm", nullptr},
      {"/frontend/dist/assets/index-1a2b.js", nullptr},
      {"/favicon.ico", nullptr},
  };
  for (const auto& c : cases) {
    const PageFile* file = findPageFile(files, c.path);
    if (!c.data) {
      EXPECT_EQ(file, nullptr) << c.path;
    } else {
      ASSERT_NE(file, nullptr) << c.path;
      EXPECT_EQ(file->data, c.data) << c.path;
    }
  }
  // The span covers only the first entry, a script. With no index.html there is no root folder to
  // search from, so even "/" finds nothing.
  EXPECT_EQ(findPageFile(std::span<const PageFile>(files.data(), 1), "/"), nullptr)
      << "no index.html, no page";
}

// Browsers refuse to run a module script that is not served with a JavaScript type. A type stored
// with the file is kept as it is, as application/javascript shows; only an empty one is derived
// from the extension, and an unknown extension falls back to application/octet-stream.
TEST(PageAddress, EveryFileHasATypeAModuleScriptCanRunWith) {
  struct Case {
    PageFile file;
    const char* mime;
  };
  const std::vector<Case> cases = {
      {{"a/index.html", "", ""}, "text/html"},
      {{"a/assets/x.js", "", ""}, "text/javascript"},
      {{"a/assets/x.css", "", ""}, "text/css"},
      {{"a/assets/x.svg", "", ""}, "image/svg+xml"},
      {{"a/assets/x.bin", "", ""}, "application/octet-stream"},
      {{"a/assets/x.js", "application/javascript", ""}, "application/javascript"},
  };
  for (const auto& c : cases) EXPECT_EQ(pageFileMime(c.file), c.mime) << c.file.path;
}

TEST(BridgeChannel, CancelTakesNoArgumentsAndOtherNamesAreRefused) {
  App app;
  EXPECT_TRUE(isChannelMethod("setSelected"));
  EXPECT_TRUE(isChannelMethod("cancelBackup"));
  EXPECT_FALSE(isChannelMethod("StartBackup"));
  // No run is under way here. Cancelling is still a success with null, so the page need not know
  // whether there is anything to stop.
  const BridgeAnswer cancel = dispatchChannel(app, "cancelBackup", "[]");
  EXPECT_TRUE(cancel.ok);
  EXPECT_EQ(cancel.json, "null");
  EXPECT_TRUE(isParseRejection(dispatchChannel(app, "cancelBackup", "[1]")));
  EXPECT_FALSE(dispatchChannel(app, "GetBrowsers", "[]").ok);
  EXPECT_EQ(dispatchChannel(app, "setSelected", R"(["nothing","x",true])").json, "false");
}

}  // namespace

namespace {

// A page that starts while a run works asks for it, with every row left out so far; a second
// start in the same window meanwhile is refused with a sentence.
TEST(BridgeCurrentRun, APageFindsTheRunUnderWayAndASecondStartIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "its left-out rows come from dangling file links, which Windows makes only with a privilege";
#endif
  TempDir dir;
  // The three links point at names that are never created, so each becomes a left-out row, while
  // b.txt gives the run something it can archive.
  std::filesystem::create_directories(dir.path() / "links");
  for (int i = 0; i < 3; ++i) {
    std::filesystem::create_symlink(dir.path() / ("gone" + std::to_string(i)),
                                    dir.path() / "links" / ("l" + std::to_string(i)));
  }
  writeFile(dir.path() / "b.txt", "1");
  App app;
  ASSERT_EQ(app.AddCustomPath(dir.str("links")), "");
  ASSERT_EQ(app.AddCustomPath(dir.str("b.txt")), "");
  EXPECT_TRUE(isChannelMethod("currentRun"));
  EXPECT_EQ(dispatchChannel(app, "currentRun", "[]").json, "null") << "no run yet";
  EXPECT_TRUE(isParseRejection(dispatchChannel(app, "currentRun", "[1]")));

  // Two signals between the threads: reached tells the test that the run stands still inside its
  // listener, and release lets it go on. The test would otherwise have to guess at timing.
  std::promise<void> reached, release;
  auto released = release.get_future().share();
  bool waited = false;
  // Holds the run at the first unfinished status that has left-out rows. The flag makes this
  // happen once; a second set_value on the same promise would throw. The final status is let
  // through, so the listener never blocks a finished run.
  app.setRunListener([&](const RunStatus& s) {
    if (waited || s.progress.Finished || s.leftOut.empty()) return;
    waited = true;
    reached.set_value();
    released.wait();
  });
  BridgeAnswer first;
  // StartBackup returns only when the run has ended, so it needs a thread of its own while the
  // test asks questions. The test reads first only after join, which makes the other thread's
  // write visible.
  std::thread run([&] { first = dispatchCall(app, "StartBackup", Json::array({dir.str("out")}).dump()); });
  reached.get_future().wait();

  const Json during = Json::parse(dispatchChannel(app, "currentRun", "[]").json);
  EXPECT_EQ(during["finished"], false);
  EXPECT_EQ(during["leftOutFrom"], 0);
  // A page that joins late gets the rows from index 0 on, all three of them, and not just those
  // reported after it asked.
  ASSERT_EQ(during["leftOut"].size(), 3u);
  EXPECT_EQ(during["leftOut"][0]["reason"], "链接目标不存在");
  // The refusal travels like a failed backup: the call is ok, and the record is finished with
  // kRunBusy as its error. The first run is not disturbed.
  const BridgeAnswer second = dispatchCall(app, "StartBackup", Json::array({dir.str("out")}).dump());
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(Json::parse(second.json)["error"], kRunBusy);
  EXPECT_EQ(Json::parse(second.json)["finished"], true);

  // Must come before join, because the run is still waiting in the listener and join would wait
  // for it without end.
  release.set_value();
  run.join();
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(Json::parse(first.json)["error"], "");
  // The run can still be asked for after it has finished. Left-out links do not make it a failure:
  // the error is empty, and the archive's path is there together with the three rows.
  const Json after = Json::parse(dispatchChannel(app, "currentRun", "[]").json);
  EXPECT_EQ(after["finished"], true);
  EXPECT_EQ(after["leftOut"].size(), 3u);
  EXPECT_NE(after["archivePath"].get<std::string>(), "");
  EXPECT_EQ(listTree(dir.path() / "out").size(), 1u) << "one archive: the second start wrote nothing";
}

// Keeps a file from being removed, even by root, while it lives: Linux's immutable attribute.
// held() is false where the file system or the process's rights give none.
class Unremovable {
 public:
  // Marks the file in the body, after file_ has been set, because mark() opens that path.
  explicit Unremovable(fs::path file) : file_(std::move(file)) { held_ = mark(true); }
  // Takes the mark away only if this object set it. An object of this type has to be destroyed
  // before the folder that holds the file, or the folder could not be cleared; declaring it after
  // the TempDir ensures that.
  ~Unremovable() {
    if (held_) mark(false);
  }
  // No copies: the first one destroyed would remove the mark while the other still reported it as
  // held.
  Unremovable(const Unremovable&) = delete;
  Unremovable& operator=(const Unremovable&) = delete;
  bool held() const { return held_; }

 private:
  // Reads the file's flags, changes the immutable bit alone and writes them back, so other
  // attributes stay. If reading fails, the && keeps the write from happening, since flags would
  // then hold no real value. The descriptor is closed on both outcomes.
  bool mark(bool on) {
#ifdef __linux__
    const int fd = ::open(file_.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
#else
    (void)on;
    return false;
#endif
  }

  fs::path file_;
  bool held_ = false;
};

// An old archive that a run keeping the last one cannot remove is named, with why, in the run a
// reloaded page takes up, as in the live status.
TEST(BridgeCurrentRun, AnOldArchiveThatCouldNotBeRemovedIsInTheTakenUpRun) {
  TempDir dir;
  writeFile(dir.path() / "a.txt", "1");
  App app;
  app.setManifestEncoder(encodeManifestComment);
  ASSERT_EQ(app.AddCustomPath(dir.str("a.txt")), "");
  ASSERT_EQ(app.setKeepLast(1), "");
  // Makes the archive that the second run, keeping only the last one, will want to remove.
  const RunStatus first = app.backupTo(dir.str("out"));
  ASSERT_EQ(first.progress.Error, "");
  const Unremovable pinned(pathOf(first.archivePath));
  if (!pinned.held()) GTEST_SKIP() << "no immutable attribute here to keep an archive from its removal";

  const BridgeAnswer second = dispatchCall(app, "StartBackup", Json::array({dir.str("out")}).dump());
  ASSERT_TRUE(second.ok);
  // Failing to remove an old archive does not fail the backup: the error stays empty and the
  // archive is listed under unremovedArchives. As nothing was removed, the key removedArchives is
  // absent rather than an empty list.
  ASSERT_EQ(Json::parse(second.json)["error"], "");
  const Json run = Json::parse(dispatchChannel(app, "currentRun", "[]").json);
  EXPECT_EQ(run["finished"], true);
  EXPECT_FALSE(run.contains("removedArchives"));
  ASSERT_EQ(run["unremovedArchives"].size(), 1u) << run.dump();
  EXPECT_EQ(run["unremovedArchives"][0]["path"], first.archivePath);
  EXPECT_NE(run["unremovedArchives"][0]["reason"].get<std::string>(), "") << "the system's reason";
  EXPECT_TRUE(fs::exists(pathOf(first.archivePath)));
}

}  // namespace

namespace {

// A path's bytes that are not UTF-8 travel to the page as code points it can hold and come back
// as the same bytes; a text that is UTF-8 travels as it is.
TEST(PageText, RawBytesTravelAndComeBackExactly) {
  const std::string escaped = pageText("\xff");
  // The literal is split after \xff because the following b is a hexadecimal digit and would be
  // read as part of the same escape.
  const struct {
    std::string raw;
    std::string page;  // "" where it only has to differ from raw and come back
  } cases[] = {
      {"/home/张三/文档", "/home/张三/文档"},
      {"", ""},
      {"/home/a\xff" "b", "/home/a" + escaped + "b"},
      {"\xe6\x96", ""},               // a character cut short
      {"\xc0\xaf", ""},               // an overlong '/'
      {"\xed\xa0\x80", ""},           // a surrogate
      {"\xf4\x90\x80\x80", ""},       // above U+10FFFF
      {"\xf4\x8f\xbd\x81", ""},       // U+10FF41 itself, which would else read as a byte
      {"\x80\x80\xfe\xff/名", ""},
  };
  EXPECT_EQ(escaped, "\xf4\x8f\xbf\xbf");
  for (const auto& c : cases) {
    const std::string page = pageText(c.raw);
    // An empty expected text is meant literally only when the raw text is empty too. In the other
    // rows it says that the exact form is not fixed, and the check is only that the text changed.
    if (!c.page.empty() || c.raw.empty()) EXPECT_EQ(page, c.page);
    else EXPECT_NE(page, c.raw);
    // Json's dump throws on a string that is not valid UTF-8, so getting through it shows that the
    // text can be sent.
    EXPECT_NO_THROW(Json::parse(Json(page).dump())) << "the page's text is UTF-8";
    EXPECT_EQ(rawText(page), c.raw);
  }
}

// A home folder whose path is not UTF-8: the common folder ticked in the page (by the path it
// was given) is selected and backed up.
TEST(PageText, ACommonFolderBelowAPathThatIsNotUtf8IsSelectedAndBackedUp) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows paths are always Unicode";
#endif
  Machine m;
  const std::string home = m.str("home\xff\xfe");
  EnvVar profile("USERPROFILE", home);
  writeFile(fs::path(home) / "Documents" / "报告.txt", "季度");
  App app;
  const Json dirs = Json::parse(dispatchCall(app, "GetCommonDirs", "[]").json);
  // Filled with the path exactly as the page receives it, escaped code points included, and sent
  // back unchanged. The two bytes at the end of the home folder's name have to survive both
  // directions.
  std::string path;
  for (const auto& d : dirs) {
    if (d["name"] == "文档") path = d["path"];
  }
  ASSERT_EQ(rawText(path), home + "/Documents");
  EXPECT_EQ(dispatchChannel(app, "setSelected", Json::array({"common", path, true}).dump()).json, "true");
  const Json record = Json::parse(dispatchCall(app, "StartBackup", Json::array({m.str("out")}).dump()).json);
  EXPECT_EQ(record["error"], "");
  const auto archives = listTree(m / "out");
  ASSERT_EQ(archives.size(), 1u);
  const auto entries = readZip(m / "out" / archives[0]);
  // The entry stands under the folder's shown name, 文档, and not under Documents, its name on disk.
  EXPECT_EQ(entryNames(entries), (std::vector<std::string>{"文档/报告.txt"}));
}

// The page-side script is made from the same table the shells dispatch from: every beside-App
// call becomes window.backend.<name>, and the shells route each by whether it acts at once.
TEST(BridgeChannel, ThePageScriptOffersEveryCallOfTheTableBesideApp) {
  App app;
  const std::string script = pageScript({"true", "() => Promise.resolve('1null')"});
  for (const BesideCall& call : besideCalls()) {
    const std::string name(call.name);
    // The quotes around the name keep it from matching as a part of some longer name in the
    // script.
    EXPECT_NE(script.find("'" + name + "'"), std::string::npos) << name;
    EXPECT_EQ(isChannelMethod(name), call.atOnce) << name;
    // A call that acts at once never reaches a worker, and a worker's call is no channel message.
    EXPECT_EQ(dispatchCall(app, name, "[]").ok || isParseRejection(dispatchCall(app, name, "[]")), !call.atOnce)
        << name;
    // A name the channel does not know answers "unknown message", and the leading quote belongs to
    // the JSON text. A name it does know must give some other answer, here to four arguments.
    EXPECT_EQ(dispatchChannel(app, name, "[\"x\",\"y\",\"z\",\"w\"]").json.rfind("\"unknown message", 0) == 0,
              !call.atOnce)
        << name;
  }
  // The App's operations and the channel's messages must not share a name, or a shell could not
  // tell where to send the call.
  for (auto name : operationNames()) EXPECT_FALSE(isChannelMethod(name)) << name;
}

}  // namespace
