// The pickers' dialogs: the system's file dialog, shown on the UI thread for a worker that waits
// for the answer while the window keeps running.
#include <shlobj.h>
#include <shobjidl.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/pickers.h"
#include "shell/pending_choice.h"
#include "shell/win/rules.h"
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
  const auto types = winshell::dialogFileTypes(request);
  std::vector<std::wstring> texts;
  for (const auto& [label, pattern] : types) {
    texts.push_back(wide(label));
    texts.push_back(wide(pattern));
  }
  std::vector<COMDLG_FILTERSPEC> specs;
  for (std::size_t i = 0; i + 1 < texts.size(); i += 2) specs.push_back({texts[i].c_str(), texts[i + 1].c_str()});
  if (!specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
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

  // Explorer with the file selected (or the folder alone); the file itself is never opened.
  std::string showFolder(const FolderToShow& place) override {
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring folderPath = wide(place.folder), filePath = wide(place.file);
    PIDLIST_ABSOLUTE folder = ILCreateFromPathW(folderPath.c_str());
    PIDLIST_ABSOLUTE file = place.file.empty() ? nullptr : ILCreateFromPathW(filePath.c_str());
    HRESULT hr = E_FAIL;
    if (folder) {
      PCUITEMID_CHILD child = file ? ILFindLastID(file) : nullptr;
      hr = file ? SHOpenFolderAndSelectItems(folder, 1, &child, 0) : SHOpenFolderAndSelectItems(folder, 0, nullptr, 0);
    }
    if (file) ILFree(file);
    if (folder) ILFree(folder);
    if (SUCCEEDED(init)) CoUninitialize();
    return SUCCEEDED(hr) ? "" : "无法打开文件夹: " + place.folder + " (" + describe(hr) + ")";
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
