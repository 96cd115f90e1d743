// The permission bits restored files and folders get: a private file stays private.
#pragma once

#include <cstdint>
#include <optional>

// The mode a restored file or folder is created with. An entry made on Unix gives its read,
// write and execute bits, never set-user-ID, set-group-ID or sticky, and never more than the
// process's creation mask `mask` lets through; an entry without Unix bits gets 0644 or 0755
// less the mask, as a new file would. A folder always keeps its owner's rwx, so that the
// restore can go on writing into it.
uint32_t restoredMode(std::optional<uint32_t> unixMode, bool folder, uint32_t mask);
