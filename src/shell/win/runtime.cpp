// WebView2's loader beside the program, and the runtime check: the "Missing Requirements" box
// and, when the user agrees, Microsoft's bootstrapper installer downloaded, run and removed, with
// a small window that shows each step and offers a cancel.
#include <windows.h>

#include <softpub.h>
#include <urlmon.h>
#include <wintrust.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>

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

// The install's window: the step under way and a Cancel button. Made and run on the UI thread;
// the steps run on a worker, which talks to it through posted messages.
constexpr UINT kStepMessage = WM_APP + 20;  // lParam: a std::wstring* of the step's text
constexpr UINT kDoneMessage = WM_APP + 21;
constexpr int kTextId = 1, kCancelId = 2;

class SetupWindow {
 public:
  bool open() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = proc;
    type.hInstance = instance;
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    type.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    type.lpszClassName = L"VostrelanSetup";
    RegisterClassExW(&type);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
      font_ = CreateFontIndirectW(&metrics.lfMessageFont);
    }
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    auto px = [&](int v) { return MulDiv(v, dpi ? dpi : 96, 96); };
    RECT work{0, 0, 800, 600};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int width = px(480), height = px(160);
    window_ = CreateWindowExW(WS_EX_DLGMODALFRAME, type.lpszClassName, wide(winshell::kSetupTitle).c_str(),
                              WS_CAPTION | WS_SYSMENU, work.left + (work.right - work.left - width) / 2,
                              work.top + (work.bottom - work.top - height) / 2, width, height, nullptr, nullptr,
                              instance, this);
    if (!window_) return false;
    text_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT, px(16), px(16), px(440), px(48),
                            window_, HMENU(INT_PTR(kTextId)), instance, nullptr);
    cancel_ = CreateWindowExW(0, L"BUTTON", L"取消", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, px(360),
                              px(76), px(96), px(28), window_, HMENU(INT_PTR(kCancelId)), instance, nullptr);
    for (HWND child : {text_, cancel_}) {
      if (font_ && child) SendMessageW(child, WM_SETFONT, WPARAM(font_), TRUE);
    }
    return true;
  }
  ~SetupWindow() {
    if (window_) DestroyWindow(window_);
    if (font_) DeleteObject(font_);
  }


  // From the worker: the step under way, which shows the window.
  void show(std::string_view step) {
    auto* text = new std::wstring(wide(step));
    if (!window_ || !PostMessageW(window_, kStepMessage, 0, reinterpret_cast<LPARAM>(text))) delete text;
  }
  void hide() {
    if (window_) ShowWindow(window_, SW_HIDE);
  }
  // From the worker, to this thread's queue: it arrives whether or not the window could be made.
  void done() { PostThreadMessageW(uiThread_, kDoneMessage, 0, 0); }
  bool cancelled() const { return cancelled_; }

  // Runs the window's messages until the worker is done.
  void run() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (!message.hwnd && message.message == kDoneMessage) break;
      if (!window_ || !IsDialogMessageW(window_, &message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
  }

 private:
  static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    }
    auto* self = reinterpret_cast<SetupWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
      case kStepMessage: {
        std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(lParam));
        if (!self->cancelled_) SetWindowTextW(self->text_, text->c_str());
        // The installer, once started, is left to finish: cancelling it halfway could break the runtime.
        EnableWindow(self->cancel_, !self->cancelled_ && *text != wide(winshell::kStepInstalling));
        if (!IsWindowVisible(window)) {
          ShowWindow(window, SW_SHOWNORMAL);
          SetForegroundWindow(window);
        }
        return 0;
      }
      case WM_COMMAND:
        if (LOWORD(wParam) != kCancelId) break;
        [[fallthrough]];
      case WM_CLOSE:
        if (IsWindowEnabled(self->cancel_)) {
          self->cancelled_ = true;
          SetWindowTextW(self->text_, wide(winshell::kStepCancelling).c_str());
          EnableWindow(self->cancel_, FALSE);
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  HWND window_ = nullptr, text_ = nullptr, cancel_ = nullptr;
  HFONT font_ = nullptr;
  std::atomic<bool> cancelled_{false};
  DWORD uiThread_ = GetCurrentThreadId();
};

SetupWindow* g_setup = nullptr;  // the install's window while the runtime check runs

// Watches the download: shows how much has arrived, and stops it on a cancel or at its time limit.
class DownloadWatch final : public IBindStatusCallback {
 public:
  bool timedOut = false;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IBindStatusCallback) {
      *out = static_cast<IBindStatusCallback*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }  // lives on the downloading worker's stack
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD*, BINDINFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnProgress(ULONG done, ULONG total, ULONG status, LPCWSTR) override {
    if (g_setup && g_setup->cancelled()) return E_ABORT;
    if (std::chrono::steady_clock::now() - started_ > std::chrono::seconds(winshell::kDownloadLimitSeconds)) {
      timedOut = true;
      return E_ABORT;
    }
    if (g_setup && (status == BINDSTATUS_DOWNLOADINGDATA || status == BINDSTATUS_ENDDOWNLOADDATA)) {
      g_setup->show(winshell::downloadStepText(done, total));
    }
    return S_OK;
  }

 private:
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

std::string downloadInstaller(std::string& installer) {
  std::string error;
  const std::wstring folder = makePrivateFolder(error);
  if (folder.empty()) return error;
  const std::wstring path = folder + L"\\MicrosoftEdgeWebview2Setup.exe";
  installer = utf8(path);  // from here on, it is removed with its folder whatever happens
  DownloadWatch watch;
  HRESULT hr = URLDownloadToFileW(nullptr, kBootstrapperUrl, path.c_str(), 0, &watch);
  if (watch.timedOut) return std::string(winshell::kDownloadTimedOut);
  if (FAILED(hr)) return winshell::downloadFailureText(uint32_t(hr), systemMessage(hr));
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
  const DWORD waited = WaitForSingleObject(process.hProcess, DWORD(winshell::kInstallLimitSeconds) * 1000);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  exitCode = int(code);
  // One that never ends is left to itself; the runtime may still arrive, and the next start sees it.
  return waited == WAIT_OBJECT_0 ? "" : std::string(winshell::kInstallTimedOut);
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
  if (g_setup) g_setup->hide();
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
  std::optional<std::string> version = installedVersion(loader);
  if (version && winshell::compareVersions(*version, winshell::kMinimumRuntime) >= 0) return "";
  // The check runs on a worker, so that this thread keeps the install's window answering.
  SetupWindow setup;
  if (!setup.open()) logLine("the install's window could not be made: " + describe(HRESULT_FROM_WIN32(GetLastError())));
  g_setup = &setup;
  std::string result;
  std::thread worker([&] {
    // Downloads and signature checks need COM on their own thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    result = winshell::ensureRuntime({
        [&] { return installedVersion(loader); },
        askToInstall,
        downloadInstaller,
        verifyInstaller,
        runInstaller,
        removeInstaller,
        showErrorBox,
        [&](std::string_view step) { setup.show(step); },
        [&] { return setup.cancelled(); },
        [](std::string_view text) { logLine(std::string(text)); },
    });
    if (SUCCEEDED(com)) CoUninitialize();
    setup.done();
  });
  setup.run();
  worker.join();
  setup.hide();
  g_setup = nullptr;
  return result;
}
