// What the Windows window decides without asking Windows.
#include "shell/win/rules.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "page/page_address.h"
#include "page/page_script.h"
#include "page/records_json.h"

namespace winshell {

namespace {

// Each call gets an id that is new to its document: a per-document random prefix and a
// count, so that an answer meant for a document that has since been reloaded settles nothing.
constexpr std::string_view kPost = R"JS(((port) => {
    const pending = new Map();
    const bytes = new Uint32Array(2);
    crypto.getRandomValues(bytes);
    const prefix = bytes[0].toString(36) + bytes[1].toString(36) + ':';
    let count = 0;
    port.addEventListener('message', (event) => {
      const data = event.data;
      if (!data || typeof data.id !== 'string' || !pending.has(data.id)) return;
      const settle = pending.get(data.id);
      pending.delete(data.id);
      settle(data.reply);
    });
    return (message) => new Promise((resolve) => {
      const id = prefix + (++count);
      pending.set(id, resolve);
      try {
        port.postMessage({ id, method: message.method, args: message.args });
      } catch (err) {
        pending.delete(id);
        throw err;
      }
    });
  })(window.chrome.webview))JS";

std::string_view pathOf(std::string_view uri) {
  std::string_view rest = uri.substr(kPageOrigin.size());
  return rest.substr(0, rest.find_first_of("?#"));
}

long numberAt(std::string_view text, std::size_t& pos) {
  long value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = std::min(value * 10 + (text[pos] - '0'), 1'000'000'000L);
    ++pos;
  }
  return value;
}

}  // namespace

bool isPageAddress(std::string_view uri) {
  // The origin followed by its path's slash: "https://vostrelan.localhost.other/" and
  // "https://vostrelan.localhost:1/" are other origins.
  return uri.substr(0, kPageHome.size()) == kPageHome;
}

PageResponse pageResponse(std::span<const PageFile> files, std::string_view uri) {
  const PageFile* file = isPageAddress(uri) ? findPageFile(files, pathOf(uri)) : nullptr;
  if (!file) return {404, "Not Found", "Content-Type: text/plain", {}};
  return {200, "OK", "Content-Type: " + std::string(pageFileMime(*file)), file->data};
}

bool navigationAllowed(Navigation kind, std::string_view uri) {
  return kind != Navigation::NewWindow && isPageAddress(uri);
}

std::vector<std::pair<std::string, std::string>> dialogFileTypes(const DialogRequest& request) {
  if (request.folder || request.filterPattern.empty()) return {};
  return {{request.filterLabel.empty() ? request.filterPattern : request.filterLabel, request.filterPattern}};
}

std::string bridgeScript() {
  const std::string ready = "location.origin === '" + std::string(kPageOrigin) +
                            "' && window === window.top && !!(window.chrome && window.chrome.webview)";
  return pageScript({ready, kPost});
}

std::optional<PageCall> decodeCall(std::string_view messageJson) {
  Json message = Json::parse(messageJson, nullptr, false);
  if (!message.is_object()) return std::nullopt;
  PageCall call;
  for (auto [key, field] : {std::pair{"id", &call.id}, {"method", &call.method}, {"args", &call.args}}) {
    auto found = message.find(key);
    if (found == message.end() || !found->is_string()) return std::nullopt;
    *field = found->get<std::string>();
  }
  return call;
}

std::string encodeReply(std::string_view id, const BridgeAnswer& answer) {
  Json message = {{"id", id}, {"reply", replyText(answer)}};
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string userDataFolder(std::string_view localAppData) {
  while (!localAppData.empty() && (localAppData.back() == '\\' || localAppData.back() == '/')) {
    localAppData.remove_suffix(1);
  }
  if (localAppData.empty()) return "";
  return std::string(localAppData) + "\\Vostrelan\\WebView2";
}

Recovery recoveryAfter(int processFailedKind) {
  switch (processFailedKind) {
    case 0:  // the browser process exited
      return Recovery::Recreate;
    case 1:  // the page's render process exited
    case 2:  // the page's render process hangs
      return Recovery::Reload;
    default:  // a frame's renderer, the GPU, utility or sandbox processes: WebView2 restarts them
      return Recovery::None;
  }
}

int compareVersions(std::string_view a, std::string_view b) {
  a = a.substr(0, a.find(' '));
  b = b.substr(0, b.find(' '));
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    long x = numberAt(a, i), y = numberAt(b, j);
    if (x != y) return x < y ? -1 : 1;
    // Past the number and its dot; anything else ends the version.
    if (i < a.size()) i = a[i] == '.' ? i + 1 : a.size();
    if (j < b.size()) j = b[j] == '.' ? j + 1 : b.size();
  }
  return 0;
}

std::string hresultText(uint32_t hr, std::string_view systemText) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  const auto last = systemText.find_last_not_of(" \t\r\n");
  systemText = last == std::string_view::npos ? std::string_view() : systemText.substr(0, last + 1);
  return systemText.empty() ? std::string(code) : std::string(code) + ": " + std::string(systemText);
}

std::string downloadStepText(uint64_t done, uint64_t total) {
  auto megabytes = [](uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1048576);
    return std::string(text);
  };
  std::string text(kStepDownloading);
  if (total > 0 && done <= total) {
    text += " " + std::to_string(done * 100 / total) + "% (" + megabytes(done) + " / " + megabytes(total) + ")";
  } else if (done > 0) {
    text += " " + megabytes(done);
  }
  return text;
}

std::string downloadFailureText(uint32_t hr, std::string_view systemText) {
  // URL monikers' INET_E_* codes of a place that cannot be reached, and WinINet's errors of a
  // name that does not resolve or a connection that fails, times out or is reset.
  static constexpr uint32_t kNoNetwork[] = {
      0x800C0002, 0x800C0004, 0x800C0005, 0x800C0007, 0x800C0008, 0x800C000B, 0x800C000F,
      0x80072EE2, 0x80072EE7, 0x80072EFD, 0x80072EFE, 0x80072EFF, 0x80072F78, 0x80072F8F,
  };
  if (std::find(std::begin(kNoNetwork), std::end(kNoNetwork), hr) == std::end(kNoNetwork)) {
    return "downloading the WebView2 installer failed: " + hresultText(hr, systemText);
  }
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  return std::string("无法下载 WebView2 运行时: 这台电脑没有连上网络, 或者网络拒绝了下载 (") + code +
         ")。\n\n"
         "Vostrelan 需要 WebView2 运行时才能显示窗口。请连接网络后重新启动 Vostrelan; "
         "或者在能上网的电脑上打开 " + std::string(kManualDownload) +
         " , 下载 \"Evergreen Standalone Installer\" (x64), 复制到这台电脑上运行, 然后再启动 Vostrelan。";
}

std::string ensureRuntime(const RuntimeSteps& steps) {
  auto recent = [](const std::optional<std::string>& v) { return v && compareVersions(*v, kMinimumRuntime) >= 0; };
  auto cancelled = [&] { return steps.cancelled && steps.cancelled(); };
  auto progress = [&](std::string_view step) {
    if (steps.progress) steps.progress(step);
  };
  const std::optional<std::string> version = steps.installedVersion();
  if (recent(version)) return "";
  if (!steps.confirm(version ? kRuntimeOutdated : kRuntimeRequired)) return std::string(kNotInstalled);

  std::string installer;
  int exitCode = 0;
  progress(kStepDownloading);
  std::string error = steps.download(installer);
  // Nothing runs unless Microsoft signed it.
  if (error.empty() && !cancelled()) {
    progress(kStepVerifying);
    error = steps.verify(installer);
  }
  if (error.empty() && !cancelled()) {
    progress(kStepInstalling);
    error = steps.run(installer, exitCode);
  }
  // The installer goes whether or not it ran; one that is held open (a virus scanner reading it)
  // stays behind in its temporary folder, which takes nothing from a good install.
  if (!installer.empty()) {
    const std::string removal = steps.remove(installer);
    if (!removal.empty() && steps.note) steps.note(removal);
  }
  // A cancel in the install's window is the user's own choice, as the box's Cancel is.
  if (cancelled()) return std::string(kNotInstalled);
  // Whatever the installer's status says, the runtime that is there now decides.
  if (error.empty() && !recent(steps.installedVersion())) {
    if (steps.note) steps.note("the installer ended with status " + std::to_string(exitCode));
    error = std::string(kInstallFailed);
  }
  if (!error.empty()) steps.showError(error);
  return error;
}

int scaled(int pixels, int dpi) { return (pixels * dpi + 48) / 96; }

Rect centredWindow(const Rect& workArea, Size size, Size minimum, int dpi) {
  Rect r{0, 0, scaled(size.width, dpi), scaled(size.height, dpi)};
  // No part under the taskbar or beyond the screen's edge, unless the minimum size needs it.
  r.width = std::max(std::min(r.width, workArea.width), scaled(minimum.width, dpi));
  r.height = std::max(std::min(r.height, workArea.height), scaled(minimum.height, dpi));
  r.left = workArea.left + std::max(0, (workArea.width - r.width) / 2);
  r.top = workArea.top + std::max(0, (workArea.height - r.height) / 2);
  return r;
}

}  // namespace winshell
