// Restoring an archive's top folders: each to a folder of its own, safely, whatever the
// archive holds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/archive_reader.h"
#include "core/records.h"
#include "core/restore_names.h"

enum class Conflict { Keep, Skip, Replace };

// Where one top folder of the archive goes.
struct RestoreItem {
  std::string top;          // the archive's top folder
  std::string folder;       // where its content lands
  bool createFolder = true; // made with its missing parents when missing
  std::string fileName;     // for an item of one file: the name it gets ("" keeps the archive's)
};

struct RestoreRequest {
  std::string archive;
  std::vector<RestoreItem> items;
  Conflict conflict = Conflict::Keep;
  bool windowsNames = kWindowsNameRules;
  unsigned workers = 0;  // threads that inflate and place files: 0 for one per hardware thread (at most 8)
};

// Called from the run's threads, one call at a time.
struct RestoreHooks {
  // The run's status while it works: "[i/n] top" in progress.Current, bytes written of all,
  // never fewer than the last report's.
  std::function<void(const RunStatus&)> report;
  // Asked often; true stops the run, which removes the files it was writing.
  std::function<bool()> cancelled;
};

struct RestoreResult {
  int64_t files = 0;      // written
  int64_t folders = 0;    // made
  int64_t identical = 0;  // already there with the same content: "已存在，相同"
  int64_t skipped = 0;    // left as they were (--conflict skip)
  int64_t bytes = 0;
  std::vector<LeftOutItem> notRestored;  // an entry or item, and why
  std::vector<std::pair<std::size_t, std::string>> written;  // every file written: its item, its path
  std::string error;                     // the run as a whole failed or was cancelled
  bool cancelled = false;
};

// Restores every entry of the request's items. Nothing is created, replaced or followed
// outside their folders: hostile names, links, case twins, damaged or unsupported entries are
// left out with their reasons; the space they need is checked before any file is written; a
// file is written under a temporary name and takes its own only when whole and sound.
// Reads the archive's directory first; a caller that has read it (to show the archive or to
// place its items) passes it to the form below instead.
RestoreResult restoreArchive(const RestoreRequest& request, const RestoreHooks& hooks);
// The same from `directory`, what readArchiveDirectory(request.archive) gave. Every entry's
// data is still checked against its local header as it is read.
RestoreResult restoreArchive(const RestoreRequest& request, const ArchiveDirectory& directory,
                             const RestoreHooks& hooks);
