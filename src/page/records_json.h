// The records' JSON forms, keys in their fixed order.
#pragma once

#include <nlohmann/json.hpp>

#include "core/records.h"

using Json = nlohmann::ordered_json;

void to_json(Json& j, const BackupItem& v);
void to_json(Json& j, const BrowserInfo& v);
void to_json(Json& j, const DriveInfo& v);
void to_json(Json& j, const BackupProgress& v);
// {path, reason}: what a run left out, an archive it could not remove, what a restore refused.
void to_json(Json& j, const LeftOutItem& v);

// The compact text of `value`; bytes that are not UTF-8 (possible in paths) become U+FFFD
// instead of failing the answer.
std::string encodeJson(const Json& value);

// Texts for the page, which holds only Unicode: every byte of `raw` that is not part of a UTF-8
// character becomes one of the 256 code points from U+10FF00 on (a character already in that
// range is written so too, byte by byte), so that pageText and rawText undo each other exactly
// and a path that is not UTF-8 comes back from the page as the same bytes.
inline constexpr char32_t kRawByteBase = 0x10FF00;
std::string pageText(std::string_view raw);
std::string rawText(std::string_view text);
// encodeJson with every text (keys included) made by pageText: the page's answers and statuses.
std::string encodePageJson(const Json& value);
