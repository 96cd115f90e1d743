// The entry: one App for the whole process, the window until it is closed.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "core/app.h"
#include "page/manifest_json.h"
#include "shell/win/shell.h"
#include "shell/win/win_parts.h"

namespace {

// A windowed program has a standard error only when its starter gave it one; started from a
// console without one, the line goes to that console.
void writeError(const std::string& line) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  if (err && err != INVALID_HANDLE_VALUE && WriteFile(err, line.data(), DWORD(line.size()), &written, nullptr)) {
    return;
  }
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return;
  const std::wstring text = wide(line);
  WriteConsoleW(console, text.data(), DWORD(text.size()), &written, nullptr);
  CloseHandle(console);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Workers may still run when the window closes (a backup, an open picker); the App therefore
  // outlives everything and the process ends without running destructors under them.
  App* app = new App();
  app->setManifestEncoder(encodeManifestComment);
  const std::string error = runShell(*app);
  if (!error.empty()) writeError("Error: " + error + "\n");
  std::_Exit(0);
}
