// Arbitrary calls from the page: "<method>\n<arguments JSON>". Every call is answered with
// valid JSON, a rejection with a JSON string, and nothing escapes as an exception.
#include <nlohmann/json.hpp>

#include <string>
#include <filesystem>

#include "core/app.h"
#include "harness.h"
#include "page/bridge.h"

namespace {

using Json = nlohmann::json;

// A path the run may act on: below the sandbox's work folder, never climbing out of it.
// Any other argument is still decoded, but its call is not run.
bool confined(const std::string& path, const std::string& work) {
  if (!path.starts_with(work + "/")) return false;
  for (std::size_t start = work.size() + 1;;) {
    const std::size_t slash = path.find('/', start);
    if (path.compare(start, slash - start, "..") == 0) return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

// The two operations that touch the paths they are given run only with confined paths.
bool safeToRun(const std::string& method, const std::string& argsJson, const std::string& work) {
  if (method != "AddCustomPath" && method != "StartBackup") return true;
  const Json args = Json::parse(argsJson, nullptr, false);
  if (!args.is_array() || args.size() != 1 || !args[0].is_string()) return true;  // rejected before any work
  return confined(args[0].get<std::string>(), work);
}

void checkAnswer(const BridgeAnswer& answer, const std::string& what) {
  const Json decoded = Json::parse(answer.json, nullptr, false);
  if (decoded.is_discarded()) fuzz::fail(what + ": the answer is not JSON: " + answer.json);
  if (!answer.ok && !decoded.is_string()) fuzz::fail(what + ": a rejection that is not a text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string work = [] {
    const std::string folder = fuzz::sandbox() + "/work";
    std::filesystem::create_directories(folder);
    return folder;
  }();
  std::string input(reinterpret_cast<const char*>(data), size);
  // "@/" stands for the work folder, so that seeds and mutations can name paths the calls may act on.
  for (auto at = input.find("@/"); at != std::string::npos; at = input.find("@/", at + work.size() + 1)) {
    input.replace(at, 2, work + "/");
  }
  const std::size_t newline = input.find('\n');
  const std::string method = input.substr(0, newline);
  const std::string args = newline == std::string::npos ? "" : input.substr(newline + 1);

  App app;
  if (safeToRun(method, args, work)) checkAnswer(dispatchCall(app, method, args), method);
  checkAnswer(dispatchSelection(app, args), "setSelected");
  fuzz::emptyFolder(work);
  fuzz::emptyFolder(fuzz::sandbox() + "/tmp");
  return 0;
}
