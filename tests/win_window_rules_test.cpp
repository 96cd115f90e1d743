// The Windows window's own life: the box of a failed start, quitting during a run, and the
// bounded recovery of a web view that keeps failing.
#include <gtest/gtest.h>

#include "shell/win/rules.h"
#include "shell/win/window_rules.h"

using namespace winshell;

// The text has a fixed heading, the error word for word, and advice picked by the error. Code
// 0x80070005 leads to the data folder with a Chinese and with an English system text, so the
// choice does not rest on the system's language. An error of no known kind still gets advice.
TEST(WinWindowRules, AFailedStartSaysWhyAndWhatToDo) {
  const struct {
    const char* error;
    const char* advice;
  } cases[] = {
      {"cannot load WebView2Loader.dll: 0x8007007E: The specified module could not be found.",
       "WebView2Loader.dll 必须与 vostrelan.exe 在同一个文件夹中"},
      {"WebView2Loader.dll lacks the functions of the WebView2 loader", "完整解压"},
      {"cannot start WebView2: 0x80070005: 拒绝访问。", "数据文件夹"},
      {"cannot create the web view: 0x80070005: Access is denied.", "数据文件夹"},
      {"cannot start WebView2: 0x8007000E: Not enough memory resources", "Microsoft Edge WebView2 Runtime"},
      {"cannot create the web view: 0x80004005", "重新安装"},
      {"cannot register the window class: 0x80070008", "告诉为您提供 Vostrelan 的人"},
  };
  for (const auto& c : cases) {
    const std::string text = startFailureText(c.error);
    EXPECT_TRUE(text.starts_with(std::string("Vostrelan 无法启动。\n\n原因: ") + c.error + "\n\n")) << text;
    EXPECT_NE(text.find(c.advice), std::string::npos) << text;
  }
  EXPECT_NE(startFailureText("cannot start WebView2: 0x80004005").find(kManualDownload), std::string::npos);
}

// The first argument says that a backup runs, the second that the question is already open. While
// it is open further closing is ignored, even if the run has ended meanwhile, so a second box
// never appears.
TEST(WinWindowRules, ClosingDuringARunAsksOnce) {
  EXPECT_EQ(closeAction(false, false), CloseAction::Close);
  EXPECT_EQ(closeAction(true, false), CloseAction::Ask);
  EXPECT_EQ(closeAction(true, true), CloseAction::Ignore);
  EXPECT_EQ(closeAction(false, true), CloseAction::Ignore);
  EXPECT_EQ(kQuitDuringRun, "备份正在进行，确定要退出吗？");
}

// next takes the time of a failure in milliseconds and gives the wait before the next try, or -1
// for giving up. Three tries within the window wait 0, 1000 and 4000.
TEST(WinWindowRules, RecoveryBacksOffAndStops) {
  RecoveryBudget budget;
  EXPECT_EQ(budget.next(0), 0);
  EXPECT_EQ(budget.next(500), 1000);
  EXPECT_EQ(budget.next(2000), 4000);
  EXPECT_EQ(budget.next(7000), -1) << "a fourth failure within two minutes ends the tries";
  EXPECT_EQ(budget.next(60000), -1);
  // Two minutes after the first failure it is forgotten, and one try is free again.
  EXPECT_EQ(budget.next(120000), 4000);
  // The call at 120000 dropped the failure at 0 and found those at 500 and 2000, hence the third
  // wait of 4000. The refused calls at 7000 and 60000 were not counted, or it would have been
  // refused too. Now three are in the window again.
  EXPECT_EQ(budget.next(120001), -1);

  // A web view that failed now and then over a long time is always made anew at once.
  RecoveryBudget rare;
  // Each failure comes exactly one window after the last, which is just old enough to be
  // forgotten, so the wait is 0 every time.
  for (int64_t at = 0; at < 10 * kRecoveryWindowMs; at += kRecoveryWindowMs) EXPECT_EQ(rare.next(at), 0) << at;
  EXPECT_NE(viewKeepsFailingText().find("Microsoft Edge WebView2 Runtime"), std::string::npos);
}

// The window opens for an empty command line or for --automation alone. Known commands give
// neither a window nor an error. Anything else is a usage error that names the word; the match is
// exact, so "List" and "help" without dashes are unknown.
TEST(WinWindowRules, OnlyNoWordsOrAutomationOpenTheWindow) {
  const struct {
    std::vector<std::string> args;
    bool window;
    const char* usageError;  // a part of the usage error's text; "" for a valid command line
  } cases[] = {
      {{}, true, ""},
      {{"--automation"}, true, ""},
      {{"list"}, false, ""},
      {{"--help"}, false, ""},
      {{"--version"}, false, ""},
      {{"backup", "--to", "D:\\备份"}, false, ""},
      {{"bakcup", "--to", "D:\\备份"}, false, "bakcup"},
      {{"help"}, false, "help"},
      {{"-V"}, false, "-V"},
      {{"List"}, false, "List"},
      {{""}, false, "vostrelan: "},
      {{"--automation", "list"}, false, "--automation"},
  };
  for (const auto& c : cases) {
    const StartChoice choice = startChoice(c.args);
    const std::string words = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(choice.window, c.window) << words;
    // An empty expectation demands no error at all; find("") would match any text and prove
    // nothing.
    if (*c.usageError == '\0') {
      EXPECT_EQ(choice.usageError, "") << words;
    } else {
      EXPECT_TRUE(choice.usageError.starts_with("vostrelan: ")) << choice.usageError;
      EXPECT_NE(choice.usageError.find(c.usageError), std::string::npos) << choice.usageError;
      EXPECT_NE(choice.usageError.find("vostrelan --help"), std::string::npos) << choice.usageError;
    }
  }
}

// Items that navigate are taken out by name, and the editing items and the inspector stay.
TEST(WinWindowRules, TheMenuNeverReloadsOrLeavesThePage) {
  EXPECT_FALSE(defaultMenusShown(true)) << "the release build shows no menu";
  EXPECT_TRUE(defaultMenusShown(false));
  const struct {
    const char* name;
    bool kept;
  } items[] = {
      {"back", false},  {"forward", false}, {"reload", false},       {"stop", false},
      {"openLinkInNewWindow", false},       {"copy", true},          {"paste", true},
      {"selectAll", true}, {"inspectElement", true},
  };
  for (const auto& item : items) EXPECT_EQ(menuItemKept(item.name), item.kept) << item.name;
}
