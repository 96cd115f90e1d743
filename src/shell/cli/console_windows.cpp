// The command line's streams on Windows: UTF-16 to a console, UTF-8 bytes to files and pipes,
// and the console events that stop a run.
#include "shell/cli/console.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

#include "core/leftovers.h"
#include "shell/cli/interrupts.h"

namespace {

HANDLE handleOf(Stream stream) {
  return GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

void (*g_stop)() = nullptr;
std::mutex g_mutex;
InterruptCount g_count;
std::atomic<bool> g_interrupted{false};

BOOL WINAPI consoleEvent(DWORD event) {
  InterruptAction action;
  {
    std::lock_guard lock(g_mutex);
    action = g_count.next(InterruptCount::Clock::now());
  }
  if (action == InterruptAction::End) {
    // Ends the process as the system's own handler would.
    leftovers::removeAllForExit();
    return FALSE;
  }
  if (action == InterruptAction::Wait) return TRUE;
  g_interrupted = true;
  if (g_stop) g_stop();
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // A closed console, a logoff or a shutdown ends the process when this returns: give the run
  // a moment to remove its unfinished archive.
  Sleep(3000);
  return FALSE;
}

}  // namespace

void writeText(Stream stream, std::string_view text) {
  HANDLE handle = handleOf(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty()) return;
  if (isConsole(handle)) {
    const int size = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring buffer(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, buffer.data(), wide);
    DWORD written = 0;
    WriteConsoleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), &written, nullptr);
    return;
  }
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0) {
      return;
    }
    text.remove_prefix(written);
  }
}

bool isTerminal(Stream stream) { return isConsole(handleOf(stream)); }

int terminalColumns(Stream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(handleOf(stream), &info)) {
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    if (width > 0) return width;
  }
  return 80;
}

void catchInterrupts(void (*stop)()) {
  g_stop = stop;
  SetConsoleCtrlHandler(consoleEvent, TRUE);
}

bool interrupted() { return g_interrupted; }
