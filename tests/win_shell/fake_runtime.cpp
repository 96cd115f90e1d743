// A stand-in for the WebView2 runtime's EmbeddedBrowserWebView.dll, for the tests under Wine,
// which has no WebView2: WebView2's loader finds it through WEBVIEW2_BROWSER_EXECUTABLE_FOLDER
// and reads its version. Creating an environment writes the user-data folder asked for to the
// file named by VOSTRELAN_FAKE_RUNTIME_LOG, then either never answers (VOSTRELAN_FAKE_RUNTIME
// unset or "pending") or fails with the HRESULT given in hexadecimal.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

void record(PCWSTR userDataFolder) {
  wchar_t path[MAX_PATH];
  if (!GetEnvironmentVariableW(L"VOSTRELAN_FAKE_RUNTIME_LOG", path, MAX_PATH)) return;
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const wchar_t* text = userDataFolder ? userDataFolder : L"(none)";
  char utf8[4 * MAX_PATH];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
  DWORD written = 0;
  if (n > 1) WriteFile(file, utf8, DWORD(n - 1), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool, int, PCWSTR userDataFolder, IUnknown*, IUnknown*) {
  record(userDataFolder);
  wchar_t mode[32] = L"";
  GetEnvironmentVariableW(L"VOSTRELAN_FAKE_RUNTIME", mode, 32);
  if (!*mode || std::wcscmp(mode, L"pending") == 0) return S_OK;
  return HRESULT(std::wcstoul(mode, nullptr, 16));
}

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow() { return S_FALSE; }
