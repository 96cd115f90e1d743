// The call dispatch between the page and the App, free of any window system.
#pragma once

#include <string>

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
