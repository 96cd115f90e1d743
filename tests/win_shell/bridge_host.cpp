// Test helper: the Windows window's side of the bridge without Windows. Reads one JSON request
// a line and writes one JSON answer a line, through the shell's own rules and a real App:
//   {"op":"script"}                          -> {"script": the page-side bridge script}
//   {"op":"get","uri":U}                     -> {"status","reason","headers","body": hex}
//   {"op":"message","source":S,"json":J}     -> {"post": the web message} or {"dropped": true}
// The pickers answer with VOSTRELAN_TEST_PICK_FILE, _FOLDER, _DEST or _ARCHIVE, as the user would;
// the open-folder writes where it would go to VOSTRELAN_TEST_SHOWN.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <span>
#include <string>

#include "core/app.h"
#include "core/pickers.h"
#include "page/manifest_json.h"
#include "page/page_files.h"
#include "page/records_json.h"
#include "shell/win/rules.h"

namespace {

class ChosenPaths : public ShellContext {
 public:
  std::string openDialog(const DialogRequest& request) override {
    // The archive picker is the one file dialog with a filter, the shell's own choice of types.
    if (!winshell::dialogFileTypes(request).empty()) return env("VOSTRELAN_TEST_PICK_ARCHIVE");
    const char* name = !request.folder          ? "VOSTRELAN_TEST_PICK_FILE"
                       : request.createFolders ? "VOSTRELAN_TEST_PICK_DEST"
                                               : "VOSTRELAN_TEST_PICK_FOLDER";
    return env(name);
  }
  // Writes the folder and the file to select, a line each, to VOSTRELAN_TEST_SHOWN.
  std::string showFolder(const FolderToShow& place) override {
    std::ofstream(env("VOSTRELAN_TEST_SHOWN"), std::ios::binary) << place.folder << "\n" << place.file << "\n";
    return "";
  }

 private:
  static std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
  }
};

std::string hex(std::string_view data) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (unsigned char c : data) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

Json answer(App& app, const Json& request) {
  const std::string op = request.value("op", "");
  if (op == "script") return {{"script", winshell::bridgeScript()}};
  if (op == "get") {
    auto response = winshell::pageResponse(std::span<const PageFile>(pageFiles(), pageFileCount()),
                                           request.value("uri", ""));
    return {{"status", response.status}, {"reason", response.reason},
            {"headers", response.headers}, {"body", hex(response.body)}};
  }
  if (op == "message") {
    // As the shell does it: only the page's own documents call, and only with a call.
    if (!winshell::isPageAddress(request.value("source", ""))) return {{"dropped", true}};
    auto call = winshell::decodeCall(request.value("json", ""));
    if (!call) return {{"dropped", true}};
    BridgeAnswer reply = isChannelMethod(call->method)
                             ? dispatchChannel(app, call->method, call->args)
                             : dispatchCall(app, call->method, call->args);
    return {{"post", winshell::encodeReply(call->id, reply)}};
  }
  return {{"error", "unknown op"}};
}

}  // namespace

int main() {
  App app;
  app.startup(std::make_shared<ChosenPaths>());
  app.setManifestEncoder(encodeManifestComment);  // as the window's entry does
  std::string line;
  while (std::getline(std::cin, line)) {
    Json request = Json::parse(line, nullptr, false);
    std::cout << answer(app, request).dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
  }
}
