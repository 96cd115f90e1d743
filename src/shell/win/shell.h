// The desktop window on Windows: one native window whose client area is a WebView2 web view
// showing the carried page, with the App's operations callable from it.
#pragma once

#include <string>

class App;

// Checks for the WebView2 runtime (offering to install it), opens the window and runs it until
// it is closed. Returns "" after a normal run, else the reason why the shell could not run.
std::string runShell(App& app);
