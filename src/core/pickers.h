// What the pickers need of the window shell: one blocking dialog call.
#pragma once

#include <string>

struct DialogRequest {
  std::string title;
  bool folder = false;  // choose a folder instead of a file
  bool createFolders = false;
};

class ShellContext {
 public:
  virtual ~ShellContext() = default;
  // The chosen absolute path, or "" when cancelled or failed. Blocks until the dialog closes.
  virtual std::string openDialog(const DialogRequest& request) = 0;
};
