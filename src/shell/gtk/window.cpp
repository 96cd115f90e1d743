// The window on GTK 3 and WebKitGTK: settings, the served page, navigation
// policy and the WebDriver hook.
#include <glib-unix.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <span>
#include <string>
#include <thread>

#include "core/app.h"
#include "page/page_address.h"
#include "page/page_files.h"
#include "shell/gtk/gtk_parts.h"
#include "shell/gtk/shell.h"

namespace {

constexpr const char* kTitle = "Vostrelan - 浏览器书签备份工具";
constexpr int kWidth = 1100, kHeight = 720, kMinWidth = 900, kMinHeight = 600;
constexpr GdkRGBA kBackground = {240 / 255.0, 242 / 255.0, 245 / 255.0, 1.0};

}  // namespace

// The program's icon as PNG, rendered from its SVG at build time.
extern const unsigned char kWindowIconPng[];
extern const std::size_t kWindowIconPng_size;

namespace {

void finishWithStatus(WebKitURISchemeRequest* request, int status, const char* reason,
                      std::string_view mime, std::string_view data) {
  GInputStream* stream = g_memory_input_stream_new_from_data(data.data(), gssize(data.size()),
                                                             nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(data.size()));
  webkit_uri_scheme_response_set_status(response, status, reason);
  const std::string type(mime);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // The same type as a header, so that the page's own requests can read it too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Serves the carried page from memory; the files live for the whole process.
void servePage(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const PageFile* file = nullptr;
  if (uri && isPageUri(uri)) {
    file = findPageFile(std::span<const PageFile>(pageFiles(), pageFileCount()),
                        path ? path : "");
  }
  if (!file) {
    g_message("no page file for %s", uri ? uri : "(none)");
    finishWithStatus(request, 404, "Not Found", "text/plain", "");
    return;
  }
  finishWithStatus(request, 200, "OK", pageFileMime(*file), file->data);
}

// Nothing but the carried page may load, in the window or in any frame of it.
gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                      WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && isPageUri(uri)) {
    return FALSE;
  }
  g_message("refused to open %s", uri ? uri : "(none)");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The page holds the window's state: its menu offers nothing that would load it again or leave it
// (a reload during a run used to lose the run on the page).
gboolean trimContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* i = items; i; i = i->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(i->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
      case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
        webkit_context_menu_remove(menu, item);
        break;
      default:
        break;
    }
  }
  g_list_free(items);
  // Nothing left but separators: no menu at all.
  for (GList* i = webkit_context_menu_get_items(menu); i; i = i->next) {
    if (!webkit_context_menu_item_is_separator(static_cast<WebKitContextMenuItem*>(i->data))) return FALSE;
  }
  return TRUE;
}

// WebKitWebDriver asks for a browsing context: it gets the one window's view.
WebKitWebView* automationView(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

void automationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "vostrelan");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automationView), view);
}

gboolean quitOnSignal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

void paintBackground(GtkWidget* window) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: #f0f2f5; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

void setIcon(GtkWindow* window) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kWindowIconPng, gssize(kWindowIconPng_size), nullptr);
  if (GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr)) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
  g_object_unref(stream);
}

GtkWidget* makeWindow() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), kTitle);
  setIcon(GTK_WINDOW(window));
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  paintBackground(window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  return window;
}

WebKitWebContext* makeContext(bool automation) {
  // Ephemeral: the program keeps no state on disk, not even the web view's.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), servePage,
                                         nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security,
                                                        std::string(kPageScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kPageScheme).c_str());
  if (automation) webkit_web_context_set_automation_allowed(context, TRUE);
  return context;
}

}  // namespace

std::string runShell(App& app, int argc, char** argv) {
  gboolean automation = FALSE;
  GOptionEntry options[] = {
      {"automation", 0, 0, G_OPTION_ARG_NONE, &automation,
       "Allow WebKit's WebDriver to drive the window", nullptr},
      {},
  };
  // main() lets only --automation through to the window.
  GOptionContext* parser = g_option_context_new(nullptr);
  g_option_context_add_main_entries(parser, options, nullptr);
  g_option_context_set_ignore_unknown_options(parser, TRUE);
  g_option_context_set_help_enabled(parser, FALSE);
  GError* error = nullptr;
  if (!g_option_context_parse(parser, &argc, &argv, &error)) g_clear_error(&error);
  g_option_context_free(parser);
  // Termination, hang-up and Ctrl-C close the window as the user would, before anything is
  // written: the run under way is cancelled and cleans up before the process ends.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) g_unix_signal_add(signal, quitOnSignal, nullptr);
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = gdk_get_display_arg_name();
    if (!display) display = g_getenv("DISPLAY");
    return display && *display ? std::string("cannot open display ") + display
                               : "cannot open display: no display is set";
  }

  WebKitWebContext* context = makeContext(automation);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content,
                                            "is-controlled-by-automation", automation, nullptr));
  webkit_web_view_set_background_color(view, &kBackground);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decidePolicy), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(trimContextMenu), nullptr);
  if (automation) {
    g_signal_connect(context, "automation-started", G_CALLBACK(automationStarted), view);
  }
  installBridge(app, content, view);

  GtkWidget* window = makeWindow();
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // The view asks to close (a WebDriver ending its session): that closes the window.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));

  std::thread([&app, ctx = makeDialogContext(GTK_WINDOW(window))] { app.startup(ctx); }).detach();
  webkit_web_view_load_uri(view, std::string(kPageHome).c_str());
  gtk_main();
  // A run under way stops and removes its unfinished archive before the process ends; no
  // call that comes in meanwhile starts another.
  app.endRuns();
  app.cancelBackupAndWait(std::chrono::seconds(30));
  return "";
}
