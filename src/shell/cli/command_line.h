// The command line of scheduled backups: `backup` and `list`, with no window and no display.
#pragma once

#include <string>
#include <vector>

class App;

// The exit statuses.
enum CliStatus : int {
  kCliOk = 0,
  kCliFailed = 1,   // the run ended with an error; nothing was written
  kCliUsage = 2,
  kCliLeftOut = 3,  // the archive was written, but something chosen is not in it
};

// Runs the command line on `args` (the program's name left out) through the App's operations;
// `program` is the name the usage text shows. Returns the exit status.
int runCommandLine(App& app, const std::string& program, const std::vector<std::string>& args);

// What a usage error shows: the reason, the synopsis and where the help is.
std::string usageErrorText(const std::string& program, const std::string& reason);
