// What the Windows window decides about its own life without asking Windows.
#include "shell/win/window_rules.h"

#include <algorithm>

#include "shell/cli/arguments.h"
#include "shell/cli/command_line.h"
#include "shell/win/rules.h"

namespace winshell {

namespace {

// Chooses the window's texts and next steps from plain values, so the decisions can be tested
// without a window. RecoveryBudget alone keeps state: one instance must be told of the failures in
// time order. Both texts that advise repairing the runtime take it from repairAdvice.
bool mentions(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string repairAdvice() {
  return "请重新启动电脑后再试; 如果仍然失败, 请在 Windows 的 \"设置 > 应用\" 中修复 "
         "\"Microsoft Edge WebView2 Runtime\", 或从 " + std::string(kManualDownload) + " 重新安装它。";
}

}  // namespace

bool menuItemKept(std::string_view name) {
  for (std::string_view gone : {"back", "forward", "reload", "stop", "openLinkInNewWindow"}) {
    if (name == gone) return false;
  }
  return true;
}

bool defaultMenusShown(bool releaseBuild) { return !releaseBuild; }

StartChoice startChoice(const std::vector<std::string>& args) {
  if (wantsWindow(args)) return {true, ""};
  auto parsed = parseArguments(args);
  return {false, parsed.ok() ? "" : usageErrorText("vostrelan", parsed.error)};
}

std::string startFailureText(std::string_view error) {
  std::string advice;
  // The access code is tested before the general prefixes below: a text such as "cannot start
  // WebView2: 0x80070005" fits both and must get the data folder advice.
  if (error.starts_with("cannot load WebView2Loader.dll") || error.starts_with("WebView2Loader.dll")) {
    advice = "WebView2Loader.dll 必须与 vostrelan.exe 在同一个文件夹中。请把下载的压缩包完整解压 "
             "(不要只复制 vostrelan.exe), 然后从解压出的文件夹启动 vostrelan.exe。";
  } else if (mentions(error, "0x80070005")) {
    advice = "WebView2 无法使用它的数据文件夹 (%LOCALAPPDATA%\\Vostrelan\\WebView2)。请确认安全软件没有阻止 "
             "Vostrelan, 并以您自己的 Windows 用户 (不要 \"以其他用户身份运行\") 重新启动它。";
  } else if (error.starts_with("cannot start WebView2") || error.starts_with("cannot create the web view")) {
    advice = repairAdvice();
  } else {
    advice = "请重新启动电脑后再试。如果仍然失败, 请把这段文字告诉为您提供 Vostrelan 的人。";
  }
  return "Vostrelan 无法启动。\n\n原因: " + std::string(error) + "\n\n" + advice;
}

CloseAction closeAction(bool backupRunning, bool asking) {
  // Tested first, so a further close is ignored even if the backup ended while the question was
  // open.
  if (asking) return CloseAction::Ignore;
  return backupRunning ? CloseAction::Ask : CloseAction::Close;
}

int64_t RecoveryBudget::next(int64_t nowMs) {
  // A web view that held out for the whole window has recovered: its old failures are forgotten.
  std::erase_if(failures_, [&](int64_t at) { return nowMs - at >= kRecoveryWindowMs; });
  // A refused failure is not recorded. Failures at 0, 1000 and 5000 ms give waits of 0, 1000 and
  // 4000; one at 10000 gives -1; at 120000 the first is forgotten and the wait is 4000.
  if (failures_.size() >= static_cast<std::size_t>(kRecoveryTries)) return -1;
  failures_.push_back(nowMs);
  // 0, 1 and 4 seconds.
  static constexpr int64_t kWaits[] = {0, 1000, 4000};
  return kWaits[std::min(failures_.size(), std::size(kWaits)) - 1];
}

std::string viewKeepsFailingText() {
  return "窗口中的页面反复崩溃, Vostrelan 已停止重新加载它, 将会退出。\n\n" + repairAdvice();
}

}  // namespace winshell
