// What the Windows window decides about its own life without asking Windows: the box of a
// failed start, quitting while a backup runs, and how often a failed web view is made anew.
// Portable, so every platform's suite tests it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace winshell {

/// What vostrelan.exe does with its arguments (its own name left out): the window for none, or
/// for --automation alone; any other words go to the command line, as vostrelan-cli.exe runs
/// them, so a mistyped word is a usage error (status 2) and never opens a window.
/// `usageError` is that error's whole text, "" when the words are a valid command line.
struct StartChoice {
  bool window = false;
  std::string usageError;
};
StartChoice startChoice(const std::vector<std::string>& args);

/// The web view's context menu. The release build shows none; a debug build keeps it (for the
/// developer tools) without the items that would load the page again or leave it, since the
/// page holds the window's state (a reload during a run used to lose the run on the page).
/// `name` is WebView2's name of a default item.
bool menuItemKept(std::string_view name);
bool defaultMenusShown(bool releaseBuild);

/// The box of a start that failed after the runtime check: what failed, the error's own text,
/// and what a person can do about it.
inline constexpr std::string_view kStartFailedTitle = "Vostrelan 无法启动";
std::string startFailureText(std::string_view error);

/// Closing the window or ending the session while a backup runs.
inline constexpr std::string_view kQuitDuringRun = "备份正在进行，确定要退出吗？";
inline constexpr std::string_view kSessionEndReason = "备份正在进行";
enum class CloseAction { Close, Ask, Ignore };
/// A close asks once while a run works; another close while the question is open changes nothing.
CloseAction closeAction(bool backupRunning, bool asking);

/// How often a failed web view is made anew (or its page reloaded): each try waits longer than
/// the one before, and a failure beyond kRecoveryTries within kRecoveryWindowMs ends the tries.
inline constexpr int kRecoveryTries = 3;
inline constexpr int64_t kRecoveryWindowMs = 120000;
class RecoveryBudget {
 public:
  /// The wait in milliseconds before the next try, or -1 when the tries are spent; `nowMs` is a
  /// steady clock's time of the failure.
  int64_t next(int64_t nowMs);

 private:
  std::vector<int64_t> failures_;
};
inline constexpr std::string_view kViewFailedTitle = "Vostrelan";
std::string viewKeepsFailingText();

}  // namespace winshell
