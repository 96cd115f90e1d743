// The call dispatch between the page and the App, free of any window system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class App;

struct BridgeAnswer {
  bool ok = false;   // false: the call is rejected with `json`, a JSON string of the error text
  std::string json;  // the encoded result, or the encoded error text
};

// Runs operation `method` with `argsJson` (a JSON array of the arguments) on the
// calling thread: one of the ten bound operations or a beside-App call that runs on a worker.
// Other names are rejected.
BridgeAnswer dispatchCall(App& app, const std::string& method, const std::string& argsJson);

// The page's check boxes: `argsJson` is [kind, key, selected].
BridgeAnswer dispatchSelection(App& app, const std::string& argsJson);

// The names of the bound operations, in ascending order.
std::vector<std::string_view> operationNames();

// The calls beside window.backend.App, on the same channel. One table holds them: the page-side
// script makes a function of each (window.backend.<name>), and the shells dispatch from it.
// A call that acts at once (the page's check boxes, a cancel) is run on the UI thread, in the
// order the page sent it, so that a run the page starts afterwards sees it; every other runs
// on a worker of its own, as the bound operations do.
struct BesideCall {
  std::string_view name;
  bool atOnce;
  BridgeAnswer (*run)(App& app, const std::string& argsJson);
};
const std::vector<BesideCall>& besideCalls();

inline constexpr std::string_view kSelectionMethod = "setSelected";
inline constexpr std::string_view kCancelMethod = "cancelBackup";
// [include]: whether the window's runs read files that are only in the cloud.
inline constexpr std::string_view kCloudFilesMethod = "setIncludeCloudFiles";
// []: the latest run's status with every row it has left out so far (as the run status hook
// receives it), or null before the first run: a page that starts while a run works finds it.
inline constexpr std::string_view kCurrentRunMethod = "currentRun";
// [count]: how many archives of a destination each run keeps (0: all), stored with the
// settings; [] for keepLast answers it.
inline constexpr std::string_view kKeepLastMethod = "keepLast";
inline constexpr std::string_view kSetKeepLastMethod = "setKeepLast";
// [full]: the window's next runs compress every file anew.
inline constexpr std::string_view kFullBackupMethod = "setFullBackup";
// Stops the restore or the check under way.
inline constexpr std::string_view kCancelRestoreMethod = "cancelRestore";
// True for a beside-App call that acts at once: the shell runs it with dispatchChannel on its
// UI thread; every other call goes to dispatchCall on a worker.
bool isChannelMethod(std::string_view method);
BridgeAnswer dispatchChannel(App& app, std::string_view method, const std::string& argsJson);

// A rejection with `text` as its plain error text.
BridgeAnswer rejectedAnswer(const std::string& text);
