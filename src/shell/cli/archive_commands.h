// The command line's archive commands: show, check and restore.
#pragma once

struct CliOptions;

int showArchive(const CliOptions& options);
int checkArchiveFile(const CliOptions& options);
int restoreArchiveFile(const CliOptions& options);
