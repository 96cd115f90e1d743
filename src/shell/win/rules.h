// What the Windows window decides without asking Windows: the page's address and its answers,
// which navigations go ahead, the bridge's messages, where WebView2 keeps its files, the runtime
// check with its texts, and the window's place. Portable, so every platform's suite tests it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/pickers.h"
#include "page/bridge.h"
#include "page/page_files.h"

namespace winshell {

// WebView2 serves the carried page under this origin; the shell answers every request to it
// itself, so nothing under it ever reaches a network (a .localhost name stays on the machine).
inline constexpr std::string_view kPageOrigin = "https://vostrelan.localhost";
inline constexpr std::string_view kPageHome = "https://vostrelan.localhost/";
/// True for the page's own documents and files, false for every other address.
bool isPageAddress(std::string_view uri);

/// The answer to a request for `uri`: a page file, or 404.
struct PageResponse {
  int status = 404;
  std::string_view reason;
  std::string headers;    // "Name: value" lines joined by CR LF
  std::string_view body;  // points into the page files
};
PageResponse pageResponse(std::span<const PageFile> files, std::string_view uri);

/// Whether a navigation may go ahead: only the carried page loads, in the window or a frame;
/// no new window ever opens.
enum class Navigation { Window, Frame, NewWindow };
bool navigationAllowed(Navigation kind, std::string_view uri);

/// The file types a file dialog offers, as {label, pattern}: the request's own filter, or none
/// (every file) when it has none.
std::vector<std::pair<std::string, std::string>> dialogFileTypes(const DialogRequest& request);

/// The page-side bridge script with this shell's transport, chrome.webview.
std::string bridgeScript();

/// One call as the page posts it: {"id": text, "method": text, "args": JSON text of the array}.
struct PageCall {
  std::string id, method, args;
};
std::optional<PageCall> decodeCall(std::string_view messageJson);
/// The message that settles call `id`: {"id": id, "reply": replyText(answer)}.
std::string encodeReply(std::string_view id, const BridgeAnswer& answer);

/// WebView2's working folder, Vostrelan\WebView2 in the user's local application data; "" without one.
std::string userDataFolder(std::string_view localAppData);

/// What the window does after a WebView2 process failed, by WebView2's kind of failure
/// (COREWEBVIEW2_PROCESS_FAILED_KIND): the browser process gone takes the whole web view with it;
/// the page's renderer gone or hung leaves a blank page; WebView2 restarts the other processes.
enum class Recovery { None, Reload, Recreate };
Recovery recoveryAfter(int processFailedKind);

/// Compares dotted version texts number by number; a missing number counts as 0 and anything
/// after a space (a channel name) is ignored. Negative, 0 or positive.
int compareVersions(std::string_view a, std::string_view b);
inline constexpr std::string_view kMinimumRuntime = "94.0.992.31";

/// "0x80070002: " and the system's text of the code, trimmed; the code alone without one.
std::string hresultText(uint32_t hr, std::string_view systemText);

// The runtime check's texts.
inline constexpr std::string_view kRequirementsTitle = "Missing Requirements";
inline constexpr std::string_view kRuntimeRequired =
    "The WebView2 runtime is required. Press Ok to download and install. Note: The installer "
    "will download silently so please wait.";
inline constexpr std::string_view kRuntimeOutdated =
    "The WebView2 runtime needs updating. Press Ok to download and install. Note: The installer "
    "will download silently so please wait.";
inline constexpr std::string_view kErrorTitle = "Error";
inline constexpr std::string_view kInstallFailed =
    "The runtime failed to install correctly. Please try again.";
inline constexpr std::string_view kNotInstalled = "WebView2 runtime not installed";
// The only signer whose installer runs.
inline constexpr std::string_view kInstallerSigner = "Microsoft Corporation";
// Where a person can fetch the runtime by hand: the maker's page with its offline installers.
inline constexpr std::string_view kManualDownload = "https://developer.microsoft.com/microsoft-edge/webview2/";

// The small window that shows the install's steps, with its cancel.
inline constexpr std::string_view kSetupTitle = "Vostrelan - 安装 WebView2 运行时";
inline constexpr std::string_view kStepDownloading = "正在下载 WebView2 运行时...";
inline constexpr std::string_view kStepVerifying = "正在检查安装程序的签名...";
inline constexpr std::string_view kStepInstalling = "正在安装 WebView2 运行时，请稍候 (最多 15 分钟)...";
inline constexpr std::string_view kStepCancelling = "正在取消...";
// The download's step with how much has arrived: "... 45% (1.2 MB / 2.6 MB)", or the bytes alone
// while the whole is unknown.
std::string downloadStepText(uint64_t done, uint64_t total);

// How long the steps may take: the whole download, and the installer.
inline constexpr int kDownloadLimitSeconds = 10 * 60;
inline constexpr int kInstallLimitSeconds = 15 * 60;
inline constexpr std::string_view kInstallTimedOut =
    "WebView2 运行时的安装在 15 分钟内没有完成。安装可能仍在后台进行: 请过几分钟再启动 Vostrelan。";
inline constexpr std::string_view kDownloadTimedOut =
    "WebView2 运行时在 10 分钟内没有下载完。请检查网络后重新启动 Vostrelan。";

/// The text of a failed download of the installer: for a missing or refused network, plain words
/// that say what is needed and where the runtime can be fetched by hand; else the code and the
/// system's text after "downloading the WebView2 installer failed: ".
std::string downloadFailureText(uint32_t hr, std::string_view systemText);

/// The steps of the runtime check, given by the shell (the message boxes, the download).
struct RuntimeSteps {
  std::function<std::optional<std::string>()> installedVersion;  // nullopt: no runtime
  std::function<bool(std::string_view text)> confirm;            // OK/Cancel box; true on OK
  std::function<std::string(std::string& installer)> download;   // "" or the error text
  std::function<std::string(const std::string& installer)> verify;  // its signature; "" or error
  std::function<std::string(const std::string& installer, int& exitCode)> run;  // "" or error
  std::function<std::string(const std::string& installer)> remove;              // "" or error
  std::function<void(std::string_view text)> showError;          // the "Error" box
  std::function<void(std::string_view step)> progress;           // the step under way, if shown
  std::function<bool()> cancelled;                               // the user cancelled meanwhile
  std::function<void(std::string_view text)> note;               // the shell's log
};
/// "" when a recent enough runtime is there or was just installed (the version asked again
/// afterwards); else the run's error text, shown in the "Error" box unless the user cancelled.
/// An installer that cannot be removed afterwards is only noted: it does not undo the install.
std::string ensureRuntime(const RuntimeSteps& steps);

/// The window's outer rectangle: `size` at 96 DPI scaled to `dpi`, made smaller where the work
/// area is smaller but never below `minimum` (scaled too), centred in the work area and kept
/// inside it at its top left.
struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
};
struct Size {
  int width = 0, height = 0;
};
Rect centredWindow(const Rect& workArea, Size size, Size minimum, int dpi);
int scaled(int pixels, int dpi);

}  // namespace winshell
