// Text at the edge of Windows: UTF-16 to UTF-8 and back, system messages and the shell's log.
#include <string>

#include "shell/win/rules.h"
#include "shell/win/win_parts.h"

// Both conversions call the system twice, first to measure and then to fill a string of exactly
// that size. Empty input returns early because the system calls reject a length of zero.
std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring out(std::size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
  return out;
}

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr,
                              nullptr);
  // The length was passed explicitly, so n counts no terminator: "é" is one UTF-16 unit and gives
  // n = 2.
  std::string out(std::size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string takeText(LPWSTR text) {
  // Callers start from a null pointer, so a getter that sets nothing ends up as "".
  if (!text) return {};
  std::string out = utf8(text);
  CoTaskMemFree(text);
  return out;
}

void logLine(const std::string& text) { OutputDebugStringW(wide("vostrelan: " + text + "\n").c_str()); }

std::string describe(HRESULT hr) { return winshell::hresultText(uint32_t(hr), systemMessage(hr)); }

std::string systemMessage(HRESULT hr) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, DWORD(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // Nothing is trimmed here, so a line break at the end of the system's message stays.
  std::string text = n ? utf8({buffer, n}) : "";
  // FORMAT_MESSAGE_ALLOCATE_BUFFER leaves the buffer to the caller; after a failure it is still
  // null, which LocalFree accepts.
  LocalFree(buffer);
  return text;
}
