// Decodes the page's calls, runs the App's operations and encodes their answers.
#include "page/bridge.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/app.h"
#include "page/records_json.h"
#include "page/run_status.h"
#include "page/restore_calls.h"

namespace {

// A decoding failure; its text follows "error parsing arguments: ".
struct ArgumentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Even a call without a result answers with valid JSON: nullptr is encoded as the text null, so
// `json` holds a value to parse in either case.
BridgeAnswer resolved(const Json& value) { return {true, encodePageJson(value)}; }
BridgeAnswer rejected(const std::string& text) { return {false, encodePageJson(Json(text))}; }

// The float test has to come first, since is_number() is true for floats as well. 1.0 is parsed as
// a float, so it is named a number with a fraction.
std::string_view kindOf(const Json& value) {
  if (value.is_number_float()) return "a number with a fraction";
  if (value.is_number()) return "an integer";
  return value.type_name();
}

Json parseArguments(const std::string& argsJson, std::size_t expected) {
  Json args;
  try {
    args = Json::parse(argsJson);
  } catch (const Json::parse_error& e) {
    // Rethrown as an ArgumentError so that guarded() puts its "error parsing arguments: " prefix
    // before the parser's text. An empty argsJson ends here too.
    throw ArgumentError(e.what());
  }
  // Must precede the count: size() of a lone number or text is 1, so a bare 5 would otherwise pass
  // as one argument.
  if (!args.is_array()) throw ArgumentError("the arguments are not a JSON array");
  // The decoders below index `args` without a bounds check, so the count passed here must cover
  // every index that the caller reads afterwards.
  if (args.size() != expected) {
    throw ArgumentError("expected " + std::to_string(expected) + " argument(s), got " +
                        std::to_string(args.size()));
  }
  return args;
}

// `i` counts from 0 while the message counts from 1: for [5] and i = 0 the page gets "argument 1:
// cannot decode an integer into text".
std::string textArgument(const Json& args, std::size_t i) {
  const Json& v = args[i];
  if (!v.is_string()) {
    throw ArgumentError("argument " + std::to_string(i + 1) + ": cannot decode " +
                        std::string(kindOf(v)) + " into text");
  }
  // The page's texts carry a path's bytes that are not UTF-8 escaped (pageText).
  return rawText(v.get<std::string>());
}

bool flagArgument(const Json& args, std::size_t i) {
  const Json& v = args[i];
  // Nothing is coerced: 0, 1, "true" and null are all refused.
  if (!v.is_boolean()) {
    throw ArgumentError("argument " + std::to_string(i + 1) + ": cannot decode " +
                        std::string(kindOf(v)) + " into a flag");
  }
  return v.get<bool>();
}

// Only a JSON integer within the signed 64-bit range: 1.5, 1.0, 1e3 and "1" are refused.
int64_t integerArgument(const Json& args, std::size_t i) {
  const Json& v = args[i];
  // The parser stores non-negative integers as unsigned, and get<int64_t>() would wrap a large one
  // without an error: 9223372036854775808 would come out negative. Hence the range test before the
  // conversion.
  if (v.is_number_integer() && v.is_number_unsigned() &&
      v.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) {
    throw ArgumentError("argument " + std::to_string(i + 1) +
                        ": the number overflows a signed 64-bit integer");
  }
  // An integer beyond 64 bits, such as 18446744073709551616, also ends here, because the parser
  // falls back to a float for it; the message then calls it a number with a fraction.
  if (!v.is_number_integer()) {
    throw ArgumentError("argument " + std::to_string(i + 1) + ": cannot decode " +
                        std::string(kindOf(v)) + " into a signed 64-bit integer");
  }
  return v.get<int64_t>();
}

// One item that is no text refuses the whole list, and the message gives its place counted from 1.
// An empty array is accepted and gives an empty list.
std::vector<std::string> textListArgument(const Json& args, std::size_t i) {
  const Json& v = args[i];
  if (!v.is_array()) {
    throw ArgumentError("argument " + std::to_string(i + 1) + ": cannot decode " + std::string(kindOf(v)) +
                        " into a list of texts");
  }
  std::vector<std::string> texts;
  for (std::size_t k = 0; k < v.size(); ++k) {
    if (!v[k].is_string()) {
      throw ArgumentError("argument " + std::to_string(i + 1) + ", item " + std::to_string(k + 1) +
                          ": cannot decode " + std::string(kindOf(v[k])) + " into text");
    }
    texts.push_back(v[k].get<std::string>());
  }
  return texts;
}

// The answer of a call: its result, or null when it gives none.
template <typename Call>
BridgeAnswer answerOf(Call&& call) {
  // The branch is chosen at compile time because a void result cannot be turned into a Json; the
  // call then runs for its effect alone.
  if constexpr (std::is_void_v<std::invoke_result_t<Call>>) {
    call();
    return resolved(nullptr);
  } else {
    return resolved(Json(call()));
  }
}

// The tables' common shapes: `op` called with the App and no argument, one flag or one text.
template <auto op>
BridgeAnswer withoutArguments(App& app, const std::string& argsJson) {
  // Called only for its check: anything but an empty array throws here, before `op` has run.
  parseArguments(argsJson, 0);
  return answerOf([&] { return std::invoke(op, app); });
}

// std::invoke takes a member function of App as well as a free function whose first parameter is
// App&, so both kinds can stand as `op` in the tables.
template <auto op>
BridgeAnswer withFlag(App& app, const std::string& argsJson) {
  const Json args = parseArguments(argsJson, 1);
  return answerOf([&] { return std::invoke(op, app, flagArgument(args, 0)); });
}

template <auto op>
BridgeAnswer withText(App& app, const std::string& argsJson) {
  const Json args = parseArguments(argsJson, 1);
  return answerOf([&] { return std::invoke(op, app, textArgument(args, 0)); });
}

using Operation = std::function<BridgeAnswer(App&, const std::string&)>;

// Built on first use and never changed afterwards. The entries let decoding failures escape as
// exceptions, so they have to be run inside guarded(), as dispatchCall() does.
const std::map<std::string, Operation, std::less<>>& operations() {
  static const std::map<std::string, Operation, std::less<>> table{
      {"AddCustomPath",
       [](App& app, const std::string& argsJson) {
         Json args = parseArguments(argsJson, 1);
         std::string error = app.AddCustomPath(textArgument(args, 0));
         // AddCustomPath gives its error as text, empty on success. withText<> would pass that
         // text to the page as a result, so this entry turns it into a rejection itself.
         return error.empty() ? resolved(nullptr) : rejected(error);
       }},
      {"GetBrowsers", withoutArguments<&App::GetBrowsers>},
      {"GetCommonDirs", withoutArguments<&App::GetCommonDirs>},
      {"GetCustomPaths", withoutArguments<&App::GetCustomPaths>},
      {"GetDrives", withoutArguments<&App::GetDrives>},
      {"PickDestFolder", withoutArguments<&App::PickDestFolder>},
      {"PickFile", withoutArguments<&App::PickFile>},
      {"PickFolder", withoutArguments<&App::PickFolder>},
      {"RemoveCustomPath",
       [](App& app, const std::string& argsJson) {
         Json args = parseArguments(argsJson, 1);
         app.RemoveCustomPath(integerArgument(args, 0));
         return resolved(nullptr);
       }},
      {"StartBackup",
       [](App& app, const std::string& argsJson) {
         Json args = parseArguments(argsJson, 1);
         // The window runs one backup at a time: a second start while one works is refused.
         return resolved(Json(app.backupTo(textArgument(args, 0), true).progress));
       }},
  };
  return table;
}

// Runs `work`, turning a decoding failure or an escaped exception into a rejection,
// so that a worker thread never ends by an exception.
template <typename Work>
BridgeAnswer guarded(Work&& work) {
  try {
    // ArgumentError is itself a std::exception, so its handler must stay first; below the general
    // one it would never be reached and the prefix would be lost.
    return work();
  } catch (const ArgumentError& e) {
    return rejected(std::string("error parsing arguments: ") + e.what());
  } catch (const std::exception& e) {
    return rejected(e.what());
  } catch (...) {
    return rejected("the operation failed");
  }
}

// The pointer leads into the static table of besideCalls(), so callers may keep it; nullptr means
// that no beside-App call has this name.
const BesideCall* besideCall(std::string_view method) {
  for (const BesideCall& call : besideCalls()) {
    if (call.name == method) return &call;
  }
  return nullptr;
}

}  // namespace

// Bound operations are looked up first, then the beside-App calls. One marked atOnce, such as
// "cancelBackup", is refused here as unknown, which keeps it from running on a worker out of the
// page's order.
BridgeAnswer dispatchCall(App& app, const std::string& method, const std::string& argsJson) {
  auto found = operations().find(method);
  if (found != operations().end()) return guarded([&] { return found->second(app, argsJson); });
  const BesideCall* call = besideCall(method);
  if (call && !call->atOnce) return guarded([&] { return call->run(app, argsJson); });
  return rejected("unknown operation: " + method);
}

// Guards itself because it can be called directly as well as through the table. By way of
// dispatchChannel() a bad argument is already a rejection when the outer guarded() sees it, so the
// prefix is added once.
BridgeAnswer dispatchSelection(App& app, const std::string& argsJson) {
  return guarded([&] {
    Json args = parseArguments(argsJson, 3);
    return resolved(app.setSelected(textArgument(args, 0), textArgument(args, 1),
                                    flagArgument(args, 2)));
  });
}

// `run` is a plain function pointer, so a lambda in this table must not capture anything. The flag
// in the second column alone decides which dispatcher accepts the call: true for
// dispatchChannel(), false for dispatchCall().
const std::vector<BesideCall>& besideCalls() {
  static const std::vector<BesideCall> table{
      {kSelectionMethod, true, dispatchSelection},
      {kCancelMethod, true, withoutArguments<&App::cancelBackup>},
      {kCloudFilesMethod, true, withFlag<&App::setIncludeCloudFiles>},
      {kCurrentRunMethod, true,
       [](App& app, const std::string& argsJson) {
         parseArguments(argsJson, 0);
         const auto run = app.latestRun();
         // runStatusJson() already gives encoded text, so it goes into the answer as it is;
         // resolved() would encode it a second time, as a JSON string.
         return run ? BridgeAnswer{true, runStatusJson(*run)} : resolved(nullptr);
       }},
      {kKeepLastMethod, true, withoutArguments<&App::keepLast>},
      {kSetKeepLastMethod, true,
       [](App& app, const std::string& argsJson) {
         Json args = parseArguments(argsJson, 1);
         const std::string error = app.setKeepLast(integerArgument(args, 0));
         // Answers with the count read back from the App, not with the argument, so the page shows
         // what is in force after the change.
         return error.empty() ? resolved(app.keepLast()) : rejected("无法保存设置: " + error);
       }},
      {kFullBackupMethod, true, withFlag<&App::setFullBackup>},
      // The restore: [folders] -> the archives in them; [archive] -> its check or its items;
      // [archive, folder, items] -> how many files a replace would replace; [archive, folder,
      // items, conflict] -> the restore's outcome ("" as folder: the original places).
      {kCancelRestoreMethod, true, withoutArguments<&App::cancelRestore>},
      {"listArchives", false,
       [](App& app, const std::string& argsJson) {
         Json args = parseArguments(argsJson, 1);
         return resolved(listArchivesJson(app, textListArgument(args, 0)));
       }},
      {"checkArchive", false, withText<&checkArchiveJson>},
      {"describeArchive", false,
       [](App&, const std::string& argsJson) {
         Json args = parseArguments(argsJson, 1);
         return resolved(describeArchiveJson(textArgument(args, 0)));
       }},
      {"countExistingFiles", false,
       [](App&, const std::string& argsJson) {
         Json args = parseArguments(argsJson, 3);
         return resolved(existingFilesJson(textArgument(args, 0), textArgument(args, 1), textListArgument(args, 2)));
       }},
      {"pickArchive", false, withoutArguments<&App::pickArchive>},
      {"pickRestoreFolder", false, withoutArguments<&App::pickRestoreFolder>},
      // [path]: rejected with the reason when the folder cannot be shown.
      {"openFolder", false,
       [](App& app, const std::string& argsJson) {
         Json args = parseArguments(argsJson, 1);
         const std::string error = app.showFolder(textArgument(args, 0));
         return error.empty() ? resolved(nullptr) : rejected(error);
       }},
      {"startRestore", false,
       [](App& app, const std::string& argsJson) {
         Json args = parseArguments(argsJson, 4);
         // All four arguments are decoded before startRestoreJson() is entered, so a bad one, even
         // in the last place, means that no restore begins.
         return resolved(startRestoreJson(app, textArgument(args, 0), textArgument(args, 1),
                                          textListArgument(args, 2), textArgument(args, 3)));
       }},
  };
  return table;
}

// False for an unknown name too: the shell then sends it to dispatchCall(), which rejects it.
bool isChannelMethod(std::string_view method) {
  const BesideCall* call = besideCall(method);
  return call && call->atOnce;
}

BridgeAnswer dispatchChannel(App& app, std::string_view method, const std::string& argsJson) {
  const BesideCall* call = besideCall(method);
  // Tests atOnce again although the shell asks isChannelMethod() first: a long call such as
  // "startRestore" must not hold up the UI thread, so it is rejected here.
  if (!call || !call->atOnce) return rejected("unknown message: " + std::string(method));
  return guarded([&] { return call->run(app, argsJson); });
}

std::vector<std::string_view> operationNames() {
  std::vector<std::string_view> names;
  // `name` has to be a reference to the map's own key: the views returned point into the static
  // table and stay valid, whereas views of a copied pair would dangle after each round. The map's
  // order makes the list ascending.
  for (const auto& [name, op] : operations()) names.push_back(name);
  return names;
}

BridgeAnswer rejectedAnswer(const std::string& text) { return rejected(text); }
