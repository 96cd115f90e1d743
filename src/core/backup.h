// The backup run: one dated archive of the selected browsers' exports, folders and files.
#pragma once

#include <functional>
#include <string>

#include "core/records.h"

// Writes "Vostrelan_<stamp>.zip" into `destination` from the selected records of `state`;
// `report` receives the record while the run works. The returned record is the outcome.
BackupProgress runBackup(const Snapshot& state, const std::string& destination,
                         const std::function<void(const BackupProgress&)>& report);
