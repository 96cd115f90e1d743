// The run's live status as the page receives it: its JSON form, the script that hands it to
// the page, and how often it may be sent.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

#include "core/records.h"

// The function the page-side script defines on window to receive a status.
inline constexpr std::string_view kRunStatusHook = "__vostrelanRunStatus";

// {current, percent, bytesDone, bytesTotal, finished, error, leftOut: [{path, reason}], archivePath}
std::string runStatusJson(const RunStatus& status);

// A script that hands the status to the page, or does nothing on a page without the hook.
std::string runStatusScript(const RunStatus& status);

// Lets a status through at most once per `gap`; the last status of a run always passes.
class StatusThrottle {
 public:
  explicit StatusThrottle(std::chrono::milliseconds gap = std::chrono::milliseconds(100))
      : gap_(gap) {}
  bool admit(const RunStatus& status);

 private:
  std::mutex mutex_;
  std::chrono::milliseconds gap_;
  std::chrono::steady_clock::time_point last_{};
};
