// The window on Win32 and WebView2: one instance, settings, the served page, the navigation
// policy and recovery from failed WebView2 processes.
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <span>
#include <string>
#include <thread>

#include "core/app.h"
#include "page/page_files.h"
#include "shell/win/rules.h"
#include "shell/win/shell.h"
#include "shell/win/win_parts.h"
#include "shell/win/window_rules.h"

namespace {

constexpr const char* kTitle = "Vostrelan - 浏览器书签备份工具";
constexpr int kWidth = 1100, kHeight = 720, kMinWidth = 900, kMinHeight = 600;
constexpr COLORREF kBackground = RGB(240, 242, 245);
constexpr COREWEBVIEW2_COLOR kViewBackground = {255, 240, 242, 245};
constexpr const wchar_t* kClassName = L"VostrelanWindow";

struct Shell {
  App* app = nullptr;
  Loader loader;
  HWND window = nullptr;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  std::string error;  // why the run ended early
  bool errorShown = false;  // the user has seen it in a box already
  bool askingToQuit = false;
  bool minimized = false;
  winshell::RecoveryBudget recovery;
};
Shell shell;

// Timers that wait before a failed web view is taken up again.
constexpr UINT_PTR kReloadTimer = 1, kRecreateTimer = 2;

UINT dpiOf(HWND window) {
  // GetDpiForWindow exists from Windows 10 1607 on; before, the system's DPI holds.
  using DpiForWindow = UINT(WINAPI*)(HWND);
  static auto forWindow = reinterpret_cast<DpiForWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (forWindow && window) return forWindow(window);
  HDC screen = GetDC(nullptr);
  UINT dpi = screen ? UINT(GetDeviceCaps(screen, LOGPIXELSX)) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi ? dpi : 96;
}

// A monitor's DPI (GetDpiForMonitor, Windows 8.1 on); the system's DPI before.
UINT dpiOfMonitor(HMONITOR monitor) {
  using DpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  static auto forMonitor = shcore ? reinterpret_cast<DpiForMonitor>(
                                        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                                  : nullptr;
  UINT x = 0, y = 0;
  if (forMonitor && monitor && SUCCEEDED(forMonitor(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) && y) return y;
  return dpiOf(nullptr);
}

// Ends the run with `error`: the window closes and the message loop returns.
void fail(const std::string& error, bool shown = false) {
  if (shell.error.empty()) {
    shell.error = error;
    shell.errorShown = shown;
  }
  if (shell.window) DestroyWindow(shell.window);
}

// Keyboard users keep their place: the page has the focus whenever the window comes back.
void focusView() {
  if (shell.controller && shell.window && !IsIconic(shell.window)) {
    shell.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
}

int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::wstring title() { return wide(kTitle); }

void fitView() {
  if (!shell.controller) return;
  RECT client;
  GetClientRect(shell.window, &client);
  shell.controller->put_Bounds(client);
}

HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  args->get_Request(request.GetAddressOf());
  LPWSTR address = nullptr;
  request->get_Uri(&address);
  const std::string uri = takeText(address);
  const auto answer = winshell::pageResponse(std::span<const PageFile>(pageFiles(), pageFileCount()), uri);
  if (answer.status != 200) logLine("no page file for " + uri);

  // The files live for the whole process; the stream keeps a copy for WebView2's own thread.
  ComPtr<IStream> body;
  body.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()), UINT(answer.body.size())));
  ComPtr<ICoreWebView2WebResourceResponse> response;
  HRESULT hr = shell.environment->CreateWebResourceResponse(
      body.Get(), answer.status, wide(answer.reason).c_str(), wide(answer.headers).c_str(),
      response.GetAddressOf());
  if (SUCCEEDED(hr)) hr = args->put_Response(response.Get());
  return hr;
}

// Nothing but the carried page may load, in the window or in any frame of it; no new window opens.
template <typename Args>
HRESULT decide(winshell::Navigation kind, Args* args) {
  LPWSTR address = nullptr;
  args->get_Uri(&address);
  const std::string uri = takeText(address);
  if (!winshell::navigationAllowed(kind, uri)) {
    logLine("refused to open " + uri);
    args->put_Cancel(TRUE);
  }
  return S_OK;
}

void startWebView();

// Takes out of a debug build's context menu what would reload the page or leave it.
HRESULT trimContextMenu(ICoreWebView2ContextMenuRequestedEventArgs* args) {
  ComPtr<ICoreWebView2ContextMenuItemCollection> items;
  UINT32 count = 0;
  if (FAILED(args->get_MenuItems(items.GetAddressOf())) || FAILED(items->get_Count(&count))) return S_OK;
  for (UINT32 i = count; i-- > 0;) {
    ComPtr<ICoreWebView2ContextMenuItem> item;
    LPWSTR name = nullptr;
    if (FAILED(items->GetValueAtIndex(i, item.GetAddressOf())) || FAILED(item->get_Name(&name))) continue;
    if (!winshell::menuItemKept(takeText(name))) items->RemoveValueAtIndex(i);
  }
  return S_OK;
}

// Off in every build: zoom, the status bar, autofill and saved passwords; off in release builds:
// the developer tools, the default context menu and the browser's keys (a reload loses the
// page's state).
void configure(ICoreWebView2* view) {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(view->get_Settings(settings.GetAddressOf()))) return;
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  ComPtr<ICoreWebView2Settings4> settings4;
  if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings4,
                                         reinterpret_cast<void**>(settings4.GetAddressOf())))) {
    settings4->put_IsGeneralAutofillEnabled(FALSE);
    settings4->put_IsPasswordAutosaveEnabled(FALSE);
  }
#ifdef NDEBUG
  constexpr bool kRelease = true;
#else
  constexpr bool kRelease = false;
#endif
  settings->put_AreDefaultContextMenusEnabled(winshell::defaultMenusShown(kRelease) ? TRUE : FALSE);
  ComPtr<ICoreWebView2_11> view11;
  if (winshell::defaultMenusShown(kRelease) &&
      SUCCEEDED(view->QueryInterface(IID_ICoreWebView2_11, reinterpret_cast<void**>(view11.GetAddressOf())))) {
    EventRegistrationToken token;
    view11->add_ContextMenuRequested(
        handler<ICoreWebView2ContextMenuRequestedEventHandler, ICoreWebView2*,
                ICoreWebView2ContextMenuRequestedEventArgs*>(
            IID_ICoreWebView2ContextMenuRequestedEventHandler,
            [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) { return trimContextMenu(args); })
            .Get(),
        &token);
  }
#ifdef NDEBUG
  settings->put_AreDevToolsEnabled(FALSE);
  ComPtr<ICoreWebView2Settings3> settings3;
  if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3,
                                         reinterpret_cast<void**>(settings3.GetAddressOf())))) {
    settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  }
#endif
}

// A failed WebView2 process never leaves a blank window: the page reloads, or the web view is
// made anew when the browser process itself is gone; each time after a longer wait, and after a
// few failures in a row the window says so and ends instead of trying for ever.
HRESULT processFailed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
  args->get_ProcessFailedKind(&kind);
  logLine("a WebView2 process failed, kind " + std::to_string(int(kind)));
  const winshell::Recovery recovery = winshell::recoveryAfter(int(kind));
  if (recovery == winshell::Recovery::None) return S_OK;
  const int64_t wait = shell.recovery.next(steadyMs());
  if (wait < 0) {
    // Not from inside WebView2's own event: the message queue runs it next.
    PostMessageW(shell.window, kRecreateMessage, 1, 0);
    return S_OK;
  }
  SetTimer(shell.window, recovery == winshell::Recovery::Reload ? kReloadTimer : kRecreateTimer,
           UINT(std::max<int64_t>(wait, USER_TIMER_MINIMUM)), nullptr);
  return S_OK;
}

void recreateView() {
  if (shell.controller) shell.controller->Close();
  shell.controller.Reset();
  shell.view.Reset();
  shell.environment.Reset();
  startWebView();
}

// Asks before a close ends a run under way; the run is cancelled when the user agrees.
void closeWindow(HWND window) {
  switch (winshell::closeAction(shell.app->backupRunning(), shell.askingToQuit)) {
    case winshell::CloseAction::Ignore:
      return;
    case winshell::CloseAction::Ask: {
      shell.askingToQuit = true;
      const int answer = MessageBoxW(window, wide(winshell::kQuitDuringRun).c_str(), title().c_str(),
                                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
      shell.askingToQuit = false;
      if (answer != IDYES) {
        focusView();
        return;
      }
      shell.app->cancelBackup();
      break;
    }
    case winshell::CloseAction::Close:
      break;
  }
  DestroyWindow(window);
}

void setUpView() {
  configure(shell.view.Get());
  ComPtr<ICoreWebView2Controller2> controller2;
  if (SUCCEEDED(shell.controller->QueryInterface(IID_ICoreWebView2Controller2,
                                                reinterpret_cast<void**>(controller2.GetAddressOf())))) {
    controller2->put_DefaultBackgroundColor(kViewBackground);
  }
  fitView();
  EventRegistrationToken token;
  ICoreWebView2* view = shell.view.Get();

  view->AddWebResourceRequestedFilter(wide(std::string(winshell::kPageHome) + "*").c_str(),
                                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  view->add_WebResourceRequested(
      handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
              ICoreWebView2WebResourceRequestedEventArgs*>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) { return serve(args); })
          .Get(),
      &token);

  using Starting = ICoreWebView2NavigationStartingEventArgs;
  view->add_NavigationStarting(
      handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, Starting*>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [](ICoreWebView2*, Starting* args) { return decide(winshell::Navigation::Window, args); })
          .Get(),
      &token);
  view->add_FrameNavigationStarting(
      handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, Starting*>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [](ICoreWebView2*, Starting* args) { return decide(winshell::Navigation::Frame, args); })
          .Get(),
      &token);
  view->add_NewWindowRequested(
      handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
              ICoreWebView2NewWindowRequestedEventArgs*>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            LPWSTR address = nullptr;
            args->get_Uri(&address);
            logLine("refused to open " + takeText(address));
            args->put_Handled(TRUE);  // handled, and no window given: none opens
            return S_OK;
          })
          .Get(),
      &token);
  view->add_ProcessFailed(
      handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
          IID_ICoreWebView2ProcessFailedEventHandler,
          [](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) { return processFailed(args); })
          .Get(),
      &token);
  // The page asks to close (window.close()): that closes the window.
  view->add_WindowCloseRequested(
      handler<ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>(
          IID_ICoreWebView2WindowCloseRequestedEventHandler,
          [](ICoreWebView2*, IUnknown*) {
            PostMessageW(shell.window, WM_CLOSE, 0, 0);
            return S_OK;
          })
          .Get(),
      &token);

  installBridge(*shell.app, shell.window, view, [] {
    shell.view->Navigate(wide(winshell::kPageHome).c_str());
  });
  focusView();
}

HRESULT controllerCreated(HRESULT result, ICoreWebView2Controller* controller) {
  if (!shell.window) return S_OK;  // closed meanwhile
  if (FAILED(result) || !controller) {
    fail("cannot create the web view: " + describe(FAILED(result) ? result : E_POINTER));
    return S_OK;
  }
  shell.controller = controller;
  HRESULT hr = controller->get_CoreWebView2(shell.view.GetAddressOf());
  if (FAILED(hr)) {
    fail("cannot create the web view: " + describe(hr));
    return S_OK;
  }
  setUpView();
  return S_OK;
}

HRESULT environmentCreated(HRESULT result, ICoreWebView2Environment* environment) {
  if (!shell.window) return S_OK;
  if (FAILED(result) || !environment) {
    fail("cannot start WebView2: " + describe(FAILED(result) ? result : E_POINTER));
    return S_OK;
  }
  shell.environment = environment;
  HRESULT hr = environment->CreateCoreWebView2Controller(
      shell.window,
      handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
          IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, controllerCreated)
          .Get());
  if (FAILED(hr)) fail("cannot create the web view: " + describe(hr));
  return S_OK;
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      fitView();
      if (wParam == SIZE_MINIMIZED) {
        shell.minimized = true;
      } else if (shell.minimized) {
        shell.minimized = false;
        focusView();
      }
      return 0;
    case WM_ACTIVATE:
      // After Alt+Tab or a click on the taskbar; never while minimized.
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) focusView();
      return 0;
    case kFocusMessage:
      focusView();
      return 0;
    case WM_CLOSE:
      closeWindow(window);
      return 0;
    case WM_QUERYENDSESSION:
      // Logging off or shutting down during a run: Windows shows the reason and lets the user decide.
      if (shell.app->backupRunning()) {
        ShutdownBlockReasonCreate(window, wide(winshell::kSessionEndReason).c_str());
        return FALSE;
      }
      ShutdownBlockReasonDestroy(window);
      return TRUE;
    case WM_ENDSESSION:
      if (wParam) {
        // The session ends all the same: the run stops and removes its unfinished archive first.
        shell.app->cancelBackupAndWait(std::chrono::seconds(4));
      } else {
        ShutdownBlockReasonDestroy(window);
      }
      return 0;
    case WM_TIMER:
      KillTimer(window, wParam);
      if (wParam == kReloadTimer && shell.view) shell.view->Navigate(wide(winshell::kPageHome).c_str());
      if (wParam == kRecreateTimer) recreateView();
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      const int dpi = int(dpiOf(window));
      info->ptMinTrackSize.x = winshell::scaled(kMinWidth, dpi);
      info->ptMinTrackSize.y = winshell::scaled(kMinHeight, dpi);
      return 0;
    }
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_MOVE:
      if (shell.controller) shell.controller->NotifyParentWindowPositionChanged();
      return 0;
    case kAnswerMessage:
      deliverAnswer(window, lParam);
      return 0;
    case kDialogMessage:
      showDialog(window, lParam);
      return 0;
    case kRecreateMessage:
      if (wParam) {
        // The tries are spent.
        MessageBoxW(window, wide(winshell::viewKeepsFailingText()).c_str(),
                    wide(winshell::kViewFailedTitle).c_str(), MB_OK | MB_ICONERROR);
        shell.app->cancelBackup();
        fail("the web view failed again and again", true);
        return 0;
      }
      recreateView();
      return 0;
    case WM_DESTROY:
      if (shell.controller) shell.controller->Close();
      shell.controller.Reset();
      shell.view.Reset();
      shell.environment.Reset();
      shell.window = nullptr;
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

std::string makeWindow() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = windowProc;
  type.hInstance = instance;
  type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  type.hbrBackground = CreateSolidBrush(kBackground);
  type.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  type.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
  type.lpszClassName = kClassName;
  if (!RegisterClassExW(&type)) return "cannot register the window class: " + describe(HRESULT_FROM_WIN32(GetLastError()));

  // On the monitor that holds the cursor (where the user just started it), inside its work area
  // (never under the taskbar), at that monitor's DPI.
  POINT cursor{0, 0};
  GetCursorPos(&cursor);
  HMONITOR monitor = MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  RECT work{0, 0, 0, 0};
  if (monitor && GetMonitorInfoW(monitor, &info)) work = info.rcWork;
  else SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const auto place = winshell::centredWindow({int(work.left), int(work.top), int(work.right - work.left),
                                              int(work.bottom - work.top)},
                                             {kWidth, kHeight}, {kMinWidth, kMinHeight}, int(dpiOfMonitor(monitor)));
  shell.window = CreateWindowExW(0, kClassName, title().c_str(), WS_OVERLAPPEDWINDOW, place.left,
                                 place.top, place.width, place.height, nullptr, nullptr, instance, nullptr);
  if (!shell.window) return "cannot create the window: " + describe(HRESULT_FROM_WIN32(GetLastError()));
  return "";
}

// WebView2's folder: Vostrelan\WebView2 in the user's local application data, made here.
std::wstring dataFolder() {
  PWSTR local = nullptr;
  std::string base;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &local))) base = utf8(local);
  CoTaskMemFree(local);
  const std::wstring folder = wide(winshell::userDataFolder(base));
  if (!folder.empty()) SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  return folder;
}

void startWebView() {
  const std::wstring folder = dataFolder();
  HRESULT hr = shell.loader.createEnvironment(
      nullptr, folder.empty() ? nullptr : folder.c_str(), nullptr,
      handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, environmentCreated)
          .Get());
  if (FAILED(hr)) fail("cannot start WebView2: " + describe(hr));
}

// The program file of a process, "" when it cannot be asked.
std::wstring programOf(DWORD process) {
  HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
  if (!handle) return L"";
  wchar_t path[MAX_PATH * 4];
  DWORD size = DWORD(std::size(path));
  const bool ok = QueryFullProcessImageNameW(handle, 0, path, &size);
  CloseHandle(handle);
  return ok ? std::wstring(path, size) : L"";
}

// The frontmost visible window of another process of this program: its main window, the box of
// its runtime check or the window of its install, whichever it shows.
HWND firstInstanceWindow() {
  struct Search {
    std::wstring program;
    HWND found = nullptr;
  } search{programOf(GetCurrentProcessId())};
  if (search.program.empty()) return FindWindowW(kClassName, nullptr);
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId() || !IsWindowVisible(window) || GetWindow(window, GW_OWNER)) return TRUE;
        if (CompareStringOrdinal(programOf(process).c_str(), -1, s->program.c_str(), -1, TRUE) != CSTR_EQUAL) {
          return TRUE;
        }
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// True when another instance runs in this session; what it shows, once it shows something,
// comes to the front (its window, or the box or install window of its runtime check).
bool anotherInstance() {
  CreateMutexW(nullptr, FALSE, L"Local\\Vostrelan.Window");  // held until the process ends
  if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  for (int tries = 0; tries < 50; ++tries) {
    if (HWND first = firstInstanceWindow()) {
      if (IsIconic(first)) ShowWindow(first, SW_RESTORE);
      SetForegroundWindow(first);
      break;
    }
    Sleep(100);
  }
  return true;
}

}  // namespace

ShellEnd runShell(App& app) {
  shell.app = &app;
  if (anotherInstance()) return {};
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) return {"cannot start COM: " + describe(hr)};

  std::string error = loadLoader(shell.loader);
  if (!error.empty()) return {error};
  // Its errors are shown in its own boxes, and a Cancel is the user's own choice.
  error = ensureRuntime(shell.loader);
  if (!error.empty()) return {error, true};
  error = makeWindow();
  if (!error.empty()) return {error};

  ShowWindow(shell.window, SW_SHOWNORMAL);
  UpdateWindow(shell.window);
  std::thread([&app, ctx = makeDialogContext(shell.window)] { app.startup(ctx); }).detach();
  startWebView();

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // A run under way stops and removes its unfinished archive before the process ends.
  app.endRuns();
  app.cancelBackupAndWait(std::chrono::seconds(30));
  return {shell.error, shell.errorShown};
}
