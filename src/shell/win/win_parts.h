// The pieces of the Windows shell, shared between its source files.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <wrl/client.h>

#include "WebView2.h"

class App;
class ShellContext;

using Microsoft::WRL::ComPtr;

// Messages that workers post to the window, handled on the UI thread.
inline constexpr UINT kAnswerMessage = WM_APP + 1;  // lParam: an Answer* for the page
inline constexpr UINT kDialogMessage = WM_APP + 2;  // lParam: a dialog job to show
inline constexpr UINT kRecreateMessage = WM_APP + 3;  // the web view is made anew
inline constexpr UINT kFocusMessage = WM_APP + 4;  // the keyboard focus goes back to the web view

std::wstring wide(std::string_view text);
std::string utf8(std::wstring_view text);
// Takes a text that WebView2 allocated, and frees it.
std::string takeText(LPWSTR text);
// The shell's log: the debugger's output, one line per event.
void logLine(const std::string& text);
// The system's text for `hr`, after the code ("0x80070002: ...").
std::string describe(HRESULT hr);
// The system's text for `hr` alone, "" when it has none.
std::string systemMessage(HRESULT hr);

// A WebView2 completion or event handler around a function.
template <typename Interface, typename... Args>
class Handler final : public Interface {
 public:
  Handler(const IID& iid, std::function<HRESULT(Args...)> run) : iid_(iid), run_(std::move(run)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid != IID_IUnknown && riid != iid_) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *out = static_cast<Interface*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return run_(args...); }

 private:
  const IID& iid_;
  std::function<HRESULT(Args...)> run_;
  std::atomic<ULONG> refs_{1};
};

template <typename Interface, typename... Args>
ComPtr<Interface> handler(const IID& iid, std::type_identity_t<std::function<HRESULT(Args...)>> run) {
  ComPtr<Interface> made;
  made.Attach(new Handler<Interface, Args...>(iid, std::move(run)));
  return made;
}

// WebView2's loader, WebView2Loader.dll beside the program.
struct Loader {
  HRESULT(STDAPICALLTYPE* versionOf)(PCWSTR, LPWSTR*) = nullptr;
  HRESULT(STDAPICALLTYPE* createEnvironment)(
      PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*) = nullptr;
};
// "" and the loader's functions, or the reason why it cannot be used.
std::string loadLoader(Loader& loader);
// "" when a recent enough runtime is there (perhaps installed just now, after asking the user).
std::string ensureRuntime(const Loader& loader);

// Defines window.backend in the served page before its own scripts run, and answers the page's
// messages: each call on a worker of its own, every answer on the UI thread. `installed` runs
// once the script is in place.
void installBridge(App& app, HWND window, ICoreWebView2* view, std::function<void()> installed);
// Hands an answer that a worker posted (kAnswerMessage) to the page.
void deliverAnswer(HWND window, LPARAM answer);

// The pickers' context: the system's file dialogs, owned by `window`, shown on the UI thread
// for whichever worker asks.
std::shared_ptr<ShellContext> makeDialogContext(HWND window);
// Shows a dialog that a worker asked for (kDialogMessage) and hands the worker its answer.
void showDialog(HWND window, LPARAM job);
