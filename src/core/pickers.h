// What the pickers need of the window shell: one blocking dialog call.
#pragma once

#include <string>

struct DialogRequest {
  std::string title;
  bool folder = false;  // choose a folder instead of a file
  bool createFolders = false;
  // A file dialog that offers only these files: its label and its pattern ("*.zip"); none when empty.
  std::string filterLabel;
  std::string filterPattern;
};

// Where "open the folder holding it" goes: the folder, and the file to select in it ("" when
// the file is gone and only its folder is shown); `error` says why there is nothing to show.
struct FolderToShow {
  std::string folder;
  std::string file;
  std::string error;
};
FolderToShow folderToShow(const std::string& path);

class ShellContext {
 public:
  virtual ~ShellContext() = default;
  // The chosen absolute path, or "" when cancelled or failed. Blocks until the dialog closes.
  virtual std::string openDialog(const DialogRequest& request) = 0;
  // Shows `place` in the system's file manager, its file selected where the system can; never
  // opens the file itself. The error text, or "" when shown.
  virtual std::string showFolder(const FolderToShow& place) { return "此窗口不能打开文件夹。"; }
};
