// The records' JSON forms, keys in their fixed order.
#include "page/records_json.h"

// Turns the records into ordered JSON and carries texts to the page and back without losing bytes.
// pageText and rawText walk their input one character at a time through characterLength and must
// agree on kRawByteBase, since one subtracts what the other adds. encodePageJson rewrites the
// texts of a copy first and only then lets encodeJson write it out.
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

void to_json(Json& j, const LeftOutItem& v) { j = Json{{"path", v.Path}, {"reason", v.Reason}}; }

std::string encodeJson(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// The length of the UTF-8 character at the start of `s` (shortest form, no surrogates, at most
// U+10FFFF), or 0 when its bytes are not one.
std::size_t characterLength(std::string_view s, char32_t& code) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  if (lead < 0x80) return code = lead, 1;
  std::size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (n == 0 || s.size() < n) return 0;
  // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. For C3 A9 that gives 3, and the loop makes it 3 << 6 | 0x29 = 0xE9.
  code = lead & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (b(i) & 0x3F);
  }
  // The smallest code each length may carry, indexed by length: E0 80 80 decodes to 0, below
  // 0x800, and is refused as an overlong form.
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

// Writes the four-byte form only, so `c` must be above U+FFFF; kRawByteBase plus a byte is.
void appendUtf8(std::string& out, char32_t c) {
  out += static_cast<char>(0xF0 | (c >> 18));
  out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (c & 0x3F));
}

void makePageTexts(Json& value) {
  if (value.is_string()) {
    value = pageText(value.get_ref<const std::string&>());
  } else if (value.is_object()) {
    // Keys cannot be changed in place, so the object is rebuilt, in the same order.
    Json copy = Json::object();
    for (auto& [key, item] : value.items()) {
      makePageTexts(item);
      copy[pageText(key)] = std::move(item);
    }
    value = std::move(copy);
  } else if (value.is_array()) {
    for (auto& item : value) makePageTexts(item);
  }
}

}  // namespace

std::string pageText(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  while (!raw.empty()) {
    char32_t code = 0;
    std::size_t n = characterLength(raw, code);
    // A genuine character from kRawByteBase on must not pass unchanged, or rawText would take it
    // for a single raw byte. A lone byte 0x80 becomes U+10FF80, written F4 8F BE 80.
    if (n > 0 && code < kRawByteBase) {
      out.append(raw.substr(0, n));
    } else {
      if (n == 0) n = 1;
      for (std::size_t i = 0; i < n; ++i) appendUtf8(out, kRawByteBase + static_cast<unsigned char>(raw[i]));
    }
    raw.remove_prefix(n);
  }
  return out;
}

std::string rawText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t code = 0;
    std::size_t n = characterLength(text, code);
    // characterLength may have set `code` before refusing the bytes: F4 90 80 80 leaves 0x110000
    // there. Without the reset the next line would take that for a raw byte.
    if (n == 0) n = 1, code = 0;
    if (code >= kRawByteBase) out += static_cast<char>(code - kRawByteBase);
    else out.append(text.substr(0, n));
    text.remove_prefix(n);
  }
  return out;
}

std::string encodePageJson(const Json& value) {
  Json copy = value;
  makePageTexts(copy);
  return encodeJson(copy);
}
