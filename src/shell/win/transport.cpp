// The bridge's transport on WebView2: the page posts each call through chrome.webview, and the
// answer goes back as a web message that settles the call's promise; each call runs on a worker
// of its own.
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "core/app.h"
#include "page/bridge.h"
#include "page/run_status.h"
#include "shell/win/rules.h"
#include "shell/win/win_parts.h"

namespace {

struct Bridge {
  App& app;
  HWND window;
  ComPtr<ICoreWebView2> view;
};

// An answer (or a run's status) on its way from a worker to the UI thread.
struct Answer {
  std::string message;  // made by encodeReply, or a script that hands the page a run's status
  bool script = false;
};

Bridge* theBridge = nullptr;  // the one window's bridge, lives as long as the process

std::string documentAddress(ICoreWebView2* view) {
  LPWSTR uri = nullptr;
  view->get_Source(&uri);
  return takeText(uri);
}

void post(ICoreWebView2* view, const std::string& message) {
  // Only the page itself receives answers, never a document that took its place.
  if (!winshell::isPageAddress(documentAddress(view))) {
    logLine("dropped an answer: the page is gone");
    return;
  }
  HRESULT hr = view->PostWebMessageAsJson(wide(message).c_str());
  if (FAILED(hr)) logLine("could not answer the page: " + describe(hr));
}

HRESULT received(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  args->get_Source(&source);
  const std::string from = takeText(source);
  if (!winshell::isPageAddress(from)) {
    logLine("dropped a call from " + from);
    return S_OK;
  }
  LPWSTR json = nullptr;
  args->get_WebMessageAsJson(&json);
  auto call = winshell::decodeCall(takeText(json));
  if (!call) {
    logLine("dropped a message that is no call");
    return S_OK;
  }

  // Selection changes and a cancel apply at once and in the order the page made them, so that
  // a backup that the page starts afterwards sees them.
  if (isChannelMethod(call->method)) {
    post(theBridge->view.Get(),
         winshell::encodeReply(call->id, dispatchChannel(theBridge->app, call->method, call->args)));
    return S_OK;
  }
  try {
    std::thread([app = &theBridge->app, window = theBridge->window, call = std::move(*call)] {
      auto* answer = new Answer{winshell::encodeReply(call.id, dispatchCall(*app, call.method, call.args))};
      // Queued for the UI thread; once the window is gone, nobody waits for it.
      if (!PostMessageW(window, kAnswerMessage, 0, reinterpret_cast<LPARAM>(answer))) delete answer;
    }).detach();
  } catch (const std::system_error& e) {
    logLine("no worker for " + call->method + ": " + e.what());
    post(theBridge->view.Get(),
         winshell::encodeReply(call->id, rejectedAnswer(std::string("no worker for the call: ") + e.what())));
  }
  return S_OK;
}

}  // namespace

void installBridge(App& app, HWND window, ICoreWebView2* view, std::function<void()> installed) {
  theBridge = new Bridge{app, window, view};
  auto feed = std::make_shared<RunStatusFeed>();
  app.setRunListener([window, feed](const RunStatus& status) {
    std::string script = feed->next(status);
    if (script.empty()) return;
    auto* answer = new Answer{std::move(script), true};
    if (!PostMessageW(window, kAnswerMessage, 0, reinterpret_cast<LPARAM>(answer))) delete answer;
  });
  EventRegistrationToken token;
  view->add_WebMessageReceived(
      handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
              ICoreWebView2WebMessageReceivedEventArgs*>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return received(args); })
          .Get(),
      &token);
  view->AddScriptToExecuteOnDocumentCreated(
      wide(winshell::bridgeScript()).c_str(),
      handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
          IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
          [installed = std::move(installed)](HRESULT hr, LPCWSTR) {
            if (FAILED(hr)) logLine("the bridge script was not added: " + describe(hr));
            installed();
            return S_OK;
          })
          .Get());
}

void deliverAnswer(HWND, LPARAM data) {
  std::unique_ptr<Answer> answer(reinterpret_cast<Answer*>(data));
  if (!theBridge) return;
  ICoreWebView2* view = theBridge->view.Get();
  if (!answer->script) {
    post(view, answer->message);
  } else if (winshell::isPageAddress(documentAddress(view))) {
    view->ExecuteScript(wide(answer->message).c_str(), nullptr);
  }
}
