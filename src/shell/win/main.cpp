// The entry: one App for the whole process; the window until it is closed when started without
// arguments (or with --automation alone), else the command line.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/settings.h"
#include "core/leftovers.h"
#include "page/manifest_json.h"
#include "shell/cli/command_line.h"
#include "shell/win/shell.h"
#include "shell/win/win_parts.h"
#include "shell/win/window_rules.h"

namespace {

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// A windowed program has a standard error only when its starter gave it one: a file or a pipe
// gets UTF-8, a console UTF-16 (so that a Chinese system message shows as it is). Started from a
// console without one, the line goes to that console.
void writeError(const std::string& line) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  const std::wstring text = wide(line);
  if (isConsole(err)) {
    WriteConsoleW(err, text.data(), DWORD(text.size()), &written, nullptr);
    return;
  }
  if (err && err != INVALID_HANDLE_VALUE && WriteFile(err, line.data(), DWORD(line.size()), &written, nullptr)) {
    return;
  }
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return;
  WriteConsoleW(console, text.data(), DWORD(text.size()), &written, nullptr);
  CloseHandle(console);
}

std::vector<std::string> arguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!words) return args;
  for (int i = 1; i < count; ++i) args.push_back(utf8(words[i]));
  LocalFree(words);
  return args;
}

bool hasHandle(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  return handle && handle != INVALID_HANDLE_VALUE;
}

// A windowed program has streams only when its starter redirected them; started from a console
// without, it writes to that console. False when no text of it can show anywhere.
bool connectStreams() {
  if (hasHandle(STD_OUTPUT_HANDLE) && hasHandle(STD_ERROR_HANDLE)) return true;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return hasHandle(STD_ERROR_HANDLE);
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return hasHandle(STD_ERROR_HANDLE);
  if (!hasHandle(STD_OUTPUT_HANDLE)) SetStdHandle(STD_OUTPUT_HANDLE, console);
  if (!hasHandle(STD_ERROR_HANDLE)) SetStdHandle(STD_ERROR_HANDLE, console);
  return true;
}

// The command line, as vostrelan-cli.exe runs it; a usage error that no stream would show (a
// shortcut or a scheduled task given a wrong word) shows in a box.
int runCommands(App& app, const std::vector<std::string>& args, const std::string& usageError) {
  if (!connectStreams() && !usageError.empty()) {
    MessageBoxW(nullptr, wide(usageError).c_str(), L"Vostrelan", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
    return kCliUsage;
  }
  return runCommandLine(app, "vostrelan", args);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Workers may still run when the window closes (a backup, an open picker); the App therefore
  // outlives everything and the process ends without running destructors under them.
  App* app = new App();
  app->setManifestEncoder(encodeManifestComment, decodeManifestComment);
  const std::vector<std::string> args = arguments();
  const winshell::StartChoice choice = winshell::startChoice(args);
  if (!choice.window) {
    const int status = runCommands(*app, args, choice.usageError);
    leftovers::removeAllForExit();
    std::fflush(nullptr);
    std::_Exit(status);
  }
  // The window keeps the user's choices across starts.
  app->useSettings(settingsFilePath());
  const ShellEnd end = runShell(*app);
  // What workers still hold (a snapshot of a browser's store, an archive that did not stop in
  // time) goes with the process.
  leftovers::removeAllForExit();
  if (end.error.empty()) std::_Exit(0);
  writeError("Error: " + end.error + "\n");
  // Someone who double-clicked the program has no console: the box is what they see.
  if (!end.shown) {
    MessageBoxW(nullptr, wide(winshell::startFailureText(end.error)).c_str(),
                wide(winshell::kStartFailedTitle).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  }
  std::_Exit(1);
}
