// The pieces of the GTK shell, shared between its source files.
#pragma once

#include <memory>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

class App;
class ShellContext;

// Defines window.backend in the served page before its own scripts run, and
// answers the page's messages: each call on a worker of its own, every answer on
// the UI thread.
void installBridge(App& app, WebKitUserContentManager* manager, WebKitWebView* view);

// The pickers' context: GTK file choosers, modal to `window`, shown on the UI thread
// for whichever worker asks.
std::shared_ptr<ShellContext> makeDialogContext(GtkWindow* window);
