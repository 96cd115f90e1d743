// The records' JSON forms, keys in their fixed order.
#pragma once

#include <nlohmann/json.hpp>

#include "core/records.h"

using Json = nlohmann::ordered_json;

void to_json(Json& j, const BackupItem& v);
void to_json(Json& j, const BrowserInfo& v);
void to_json(Json& j, const DriveInfo& v);
void to_json(Json& j, const BackupProgress& v);

// The compact text of `value`; bytes that are not UTF-8 (possible in paths) become U+FFFD
// instead of failing the answer.
std::string encodeJson(const Json& value);
