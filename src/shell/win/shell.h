// The desktop window on Windows: one native window whose client area is a WebView2 web view
// showing the carried page, with the App's operations callable from it.
#pragma once

#include <string>

class App;

// How a run of the window ended: "" after a normal run, else the reason why the shell could not
// run, and whether the user has seen it already (a box of the runtime check, or their own Cancel).
struct ShellEnd {
  std::string error;
  bool shown = false;
};

// Checks for the WebView2 runtime (offering to install it), opens the window and runs it until
// it is closed.
ShellEnd runShell(App& app);
