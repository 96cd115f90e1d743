// The archive's manifest as text. The comment comes from outside: decoding trusts no field.
#include "page/manifest_json.h"

#include <algorithm>

namespace {

// A text for the header line: no line breaks or other control characters.
std::string oneLine(std::string text) {
  // Without the cast, bytes of UTF-8 letters would be negative where char is signed and would be
  // blanked as well. A line break must go because decoding takes the first one as the header's
  // end.
  std::replace_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
  return text;
}

// Fields that belong to one kind are written for that kind alone; for the others
// decodeManifestComment() falls back to "" and 0.
Json itemJson(const ManifestItem& item) {
  Json j{{"top", item.top}, {"kind", item.kind}};
  if (item.kind == "browser") {
    j["browser"] = item.browser;
    j["bookmarks"] = item.bookmarks;
  }
  if (item.kind == "common") j["key"] = item.key;
  j["path"] = item.path;
  j["files"] = item.files;
  j["bytes"] = item.bytes;
  return j;
}

// The array under `key`; none when it is missing, a damaged manifest when it is no array.
Json list(const Json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end()) return Json::array();
  // Thrown as the library's own exception type so that the one handler in decodeManifestComment()
  // catches it.
  if (!it->is_array()) throw Json::type_error::create(302, std::string(key) + " is no array", nullptr);
  return *it;
}

// A missing or null field gives the fallback, but a text where a number is wanted, or the reverse,
// throws and so refuses the whole manifest.
template <typename T>
T field(const Json& j, const char* key, T fallback) {
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return fallback;
  return it->template get<T>();
}

}  // namespace

void to_json(Json& j, const ArchiveManifest& m) {
  j = Json{{"format", m.format},     {"program", m.program}, {"created", m.created}, {"localTime", m.localTime},
           {"computer", m.computer}, {"user", m.user},       {"system", m.system}};
  // Starts as an array so that no items encode as []; a default Json would be null, which list()
  // refuses on decoding.
  Json items = Json::array();
  for (const auto& item : m.items) items.push_back(itemJson(item));
  j["items"] = std::move(items);
  j["leftOut"] = m.leftOut;
  j["leftOutCut"] = m.leftOutCut;
  j["compressor"] = Json{{"name", m.compressor}, {"level", m.level}};
}

std::string encodeManifestComment(const ArchiveManifest& m) {
  const std::string header = std::string(kManifestHeaderStart) + oneLine(m.program) + " · " + oneLine(m.localTime) +
                             " · " + oneLine(m.computer) + "\n";
  ArchiveManifest fitted = m;
  fitted.leftOut.clear();
  // Measured with the largest count possible. With 1000 records of which 950 fit, the size is
  // taken with "1000" and the final text holds "50", so it cannot outgrow the estimate.
  fitted.leftOutCut = static_cast<int64_t>(m.leftOut.size());
  // Room for the count's digits, which shrink as records go in.
  std::size_t used = header.size() + encodeJson(Json(fitted)).size() + 20;
  for (const auto& item : m.leftOut) {
    const std::size_t size = encodeJson(Json(item)).size() + 1;
    // Stops at the first record that does not fit, even if a shorter one follows, so the records
    // kept are the first ones in their order. The 1 added to each size is for its comma.
    if (used + size > kManifestCommentLimit) break;
    used += size;
    fitted.leftOut.push_back(item);
  }
  fitted.leftOutCut = static_cast<int64_t>(m.leftOut.size() - fitted.leftOut.size());
  std::string text = header + encodeJson(Json(fitted));
  // Only items beyond all measure get here: the comment then says who made it, and no more.
  return text.size() <= kManifestCommentLimit ? text : header;
}

std::optional<ArchiveManifest> decodeManifestComment(std::string_view comment) {
  if (!carriesManifest(comment)) return std::nullopt;
  const auto lineEnd = comment.find('\n');
  try {
    // A comment cut down to its header has nothing after the line break; parsing the empty rest
    // throws, and the result is nullopt.
    const Json j = Json::parse(comment.substr(lineEnd + 1));
    // A missing format counts as 0 and is refused; higher numbers are accepted, and just the
    // fields known here are read.
    if (!j.is_object() || field<int64_t>(j, "format", 0) < 1) return std::nullopt;
    ArchiveManifest m;
    m.format = field<int64_t>(j, "format", 0);
    m.program = field<std::string>(j, "program", "");
    m.created = field<int64_t>(j, "created", 0);
    m.localTime = field<std::string>(j, "localTime", "");
    m.computer = field<std::string>(j, "computer", "");
    m.user = field<std::string>(j, "user", "");
    m.system = field<std::string>(j, "system", "");
    for (const auto& i : list(j, "items")) {
      // Filled by position, so the order here must follow the members of ManifestItem. An entry
      // that is no object finds no fields and becomes an item of fallbacks.
      m.items.push_back({field<std::string>(i, "top", ""), field<std::string>(i, "kind", ""),
                         field<std::string>(i, "browser", ""), field<int64_t>(i, "bookmarks", 0),
                         field<std::string>(i, "key", ""), field<std::string>(i, "path", ""),
                         field<int64_t>(i, "files", 0), field<int64_t>(i, "bytes", 0)});
    }
    for (const auto& i : list(j, "leftOut")) {
      m.leftOut.push_back({field<std::string>(i, "path", ""), field<std::string>(i, "reason", "")});
    }
    m.leftOutCut = field<int64_t>(j, "leftOutCut", 0);
    const Json compressor = field<Json>(j, "compressor", Json::object());
    m.compressor = field<std::string>(compressor, "name", "");
    m.level = field<int64_t>(compressor, "level", 0);
    return m;
  } catch (const Json::exception&) {
    // Covers both broken JSON and fields of the wrong type; what was read up to then is dropped,
    // so a caller never gets half a manifest.
    return std::nullopt;
  }
}
