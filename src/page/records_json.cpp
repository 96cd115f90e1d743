// The records' JSON forms, keys in their fixed order.
#include "page/records_json.h"

void to_json(Json& j, const BackupItem& v) {
  j = Json{{"path", v.Path}, {"type", v.Type}, {"name", v.Name}, {"size", v.Size},
           {"selected", v.Selected}};
}

void to_json(Json& j, const BrowserInfo& v) {
  j = Json{{"name", v.Name}, {"bookmarkPath", v.BookmarkPath}, {"found", v.Found},
           {"bookmarkCount", v.BookmarkCount}, {"selected", v.Selected}};
}

void to_json(Json& j, const DriveInfo& v) {
  j = Json{{"letter", v.Letter}, {"label", v.Label}, {"type", v.Type}, {"size", v.Size},
           {"free", v.Free}};
}

void to_json(Json& j, const BackupProgress& v) {
  j = Json{{"current", v.Current}, {"percent", v.Percent}, {"total", v.Total},
           {"done", v.Done}, {"finished", v.Finished}, {"error", v.Error}};
}

std::string encodeJson(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
