// The page side of the bridge: the script that defines window.backend before the page's own
// scripts run. Each shell supplies only how a message reaches the backend.
#pragma once

#include <string>
#include <string_view>

#include "page/bridge.h"

struct ScriptTransport {
  // A JavaScript expression, true when this shell's channel is present on this page.
  std::string_view ready;
  // A JavaScript expression, evaluated once before the page's scripts run, giving a function
  // that sends {method, args} (args: the JSON text of the argument array) and returns a
  // promise of the reply text made by replyText().
  std::string_view post;
};

std::string pageScript(const ScriptTransport& transport);

// The reply to one call: "1" (resolve) or "0" (reject), then the JSON answer.
std::string replyText(const BridgeAnswer& answer);
