// The run's live status as the page receives it: its JSON form, the script that hands it to
// the page, and how often it may be sent.
#include "page/run_status.h"

#include "page/records_json.h"

std::string runStatusJson(const RunStatus& status) {
  Json leftOut = Json::array();
  for (const auto& item : status.leftOut) {
    leftOut.push_back(Json{{"path", item.Path}, {"reason", item.Reason}});
  }
  const BackupProgress& p = status.progress;
  Json j{{"current", p.Current},        {"percent", p.Percent},
         {"bytesDone", status.bytesDone}, {"bytesTotal", status.bytesTotal},
         {"finished", p.Finished},        {"error", p.Error},
         {"leftOut", std::move(leftOut)}, {"archivePath", status.archivePath}};
  return encodeJson(j);
}

std::string runStatusScript(const RunStatus& status) {
  const std::string hook = "window." + std::string(kRunStatusHook);
  return hook + " && " + hook + "(" + runStatusJson(status) + ");";
}

bool StatusThrottle::admit(const RunStatus& status) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  if (!status.progress.Finished && now - last_ < gap_) return false;
  last_ = status.progress.Finished ? std::chrono::steady_clock::time_point{} : now;
  return true;
}
