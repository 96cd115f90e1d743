// The desktop window: one native window whose client area is a web view
// showing the carried page, with the App's operations callable from it.
#pragma once

#include <string>

class App;

// Opens the window and runs it until it is closed. Understands one option,
// --automation, which lets WebKit's WebDriver drive the window. Returns "" after a
// normal run, else the reason why the shell could not run.
std::string runShell(App& app, int argc, char** argv);
