// The command line's words: the commands, their options, and the usage text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

enum class CliCommand { Help, Version, List, Backup, Show, Check, Restore };

// Which browsers or common folders a backup takes.
struct CliChoice {
  enum Kind { All, None, Named } kind = None;
  std::vector<std::string> names;  // Named: the records' display names, in the order given
};

struct CliOptions {
  CliCommand command = CliCommand::Help;
  bool json = false;                  // list, show
  std::string to;                     // backup: the destination folder
  CliChoice browsers{CliChoice::All, {}};
  CliChoice folders;
  std::vector<std::string> adds;      // custom files and folders
  bool includeCloudFiles = false;     // read (download) files that are only in the cloud
  int64_t keep = 0;                   // backup: archives of the destination kept; 0: all
  bool full = false;                  // backup: compress every file anew
  bool quiet = false;
  std::string archive;                // show, check, restore
  bool original = false;              // restore: each item to where it came from
  std::vector<std::string> items;     // restore: top folders; empty for all
  std::string conflict = "keep";      // restore: keep, skip or replace
};

// True when `args` (the program's name left out) ask for the window: none at all, or only
// --automation (WebKit's WebDriver driving the window in the end-to-end tests). Anything else
// is the command line's, so that a mistyped word in a scheduled job fails as a usage error
// instead of opening a window, or exiting 0 where there is no display.
bool wantsWindow(const std::vector<std::string>& args);

// The options, or the reason they are not a valid command line.
Result<CliOptions> parseArguments(const std::vector<std::string>& args);

// The short synopsis shown after a usage error, and the whole help text.
std::string usageText(const std::string& program);
std::string helpText(const std::string& program);
