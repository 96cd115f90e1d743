// The call dispatch between the page and the App, and the page's address space,
// free of any window system.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "page_files.h"

class App;

struct BridgeAnswer {
  bool ok = false;   // false: the call is rejected with `json`, a JSON string of the error text
  std::string json;  // the encoded result, or the encoded error text
};

// Runs operation `method` with `argsJson` (a JSON array of the arguments) on the
// calling thread. Names outside the ten bound operations are rejected.
BridgeAnswer dispatchCall(App& app, const std::string& method, const std::string& argsJson);

// The page's check boxes: `argsJson` is [kind, key, selected].
BridgeAnswer dispatchSelection(App& app, const std::string& argsJson);

// The carried page lives at this origin; only documents under it may call.
inline constexpr std::string_view kPageScheme = "vostrelan";
inline constexpr std::string_view kPageHome = "vostrelan://app/";
bool isPageUri(std::string_view uri);

// The file that answers request path `path` ("/", ".../index.html", "/assets/<name>"),
// or nullptr. The page's root is the folder of the shortest-pathed "index.html".
const PageFile* findPageFile(std::span<const PageFile> files, std::string_view path);

// The MIME type to serve `file` with: its own, else one guessed from its name.
std::string_view pageFileMime(const PageFile& file);
