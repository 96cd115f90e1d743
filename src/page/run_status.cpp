// The run's live status as the page receives it: its JSON form, the script that hands it to
// the page, and how often it may be sent.
#include "page/run_status.h"

#include <algorithm>

#include "page/records_json.h"

std::string runStatusJson(const RunStatus& status, std::size_t leftOutFrom) {
  Json leftOut = Json::array();
  leftOutFrom = std::min(leftOutFrom, status.leftOut.size());
  for (std::size_t i = leftOutFrom; i < status.leftOut.size(); ++i) leftOut.push_back(Json(status.leftOut[i]));
  const BackupProgress& p = status.progress;
  Json j{{"current", p.Current},        {"percent", p.Percent},
         {"bytesDone", status.bytesDone}, {"bytesTotal", status.bytesTotal},
         {"finished", p.Finished},        {"error", p.Error},
         {"leftOutFrom", leftOutFrom},    {"leftOut", std::move(leftOut)},
         {"archivePath", status.archivePath}, {"kind", status.kind}};
  // Only a run that kept the last N archives has removed any.
  if (!status.removedArchives.empty()) j["removedArchives"] = status.removedArchives;
  if (!status.unremovedArchives.empty()) j["unremovedArchives"] = status.unremovedArchives;
  return encodePageJson(j);
}

std::string runStatusScript(const RunStatus& status, std::size_t leftOutFrom) {
  const std::string hook = "window." + std::string(kRunStatusHook);
  return hook + " && " + hook + "(" + runStatusJson(status, leftOutFrom) + ");";
}

std::string RunStatusFeed::next(const RunStatus& status) {
  std::lock_guard lock(mutex_);
  if (!throttle_.admit(status)) return "";
  // Fewer rows than were sent: a new run; its rows start afresh.
  if (status.leftOut.size() < sent_) sent_ = 0;
  std::string script = runStatusScript(status, sent_);
  sent_ = status.progress.Finished ? 0 : status.leftOut.size();
  return script;
}

bool StatusThrottle::admit(const RunStatus& status) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  if (!status.progress.Finished && now - last_ < gap_) return false;
  last_ = status.progress.Finished ? std::chrono::steady_clock::time_point{} : now;
  return true;
}
