// The page side of the bridge: the script that defines window.backend before the page's own
// scripts run. Each shell supplies only how a message reaches the backend.
#include "page/page_script.h"

#include "page/run_status.h"

namespace {

// A call of a page that has since been reloaded stays pending: its callbacks would
// otherwise run after the reload and, through `window`, which then shows the new page,
// act on that page.
constexpr std::string_view kBody = R"JS(
  let backend = null;
  const current = () => window.backend === backend;
  const send = (method, args) => new Promise((resolve, reject) => {
    let text;
    try {
      text = JSON.stringify(args);
    } catch (err) {
      reject('error parsing arguments: ' + String((err && err.message) || err));
      return;
    }
    post({ method, args: text }).then(
      (reply) => {
        if (!current()) return;
        if (typeof reply !== 'string' || reply.length === 0) {
          reject('the backend gave no answer');
          return;
        }
        const value = JSON.parse(reply.slice(1));
        if (reply[0] === '1') resolve(value);
        else reject(value);
      },
      (err) => { if (current()) reject(String((err && err.message) || err)); });
  });
  const App = {};
  for (const name of OPERATIONS) {
    App[name] = (...args) => send(name, args);
  }
  // The backend hands the run's status to this hook; the page subscribes through onRunStatus.
  const listeners = new Set();
  Object.defineProperty(window, STATUS_HOOK, {
    value: (status) => {
      for (const listener of listeners) {
        try { listener(status); } catch (err) { console.error('run status listener', err); }
      }
    },
  });
  // Beside App, which holds exactly the operations: the page's check boxes, the runs' status,
  // their cancellation and the other calls of the backend's table.
  const beside = {};
  for (const name of BESIDE) {
    beside[name] = (...args) => send(name, args);
  }
  backend = Object.freeze({
    ...beside,
    App: Object.freeze(App),
    onRunStatus: (listener) => {
      if (typeof listener !== 'function') throw new TypeError('onRunStatus needs a function');
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  });
  Object.defineProperty(window, 'backend', { value: backend, enumerable: true });
})();
)JS";

std::string quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

}  // namespace

std::string pageScript(const ScriptTransport& transport) {
  std::string names, beside;
  for (auto name : operationNames()) names += (names.empty() ? "" : ", ") + quoted(name);
  for (const auto& call : besideCalls()) beside += (beside.empty() ? "" : ", ") + quoted(call.name);
  std::string script = "(() => {\n  'use strict';\n  if (!(";
  script.append(transport.ready).append(")) return;\n  const post = ").append(transport.post);
  script.append(";\n  const OPERATIONS = [").append(names).append("];\n");
  script.append("  const BESIDE = [").append(beside).append("];\n");
  script.append("  const STATUS_HOOK = ").append(quoted(kRunStatusHook)).append(";");
  script.append(kBody);
  return script;
}

std::string replyText(const BridgeAnswer& answer) { return (answer.ok ? "1" : "0") + answer.json; }
