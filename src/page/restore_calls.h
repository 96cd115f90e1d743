// The restore's calls beside window.backend.App: the archives the page can start from, the
// check of one, what it holds and where each item goes, and the restore itself. Their answers'
// JSON forms are given at each.
#pragma once

#include <string>
#include <vector>

#include "page/records_json.h"

class App;

// [{path, name, bytes, size, modified, time, manifest, computer, browsers, folders, files, error}]:
// every Vostrelan_*.zip in `folders` and in the folders earlier runs wrote into, newest first;
// `error` says why one cannot be read.
Json listArchivesJson(const App& app, std::vector<std::string> folders);

// {entries, bytes, damaged: [{name, reason}], error}; "已取消" when cancelled.
Json checkArchiveJson(App& app, const std::string& archive);

// {path, name, error, manifest: {time, computer, user, system, program} | null, items: [{top,
// kind, browser, bookmarks, key, path, files, bytes, size, target, problem, missing}]}; `missing`:
// for a browser found here, how many of the archive's bookmarks it no longer has, else null.
Json describeArchiveJson(const std::string& archive);

// How many files the chosen items would replace: restored to `folder` ("" for the original
// places). A number.
Json existingFilesJson(const std::string& archive, const std::string& folder, const std::vector<std::string>& items);

// {files, folders, identical, skipped, bytes, notRestored: [{path, reason}], error, cancelled,
// bookmarks: [{browser, file, folder, hint}]}. `conflict`: "keep", "skip" or "replace".
Json startRestoreJson(App& app, const std::string& archive, const std::string& folder,
                      const std::vector<std::string>& items, const std::string& conflict);
