// Reads a finished ZIP archive back from its file and checks all of it, sharing no code with the writer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/result.h"

struct VerifiedArchive {
  uint64_t entries = 0;
  uint64_t dataBytes = 0;  // the entries' inflated bytes
};

// Checks the end records (the ZIP64 ones too), every central header against its local
// header and data descriptor, that the entries follow one another without gap from the
// file's start to the central directory, and inflates every entry to check its CRC-32 and
// both sizes. Extra fields may be any well-formed ones; the ZIP64 field is checked.
// `workers` threads share the entries. `progress` is called on the calling thread with
// each new percent: 0 before the file is opened, 100 once all is checked.
// On failure the error tells what is wrong and where (entry, name, offset).
// `stopped`, asked often, ends the check early with a failure once it returns true.
Result<VerifiedArchive> verifyArchive(const std::string& path, unsigned workers,
                                      const std::function<void(int64_t percent)>& progress,
                                      const std::function<bool()>& stopped = nullptr);
