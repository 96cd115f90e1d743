// WebView2's loader beside the program, and the runtime check: the "Missing Requirements" box
// and, when the user agrees, Microsoft's bootstrapper installer downloaded, run and removed.
#include <windows.h>

#include <softpub.h>
#include <urlmon.h>
#include <wintrust.h>

#include <optional>
#include <string>

#include "shell/win/rules.h"
#include "shell/win/win_parts.h"

namespace {

// Microsoft's permanent link to the WebView2 bootstrapper installer.
constexpr const wchar_t* kBootstrapperUrl = L"https://go.microsoft.com/fwlink/p/?LinkId=2124703";

std::wstring programFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (n == 0) return L"";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::string failure(const char* what, HRESULT hr) { return std::string(what) + ": " + describe(hr); }

std::optional<std::string> installedVersion(const Loader& loader) {
  LPWSTR version = nullptr;
  HRESULT hr = loader.versionOf(nullptr, &version);
  std::string text = takeText(version);
  if (FAILED(hr) || text.empty()) return std::nullopt;
  return text;
}

bool askToInstall(std::string_view text) {
  return MessageBoxW(nullptr, wide(text).c_str(), wide(winshell::kRequirementsTitle).c_str(),
                     MB_OKCANCEL | MB_ICONWARNING | MB_SETFOREGROUND) == IDOK;
}

bool isProgram(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char head[2] = {};
  DWORD got = 0;
  const bool read = ReadFile(file, head, sizeof head, &got, nullptr);
  CloseHandle(file);
  return read && got == 2 && head[0] == 'M' && head[1] == 'Z';
}

// A new folder of a name nobody can guess, in the user's own temporary folder.
std::wstring makePrivateFolder(std::string& error) {
  wchar_t temp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  GUID id;
  wchar_t name[64];
  if (n == 0 || n > MAX_PATH || FAILED(CoCreateGuid(&id)) || !StringFromGUID2(id, name, 64)) {
    error = failure("no temporary folder for the WebView2 installer", HRESULT_FROM_WIN32(GetLastError()));
    return L"";
  }
  std::wstring folder = std::wstring(temp, n) + L"Vostrelan-setup-" + std::wstring(name).substr(1, 36);
  if (!CreateDirectoryW(folder.c_str(), nullptr)) {
    error = failure("no temporary folder for the WebView2 installer", HRESULT_FROM_WIN32(GetLastError()));
    return L"";
  }
  return folder;
}

std::string downloadInstaller(std::string& installer) {
  std::string error;
  const std::wstring folder = makePrivateFolder(error);
  if (folder.empty()) return error;
  const std::wstring path = folder + L"\\MicrosoftEdgeWebview2Setup.exe";
  installer = utf8(path);  // from here on, it is removed with its folder whatever happens
  HRESULT hr = URLDownloadToFileW(nullptr, kBootstrapperUrl, path.c_str(), 0, nullptr);
  if (FAILED(hr)) return failure("downloading the WebView2 installer failed", hr);
  // What arrived may be a proxy's or a portal's page instead of the installer.
  if (!isProgram(path)) return "downloading the WebView2 installer failed: what arrived is no Windows program";
  return "";
}

std::string runInstaller(const std::string& installer, int& exitCode) {
  std::wstring command = L"\"" + wide(installer) + L"\" /silent /install";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return failure("starting the WebView2 installer failed", HRESULT_FROM_WIN32(GetLastError()));
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  exitCode = int(code);
  return "";
}

// The installer's Authenticode signature, checked by Windows, and its signer's name.
std::string verifyInstaller(const std::string& installer) {
  const std::wstring path = wide(installer);
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = path.c_str();
  WINTRUST_DATA trust{};
  trust.cbStruct = sizeof trust;
  trust.dwUIChoice = WTD_UI_NONE;
  trust.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
  trust.dwUnionChoice = WTD_CHOICE_FILE;
  trust.pFile = &file;
  trust.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
  std::string signer;
  if (status == ERROR_SUCCESS) {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(trust.hWVTStateData);
    CRYPT_PROVIDER_SGNR* signature = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT* certificate = signature ? WTHelperGetProvCertFromChain(signature, 0) : nullptr;
    if (certificate && certificate->pCert) {
      wchar_t name[256];
      DWORD n = CertGetNameStringW(certificate->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 256);
      if (n > 1) signer = utf8({name, n - 1});
    }
  }
  trust.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
  if (status != ERROR_SUCCESS) return failure("the WebView2 installer's signature does not hold", HRESULT(status));
  if (signer != winshell::kInstallerSigner) return "the WebView2 installer is signed by \"" + signer + "\", not Microsoft";
  return "";
}

// The installer and the folder made for it.
std::string removeInstaller(const std::string& installer) {
  const std::wstring path = wide(installer);
  if (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    return failure("removing the WebView2 installer failed", HRESULT_FROM_WIN32(GetLastError()));
  }
  if (!RemoveDirectoryW(path.substr(0, path.find_last_of(L'\\')).c_str())) {
    return failure("removing the WebView2 installer's folder failed", HRESULT_FROM_WIN32(GetLastError()));
  }
  return "";
}

void showErrorBox(std::string_view text) {
  MessageBoxW(nullptr, wide(text).c_str(), wide(winshell::kErrorTitle).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace

std::string loadLoader(Loader& loader) {
  // By its full path beside the program, never from the search path.
  const std::wstring path = programFolder() + L"WebView2Loader.dll";
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return failure("cannot load WebView2Loader.dll", HRESULT_FROM_WIN32(GetLastError()));
  loader.versionOf = reinterpret_cast<decltype(loader.versionOf)>(
      reinterpret_cast<void*>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  loader.createEnvironment = reinterpret_cast<decltype(loader.createEnvironment)>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!loader.versionOf || !loader.createEnvironment) {
    return "WebView2Loader.dll lacks the functions of the WebView2 loader";
  }
  return "";
}

std::string ensureRuntime(const Loader& loader) {
  return winshell::ensureRuntime({
      [&] { return installedVersion(loader); },
      askToInstall,
      downloadInstaller,
      verifyInstaller,
      runInstaller,
      removeInstaller,
      showErrorBox,
  });
}
