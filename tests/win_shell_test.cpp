// The Windows window's rules: the page's address and answers, navigations, the bridge's
// messages, WebView2's folder, versions, error texts, the runtime check and the window's place.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "page/records_json.h"
#include "shell/win/rules.h"

using namespace winshell;

namespace {

// The bodies are short and all different, so a matching body in the address tests also proves
// which file was picked. The last name has an extension without a type of its own and shows the
// fallback type.
const PageFile kFiles[] = {
    {"frontend/dist/index.html", {}, "<!doctype html>"},
    {"frontend/dist/assets/index-1a2b.js", {}, "console.log(1)"},
    {"frontend/dist/assets/index-3c4d.css", {}, "body{}"},
    {"frontend/dist/assets/logo.bin", {}, "\x01\x02"},
};

// The address must begin with the page's origin up to and including the slash after the host. That
// slash keeps out a longer host that merely begins with the same letters, and also a port. The
// bare origin without a slash is refused for the same reason, and the match is case-sensitive, so
// the upper-case form fails too.
TEST(WinShellAddress, OnlyThePageOriginIsThePage) {
  struct Case {
    const char* uri;
    bool page;
  } cases[] = {
      {"https://vostrelan.localhost/", true},
      {"https://vostrelan.localhost/index.html", true},
      {"https://vostrelan.localhost/assets/index-1a2b.js?x#y", true},
      {"https://vostrelan.localhost", false},
      {"https://vostrelan.localhost.evil.example/", false},
      {"https://vostrelan.localhost:8443/", false},
      {"http://vostrelan.localhost/", false},
      {"HTTPS://VOSTRELAN.LOCALHOST/", false},
      {"https://user@vostrelan.localhost/", false},
      {"vostrelan://app/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isPageAddress(c.uri), c.page) << c.uri;
}

// The lookup drops the query and the fragment first: "index.html?reload=1" and
// "index-3c4d.css#top" find their plain files. In these rows a path that ends in index.html gives
// the one page whatever folder stands before it, while an unknown name below assets is a 404 with
// a plain text type and an empty body. A foreign host gets the same 404, never a file.
TEST(WinShellAddress, RequestsGetTheirFileWithItsType) {
  struct Case {
    const char* uri;
    int status;
    const char* headers;
    std::string_view body;
  } cases[] = {
      {"https://vostrelan.localhost/", 200, "Content-Type: text/html", "<!doctype html>"},
      {"https://vostrelan.localhost/index.html?reload=1", 200, "Content-Type: text/html", "<!doctype html>"},
      {"https://vostrelan.localhost/deep/index.html", 200, "Content-Type: text/html", "<!doctype html>"},
      {"https://vostrelan.localhost/assets/index-1a2b.js", 200, "Content-Type: text/javascript", "console.log(1)"},
      {"https://vostrelan.localhost/assets/index-3c4d.css#top", 200, "Content-Type: text/css", "body{}"},
      {"https://vostrelan.localhost/assets/logo.bin", 200, "Content-Type: application/octet-stream", "\x01\x02"},
      {"https://vostrelan.localhost/assets/missing.js", 404, "Content-Type: text/plain", ""},
      {"https://vostrelan.localhost/assets/../index.html", 200, "Content-Type: text/html", "<!doctype html>"},
      {"https://vostrelan.localhost/assets/sub/x.js", 404, "Content-Type: text/plain", ""},
      {"https://vostrelan.localhost/favicon.ico", 404, "Content-Type: text/plain", ""},
      {"https://other.localhost/", 404, "Content-Type: text/plain", ""},
  };
  for (const auto& c : cases) {
    PageResponse r = pageResponse(kFiles, c.uri);
    EXPECT_EQ(r.status, c.status) << c.uri;
    // The table knows just two statuses, so the reason phrase follows from the expected status and
    // needs no column.
    EXPECT_EQ(r.reason, c.status == 200 ? "OK" : "Not Found") << c.uri;
    EXPECT_EQ(r.headers, c.headers) << c.uri;
    EXPECT_EQ(r.body, c.body) << c.uri;
  }
}

// Two rules meet here. For the window itself and for frames the address decides, as in
// isPageAddress, so about:blank, data:, file: and javascript: are refused in the rows that try
// them. For a new window the kind decides alone: even the page's own address is refused.
TEST(WinShellNavigation, OnlyThePageLoadsAndNoWindowOpens) {
  struct Case {
    Navigation kind;
    const char* uri;
    bool allowed;
  } cases[] = {
      {Navigation::Window, "https://vostrelan.localhost/", true},
      {Navigation::Window, "https://vostrelan.localhost/index.html#x", true},
      {Navigation::Frame, "https://vostrelan.localhost/assets/a.html", true},
      {Navigation::Window, "https://example.com/", false},
      {Navigation::Window, "file:///C:/Windows/win.ini", false},
      {Navigation::Window, "about:blank", false},
      {Navigation::Frame, "about:blank", false},
      {Navigation::Frame, "javascript:alert(1)", false},
      {Navigation::Window, "data:text/html,hi", false},
      {Navigation::NewWindow, "https://vostrelan.localhost/", false},
      {Navigation::NewWindow, "https://example.com/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(navigationAllowed(c.kind, c.uri), c.allowed) << c.uri;
}

// A call is accepted when id, method and args are all there and all strings. Args is itself JSON
// text inside a JSON string, so decodeCall takes off one layer of quoting and leaves the array to
// be parsed later.
TEST(WinShellMessages, CallsDecodeOnlyWithTheirThreeTexts) {
  // Two layers of escapes: the four backslashes in the message become two in args, and parsing
  // args would leave the single one of C:\照片.
  auto call = decodeCall(R"({"id":"k7:1","method":"AddCustomPath","args":"[\"C:\\\\照片\"]"})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, "k7:1");
  EXPECT_EQ(call->method, "AddCustomPath");
  EXPECT_EQ(call->args, R"(["C:\\照片"])");

  // Each of these breaks one condition: no text, valid JSON that is not an object, a cut-off
  // object, a missing id, a number as id, args as a real array instead of its text, and null for
  // the method. The result is an empty optional in each case; an exception would fail the test.
  for (const char* bad : {"", "null", "[]", "\"text\"", "{", R"({"method":"GetDrives","args":"[]"})",
                          R"({"id":1,"method":"GetDrives","args":"[]"})",
                          R"({"id":"1","method":"GetDrives","args":[]})",
                          R"({"id":"1","method":null,"args":"[]"})"}) {
    EXPECT_FALSE(decodeCall(bad)) << bad;
  }
}

// The reply is one string: a first character 1 for resolved or 0 for rejected, then the JSON text
// of the value. The page can thus split off the outcome before it parses the rest.
TEST(WinShellMessages, RepliesCarryTheIdAndTheReplyText) {
  // The flag true and the text [{"name":"桌面"}] give "1[{"name":"桌面"}]". The answer's text goes in
  // as it is and is escaped once more as a JSON string, not embedded as an array.
  Json resolved = Json::parse(encodeReply("a:2", {true, R"([{"name":"桌面"}])"}));
  EXPECT_EQ(resolved, Json::parse(R"({"id":"a:2","reply":"1[{\"name\":\"桌面\"}]"})"));
  // rejectedAnswer turns the plain message into a JSON string, which is why the reply has quotes
  // between the 0 and the text.
  Json rejected = Json::parse(encodeReply("a:3", rejectedAnswer("该路径已添加")));
  EXPECT_EQ(rejected["reply"], "0\"该路径已添加\"");
  // Text that is not UTF-8 still gives a message.
  Json odd = Json::parse(encodeReply("a:4", {true, "\"\xff\""}));
  // Only the id is checked, so what takes the place of the bad byte stays free. What counts is
  // that encodeReply neither throws nor gives unparsable text, since the call a:4 would then get
  // no answer.
  EXPECT_EQ(odd["id"], "a:4");
}

// The script is checked as text and not run. A changed spelling, even other quotes or spaces,
// therefore fails here although the script may still work.
TEST(WinShellMessages, TheScriptUsesChromeWebviewOnTheTopPageOnly) {
  const std::string script = bridgeScript();
  // The origin stands here without the final slash that isPageAddress asks for, because
  // location.origin never ends in one.
  EXPECT_NE(script.find("location.origin === 'https://vostrelan.localhost'"), std::string::npos);
  // In a frame window.top is another window, so a frame fails this condition even when it has the
  // page's own origin.
  EXPECT_NE(script.find("window === window.top"), std::string::npos);
  EXPECT_NE(script.find("window.chrome.webview"), std::string::npos);
  EXPECT_NE(script.find("'StartBackup'"), std::string::npos);
}

// The pattern decides whether there is a type at all: without one the list is empty. With a
// pattern but no name, the pattern is shown as its own name, so the user never sees an empty
// entry.
TEST(WinShellDialogs, OnlyTheArchivePickerOffersItsFileType) {
  using Types = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(winshell::dialogFileTypes({"选择备份文件", false, false, "ZIP 备份文件 (*.zip)", "*.zip"}),
            (Types{{"ZIP 备份文件 (*.zip)", "*.zip"}}));
  EXPECT_EQ(winshell::dialogFileTypes({"t", false, false, "", "*.zip"}), (Types{{"*.zip", "*.zip"}}));
  EXPECT_EQ(winshell::dialogFileTypes({"选择要备份的文件", false, false, "", ""}), Types{});
  // A folder dialog shows folders only: a filter would hide nothing and confuse.
  EXPECT_EQ(winshell::dialogFileTypes({"选择恢复到的文件夹", true, true, "x", "*.zip"}), Types{});
}

// Trailing backslashes are cut before the two folder names are added, one or several, so the
// result has no doubled separator. The two backslashes at the start of a network path stay.
TEST(WinShellFolders, WebView2WorksInTheUsersLocalApplicationData) {
  EXPECT_EQ(userDataFolder("C:\\Users\\张三\\AppData\\Local"),
            "C:\\Users\\张三\\AppData\\Local\\Vostrelan\\WebView2");
  EXPECT_EQ(userDataFolder("D:\\Profiles\\li\\"), "D:\\Profiles\\li\\Vostrelan\\WebView2");
  EXPECT_EQ(userDataFolder("\\\\server\\home\\li\\\\"), "\\\\server\\home\\li\\Vostrelan\\WebView2");
  // Without a base folder the answer is empty. Adding the names all the same would give
  // \Vostrelan\WebView2, a path at the root of whatever drive is current.
  EXPECT_EQ(userDataFolder(""), "");
  // A lone backslash is empty after the trimming and counts as no folder.
  EXPECT_EQ(userDataFolder("\\"), "");
}

// Without its browser process a web view cannot be reloaded and has to be made again, while a lost
// or hanging render process needs a reload only. The other kinds listed leave the window usable,
// and a number that is not known falls to None instead of a needless restart.
TEST(WinShellRecovery, AFailedProcessNeverLeavesABlankWindow) {
  struct Case {
    int kind;
    Recovery recovery;
  } cases[] = {
      {0, Recovery::Recreate},  // browser process exited
      {1, Recovery::Reload},    // render process exited
      {2, Recovery::Reload},    // render process unresponsive
      {3, Recovery::None},      // a frame's render process
      {4, Recovery::None},      // utility
      {6, Recovery::None},      // GPU
      {9, Recovery::None},      // unknown
  };
  for (const auto& c : cases) EXPECT_EQ(recoveryAfter(c.kind), c.recovery) << c.kind;
}

TEST(WinShellVersions, ComparedNumberByNumber) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"94.0.992.31", "94.0.992.31", 0},
      {"94.0.992.30", "94.0.992.31", -1},
      {"94.0.992.100", "94.0.992.31", 1},
      {"120.0.2210.91", "94.0.992.31", 1},
      {"93.9.9999.99", "94.0.992.31", -1},
      {"94.0.1000.0", "94.0.992.31", 1},
      {"94", "94.0.0.0", 0},
      {"94.0.992.31 canary", "94.0.992.31", 0},
      {"95.0.1020.0 beta", "94.0.992.31", 1},
      {"", "94.0.992.31", -1},
      {"x", "0", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    // The swapped call must give the opposite sign, so a comparison that favours one side shows
    // even where the first check passes.
    EXPECT_EQ(compareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
}

// The code is written as eight upper-case hex digits with leading zeros, so 0 becomes 0x00000000.
// The system's text loses its trailing spaces and line breaks, and the colon appears only if
// something is left.
TEST(WinShellErrors, CodeThenTheSystemsText) {
  EXPECT_EQ(hresultText(0x80070002u, "The system cannot find the file specified.\r\n"),
            "0x80070002: The system cannot find the file specified.");
  EXPECT_EQ(hresultText(0x800C0005u, ""), "0x800C0005");
  // The blank text is trimmed to nothing, so no colon is left hanging after the code.
  EXPECT_EQ(hresultText(0x80004005u, " \r\n"), "0x80004005");
  EXPECT_EQ(hresultText(0, "操作成功完成。\r\n"), "0x00000000: 操作成功完成。");
}

// A scripted run of the runtime check: what it asked, did and showed. The runtime that the
// installer leaves is `installed` (a recent one unless a test says otherwise).
struct RuntimeRun {
  // What the first version query finds; empty means that no runtime is there.
  std::optional<std::string> version;
  std::optional<std::string> installed = "120.0.2210.91";
  // The user's answer to the question, true for going on.
  bool ok = true;
  // For all four an empty text means success, which is the default, so a test sets just the step
  // that should fail.
  std::string downloadError, verifyError, runError, removeError;
  int exitCode = 0;
  bool cancelDuringDownload = false;
  // One line for each callback that acts or shows something, in the order of the calls. The
  // version and cancel queries leave no line, so tests do not depend on how often they are asked.
  std::vector<std::string> log;

  // Runs ensureRuntime with callbacks that only record and give the scripted answers. They are
  // matched by position, so their order must stay that of the struct they fill. An empty result
  // means the program may go on; otherwise it is the text of the failure.
  std::string check() {
    bool ran = false, cancelled = false;
    return ensureRuntime({
        [&] { return ran ? installed : version; },
        [&](std::string_view text) {
          log.push_back("ask: " + std::string(text));
          return ok;
        },
        [&](std::string& installer) {
          log.push_back("download");
          installer = "T:\\setup.exe";  // made before the download starts, removed whatever happens
          // The cancel query turns true only once the download has begun, like a click in the
          // progress window, and not already at the question.
          cancelled = cancelDuringDownload;
          return downloadError;
        },
        [&](const std::string& installer) {
          log.push_back("verify " + installer);
          return verifyError;
        },
        [&](const std::string& installer, int& code) {
          log.push_back("run " + installer);
          // Only an installer that started can change the runtime. After a runError the version
          // query goes on reporting the old state.
          ran = runError.empty();
          code = exitCode;
          return runError;
        },
        [&](const std::string& installer) {
          log.push_back("remove " + installer);
          return removeError;
        },
        [&](std::string_view text) { log.push_back("error box: " + std::string(text)); },
        [&](std::string_view step) { log.push_back("step: " + std::string(step)); },
        [&] { return cancelled; },
        [&](std::string_view text) { log.push_back("note: " + std::string(text)); },
    });
  }
};

using Log = std::vector<std::string>;
// Built from the program's own texts, so a new wording needs no change in the expected logs.
const std::string kAskRequired = "ask: " + std::string(kRuntimeRequired);
const std::string kDownloading = "step: " + std::string(kStepDownloading);
const std::string kVerifying = "step: " + std::string(kStepVerifying);
const std::string kInstalling = "step: " + std::string(kStepInstalling);

TEST(WinShellRuntime, ARecentRuntimeAsksNothing) {
  for (const char* version : {"94.0.992.31", "120.0.2210.91", "141.0.3537.57 dev"}) {
    RuntimeRun run;
    run.version = version;
    EXPECT_EQ(run.check(), "") << version;
    EXPECT_TRUE(run.log.empty()) << version;
  }
}

TEST(WinShellRuntime, CancelEndsTheRunWithoutInstalling) {
  // A cancel at the question ends with one log line: nothing was downloaded, so there is nothing
  // to remove and no error box.
  RuntimeRun missing;
  missing.ok = false;
  EXPECT_EQ(missing.check(), "WebView2 runtime not installed");
  EXPECT_EQ(missing.log, Log{kAskRequired});

  RuntimeRun old;
  // One below the lowest version accepted: it gets the outdated question instead of the required
  // one.
  old.version = "94.0.992.30";
  old.ok = false;
  EXPECT_EQ(old.check(), "WebView2 runtime not installed");
  EXPECT_EQ(old.log, Log{"ask: " + std::string(kRuntimeOutdated)});

  // Cancelled in the progress window while downloading: nothing runs, nothing is shown.
  RuntimeRun later;
  // Both are set, as a cancelled download also reports an error. The cancel has to be looked at
  // first, or the user would get an error box for his own click. The partial file is still
  // removed.
  later.cancelDuringDownload = true;
  later.downloadError = "downloading the WebView2 installer failed: 0x80004004";
  EXPECT_EQ(later.check(), "WebView2 runtime not installed");
  EXPECT_EQ(later.log, (Log{kAskRequired, kDownloading, "download", "remove T:\\setup.exe"}));
}

// The full order of a good run. The check of the file comes between download and start, so an
// unverified file is never run, and the removal waits until the installer has ended.
TEST(WinShellRuntime, OkDownloadsRunsAndRemovesTheInstallerShowingEachStep) {
  RuntimeRun run;
  EXPECT_EQ(run.check(), "");
  EXPECT_EQ(run.log, (Log{kAskRequired, kDownloading, "download", kVerifying, "verify T:\\setup.exe",
                          kInstalling, "run T:\\setup.exe", "remove T:\\setup.exe"}));
}

TEST(WinShellRuntime, TheRuntimeThatIsThereAfterwardsDecides) {
  // An installer that cannot be removed (held by a virus scanner) takes nothing from a good install.
  RuntimeRun held;
  held.removeError = "removing the WebView2 installer failed: 0x80070020";
  // A failed removal becomes a note at the end of the log; the result stays empty because the new
  // runtime was found.
  EXPECT_EQ(held.check(), "");
  EXPECT_EQ(held.log.back(), "note: removing the WebView2 installer failed: 0x80070020");

  // A status that is not 0 from an installer that installed all the same.
  RuntimeRun odd;
  // The value is above the range of int and is stored as -2147218431. It is not 0, and the run
  // still succeeds since the runtime found afterwards is recent.
  odd.exitCode = 0x80040C01;
  EXPECT_EQ(odd.check(), "");

  // Status 0, but no runtime, or still an old one.
  for (std::optional<std::string> after : {std::optional<std::string>(), std::optional<std::string>("90.0.818.66")}) {
    RuntimeRun quiet;
    quiet.installed = after;
    EXPECT_EQ(quiet.check(), kInstallFailed);
    EXPECT_EQ(quiet.log.back(), "error box: " + std::string(kInstallFailed));
  }

  RuntimeRun failed;
  failed.version = "90.0.818.66";
  failed.installed = "90.0.818.66";
  failed.exitCode = 1603;
  EXPECT_EQ(failed.check(), kInstallFailed);
  // The order at the end matters: the file is removed first, then the status is noted for the log,
  // and the box comes last.
  EXPECT_EQ(failed.log, (Log{"ask: " + std::string(kRuntimeOutdated), kDownloading, "download", kVerifying,
                             "verify T:\\setup.exe", kInstalling, "run T:\\setup.exe", "remove T:\\setup.exe",
                             "note: the installer ended with status 1603",
                             "error box: " + std::string(kInstallFailed)}));
}

// Whichever step fails, its own text is both shown and returned, and the steps after it are left
// out. The file is removed each time, also when the download itself failed, because its name is
// set before the transfer.
TEST(WinShellRuntime, EveryFailureOnTheWayIsShownAndEndsTheRun) {
  RuntimeRun download;
  download.downloadError = "downloading failed";
  EXPECT_EQ(download.check(), "downloading failed");
  EXPECT_EQ(download.log, (Log{kAskRequired, kDownloading, "download", "remove T:\\setup.exe",
                               "error box: downloading failed"}));

  RuntimeRun unsigned_;
  unsigned_.verifyError = "not signed by Microsoft";
  EXPECT_EQ(unsigned_.check(), "not signed by Microsoft");
  // Neither the installing step nor a "run" line appears: a file that fails the check is not
  // started.
  EXPECT_EQ(unsigned_.log, (Log{kAskRequired, kDownloading, "download", kVerifying, "verify T:\\setup.exe",
                                "remove T:\\setup.exe", "error box: not signed by Microsoft"}));

  RuntimeRun start;
  start.runError = "cannot start";
  EXPECT_EQ(start.check(), "cannot start");
  EXPECT_EQ(start.log.back(), "error box: cannot start");
  // The removal stands before the box, so the file does not lie there while the box waits for the
  // user.
  EXPECT_EQ(start.log[start.log.size() - 2], "remove T:\\setup.exe");
}

// Certain codes are taken as being offline and get a text of their own with the manual way, in
// place of the code and the system's words.
TEST(WinShellRuntime, NoNetworkIsSaidInPlainWordsWithTheManualDownload) {
  for (uint32_t offline : {0x800C0008u, 0x800C0005u, 0x80072EE7u, 0x80072EFDu}) {
    const std::string text = downloadFailureText(offline, "The download failed.");
    EXPECT_TRUE(text.starts_with("无法下载 WebView2 运行时: 这台电脑没有连上网络")) << text;
    EXPECT_NE(text.find(kManualDownload), std::string::npos) << text;
    EXPECT_NE(text.find("重新启动 Vostrelan"), std::string::npos) << text;
  }
  // Any other code keeps the technical form: a fixed start, then code and text as hresultText
  // joins them, with the line break cut off.
  EXPECT_EQ(downloadFailureText(0x80070070u, "There is not enough space on the disk.\r\n"),
            "downloading the WebView2 installer failed: 0x80070070: There is not enough space on the disk.");
}

// The arguments are the bytes received and the total, where 0 means an unknown total. A megabyte
// is 1048576 bytes: 1572864 gives 1.5, and 1310720 is exactly 1.25 and shows as 1.2, a tie going
// to the even digit. When more has arrived than announced, the total is dropped, since 3145728 of
// 2097152 would read 150%.
TEST(WinShellRuntime, TheDownloadShowsHowMuchHasArrived) {
  EXPECT_EQ(downloadStepText(0, 0), kStepDownloading);
  EXPECT_EQ(downloadStepText(1572864, 0), std::string(kStepDownloading) + " 1.5 MB");
  EXPECT_EQ(downloadStepText(1310720, 2621440), std::string(kStepDownloading) + " 50% (1.2 MB / 2.5 MB)");
  EXPECT_EQ(downloadStepText(2621440, 2621440), std::string(kStepDownloading) + " 100% (2.5 MB / 2.5 MB)");
  // A server that sends more than it announced.
  EXPECT_EQ(downloadStepText(3145728, 2097152), std::string(kStepDownloading) + " 3.0 MB");
}

// The size is scaled by dpi/96, cut to the work area, then raised to the scaled minimum, in that
// order. At 120 dpi in 1366 by 728, 1375 by 900 is cut to 1366 by 728 and the height raised to
// 750. Half of the space left over goes to each side, counted from the work area's own corner,
// which may be negative.
TEST(WinShellWindow, ScaledClampedToTheWorkAreaAndCentred) {
  struct Case {
    Rect work;
    int dpi;
    Rect expected;
  } cases[] = {
      {{0, 0, 1920, 1040}, 96, {410, 160, 1100, 720}},
      {{0, 0, 2880, 1560}, 144, {615, 240, 1650, 1080}},
      {{0, 0, 3840, 2080}, 192, {820, 320, 2200, 1440}},
      {{-1920, 40, 1920, 1000}, 96, {-1510, 180, 1100, 720}},
      // 150 % on 1920 by 1080 with a 40-pixel taskbar: the full height of the work area, not under the bar.
      {{0, 0, 1920, 1040}, 144, {135, 0, 1650, 1040}},
      // A taskbar on the left, and one at the top.
      {{60, 0, 1860, 1080}, 144, {165, 0, 1650, 1080}},
      {{0, 48, 1366, 720}, 96, {133, 48, 1100, 720}},
      // Smaller than the window: as large as the work area, but never below the minimum size.
      {{0, 0, 1024, 700}, 96, {0, 0, 1024, 700}},
      {{0, 0, 800, 560}, 96, {0, 0, 900, 600}},
      {{0, 0, 1366, 728}, 120, {0, 0, 1366, 750}},
  };
  for (const auto& c : cases) {
    Rect r = centredWindow(c.work, {1100, 720}, {900, 600}, c.dpi);
    EXPECT_EQ(r.left, c.expected.left) << c.dpi;
    // Where the minimum is larger than the work area, half the difference would be negative: (560
    // - 600) / 2 is -20. The window then starts at the work area's edge, so its title bar stays in
    // reach.
    EXPECT_EQ(r.top, c.expected.top) << c.dpi;
    EXPECT_EQ(r.width, c.expected.width) << c.dpi;
    EXPECT_EQ(r.height, c.expected.height) << c.dpi;
  }
  // The factor is dpi/96: 600 * 144 / 96 is 900, and 900 * 120 / 96 is 1125.
  EXPECT_EQ(scaled(900, 96), 900);
  EXPECT_EQ(scaled(600, 144), 900);
  EXPECT_EQ(scaled(900, 120), 1125);
}

}  // namespace
