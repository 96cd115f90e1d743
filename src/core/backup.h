// The backup run: one dated archive of the selected browsers' exports, folders and files.
#pragma once

#include <functional>
#include <string>

#include "core/manifest.h"
#include "core/records.h"

struct RunHooks {
  // Receives the run's status while it works: each new item, and its bytes as they are read.
  std::function<void(const RunStatus&)> report;
  // Asked often; true stops the run, which then removes what it wrote.
  std::function<bool()> cancelled;
  // Writes the archive's manifest into its comment; without it the archive has none.
  ManifestEncoder describe;
  // Reads an earlier archive's manifest; without it every run compresses every file anew.
  ManifestDecoder read;
};

// Why a file whose data is only in the cloud is not in the archive: reading it would download it
// (Snapshot::includeCloudFiles reads it all the same).
inline constexpr const char* kCloudOnlyReason = "仅在云端，未下载";

// Writes "Vostrelan_<stamp>.zip" (or "... (2).zip" and so on, never replacing a file) into
// `destination` from the selected records of `state`. The returned status is the outcome:
// its record, everything left out, and the archive's path.
RunStatus runBackup(const Snapshot& state, const std::string& destination, const RunHooks& hooks);
