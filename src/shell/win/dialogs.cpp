// The pickers' dialogs: the system's file dialog, shown on the UI thread for a worker that waits
// for the answer while the window keeps running.
#include <shobjidl.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "core/pickers.h"
#include "shell/pending_choice.h"
#include "shell/win/win_parts.h"

namespace {

// One open dialog, shared by the waiting worker and the UI thread.
struct DialogJob : PendingChoice {
  DialogRequest request;
};

using JobRef = std::shared_ptr<DialogJob>;

// The chosen path, or "" when cancelled or failed.
std::string choose(HWND window, const DialogRequest& request) {
  ComPtr<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.GetAddressOf())))) {
    return "";
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // No hidden files, a shortcut chosen as itself; the folder dialog always offers a new folder.
  options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NODEREFERENCELINKS;
  options &= ~(FOS_ALLOWMULTISELECT | FOS_FORCESHOWHIDDEN);
  options |= request.folder ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST;
  dialog->SetOptions(options);
  dialog->SetTitle(wide(request.title).c_str());
  if (dialog->Show(IsWindowVisible(window) ? window : nullptr) != S_OK) return "";
  ComPtr<IShellItem> item;
  LPWSTR path = nullptr;
  if (FAILED(dialog->GetResult(item.GetAddressOf())) ||
      FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
    return "";
  }
  return takeText(path);
}

class WinDialogContext : public ShellContext {
 public:
  WinDialogContext(HWND window, DWORD uiThread) : window_(window), uiThread_(uiThread) {}

  std::string openDialog(const DialogRequest& request) override {
    // The UI thread cannot wait for a dialog that it has to show itself.
    if (GetCurrentThreadId() == uiThread_) return "";
    auto job = std::make_shared<DialogJob>();
    job->request = request;
    auto* message = new JobRef(job);
    if (!PostMessageW(window_, kDialogMessage, 0, reinterpret_cast<LPARAM>(message))) {
      delete message;
      return "";
    }
    return job->wait();
  }

 private:
  HWND window_;
  DWORD uiThread_;
};

}  // namespace

std::shared_ptr<ShellContext> makeDialogContext(HWND window) {
  return std::make_shared<WinDialogContext>(window, GetWindowThreadProcessId(window, nullptr));
}

void showDialog(HWND window, LPARAM data) {
  std::unique_ptr<JobRef> job(reinterpret_cast<JobRef*>(data));
  (*job)->finish(choose(window, (*job)->request));
  // The keyboard focus goes back to where it was in the page.
  PostMessageW(window, kFocusMessage, 0, 0);
}
