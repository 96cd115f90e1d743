// The bridge's transport on WebKitGTK: a script message handler whose replies settle the
// page's promises; each call runs on a worker of its own.
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/app.h"
#include "page/bridge.h"
#include "page/page_address.h"
#include "page/page_script.h"
#include "page/run_status.h"
#include "shell/gtk/gtk_parts.h"

namespace {

constexpr const char* kHandler = "vostrelan";

// Replies settle the page's promises through WebKit's per-message reply object.
constexpr ScriptTransport kTransport{
    "location.protocol === 'vostrelan:' && !!(window.webkit && window.webkit.messageHandlers &&"
    " window.webkit.messageHandlers.vostrelan)",
    "((port) => port.postMessage.bind(port))(window.webkit.messageHandlers.vostrelan)",
};

struct Bridge {
  App& app;
  WebKitWebView* view;
  // Replies to calls from other origins: held, never answered (an unanswered
  // reply that is released would settle the call with undefined).
  std::vector<WebKitScriptMessageReply*> dropped;
};

// One call between the UI thread and its worker.
struct Call {
  App& app;
  std::string method, args;
  WebKitScriptMessageReply* reply;  // owned
  JSCContext* context;              // owned
  BridgeAnswer answer;
};

void reply(WebKitScriptMessageReply* reply, JSCContext* context, const BridgeAnswer& answer) {
  JSCValue* value = jsc_value_new_string(context, replyText(answer).c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

gboolean deliver(gpointer data) {
  auto* call = static_cast<Call*>(data);
  reply(call->reply, call->context, call->answer);
  return G_SOURCE_REMOVE;
}

void releaseCall(gpointer data) {
  auto* call = static_cast<Call*>(data);
  webkit_script_message_reply_unref(call->reply);
  g_object_unref(call->context);
  delete call;
}

std::string textProperty(JSCValue* value, const char* name) {
  if (!jsc_value_is_object(value)) return {};
  JSCValue* property = jsc_value_object_get_property(value, name);
  std::string text;
  if (jsc_value_is_string(property)) {
    char* chars = jsc_value_to_string(property);
    text = chars;
    g_free(chars);
  }
  g_object_unref(property);
  return text;
}

gboolean received(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* answer,
                  gpointer data) {
  auto* bridge = static_cast<Bridge*>(data);
  const char* uri = webkit_web_view_get_uri(bridge->view);
  if (!uri || !isPageUri(uri)) {
    g_message("dropped a call from %s", uri ? uri : "(no page)");
    bridge->dropped.push_back(webkit_script_message_reply_ref(answer));
    return TRUE;
  }
  JSCContext* context = jsc_value_get_context(message);
  const std::string method = textProperty(message, "method");
  const std::string args = textProperty(message, "args");

  // Selection changes and a cancel apply at once and in the order the page made them, so a
  // backup that the page starts afterwards sees them.
  if (isChannelMethod(method)) {
    reply(answer, context, dispatchChannel(bridge->app, method, args));
    return TRUE;
  }

  auto* call = new Call{bridge->app, method, args,
                        webkit_script_message_reply_ref(answer),
                        JSC_CONTEXT(g_object_ref(context)), {}};
  try {
    std::thread([call] {
      call->answer = dispatchCall(call->app, call->method, call->args);
      // Queued, never run in place: once the main loop has ended, no worker may touch WebKit.
      g_idle_add_full(G_PRIORITY_DEFAULT, deliver, call, releaseCall);
    }).detach();
  } catch (const std::system_error& e) {
    g_message("no worker for %s: %s", method.c_str(), e.what());
    call->answer = rejectedAnswer(std::string("no worker for the call: ") + e.what());
    deliver(call);
    releaseCall(call);
  }
  return TRUE;
}

// One status for the page, evaluated on the UI thread.
struct StatusDelivery {
  WebKitWebView* view;
  std::string script;
};

gboolean deliverStatus(gpointer data) {
  auto* delivery = static_cast<StatusDelivery*>(data);
  webkit_web_view_evaluate_javascript(delivery->view, delivery->script.c_str(), -1, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

void forwardRunStatus(App& app, WebKitWebView* view) {
  // The view lives as long as the process: a status queued while the window closes is safe.
  g_object_ref(view);
  auto feed = std::make_shared<RunStatusFeed>();
  app.setRunListener([view, feed](const RunStatus& status) {
    std::string script = feed->next(status);
    if (script.empty()) return;
    g_idle_add_full(G_PRIORITY_DEFAULT, deliverStatus,
                    new StatusDelivery{view, std::move(script)},
                    [](gpointer data) { delete static_cast<StatusDelivery*>(data); });
  });
}

}  // namespace

void installBridge(App& app, WebKitUserContentManager* manager, WebKitWebView* view) {
  const char* const pages[] = {"vostrelan://app/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      pageScript(kTransport).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      pages, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);

  forwardRunStatus(app, view);
  // The bridge lives as long as the window, which is the whole process.
  auto* bridge = new Bridge{app, view, {}};
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandler,
                                                                         nullptr);
  g_signal_connect(manager, (std::string("script-message-with-reply-received::") + kHandler).c_str(),
                   G_CALLBACK(received), bridge);
}
