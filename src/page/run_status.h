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

// {current, percent, bytesDone, bytesTotal, finished, error, leftOutFrom, leftOut: [{path, reason}],
// archivePath, kind: "backup", "restore" or "check", removedArchives: [name] when the run
// removed any, unremovedArchives: [{path, reason}] when it could not remove some}: leftOut holds
// the rows from position leftOutFrom on, which the page puts there.
std::string runStatusJson(const RunStatus& status, std::size_t leftOutFrom = 0);

// A script that hands the status to the page, or does nothing on a page without the hook.
std::string runStatusScript(const RunStatus& status, std::size_t leftOutFrom = 0);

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

// The statuses of the window's runs on their way to the page: throttled, and each carrying only
// the left-out rows that no earlier one carried, so that a run's messages cost O(rows) in all.
class RunStatusFeed {
 public:
  explicit RunStatusFeed(std::chrono::milliseconds gap = std::chrono::milliseconds(100))
      : throttle_(gap) {}
  // The script for `status`, or "" when the throttle holds it back (its rows go with the next).
  std::string next(const RunStatus& status);

 private:
  StatusThrottle throttle_;
  std::mutex mutex_;
  std::size_t sent_ = 0;  // rows of the run under way that the page has had
};
