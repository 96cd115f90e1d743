// Firefox's bookmark stores: the profiles' places.sqlite files, read from private snapshots.
#include "core/firefox_places.h"

#include <sqlite3.h>

#include "core/bookmark_json.h"
#include "core/linux_places.h"
#include "platform/platform.h"

namespace {

// A running or crashed browser keeps recent writes in the -wal file and may hold
// locks: read a private copy of the database with its -wal and -shm instead.
class DatabaseSnapshot {
 public:
  explicit DatabaseSnapshot(const std::string& path) {
    if (!plat::makePrivateTempFolder(folder_, error_)) return;
    copy_ = plat::joinPath({folder_, "places.sqlite"});
    if (!plat::copyFile(path, copy_, error_)) return;
    for (const char* suffix : {"-wal", "-shm"}) {
      std::string ignored;
      if (plat::statPath(path + suffix).ok) plat::copyFile(path + suffix, copy_ + suffix, ignored);
    }
    if (sqlite3_open_v2(copy_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      error_ = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
    }
  }
  ~DatabaseSnapshot() {
    sqlite3_close(db_);
    if (folder_.empty()) return;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) plat::removeFile(copy_ + suffix);
    plat::removeEmptyFolder(folder_);
  }
  DatabaseSnapshot(const DatabaseSnapshot&) = delete;
  DatabaseSnapshot& operator=(const DatabaseSnapshot&) = delete;

  sqlite3* db() const { return db_; }
  const std::string& error() const { return error_; }

 private:
  std::string folder_, copy_, error_;
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

std::string columnText(sqlite3_stmt* stmt, int column) {
  auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return text ? text : "";
}

}  // namespace

std::string firefoxProfiles() {
  const std::string roaming = plat::getEnv("APPDATA");
  if (!roaming.empty() || !plat::kXdgPlaces) {
    return plat::joinPath({roaming, "Mozilla", "Firefox", "Profiles"});
  }
  // On a Linux desktop the first folder holding a profile with a database; the usual one when
  // none does.
  const std::vector<std::string> folders = linuxFirefoxFolders();
  for (const auto& folder : folders) {
    std::vector<std::string> places;
    if (firefoxPlacesFiles(folder, places) && !places.empty()) return folder;
  }
  return folders.empty() ? "" : folders.front();
}

bool firefoxPlacesFiles(const std::string& profiles, std::vector<std::string>& out) {
  std::vector<plat::ListEntry> entries;
  if (!plat::listFolder(profiles, entries)) return false;
  for (const auto& entry : entries) {
    if (!entry.isFolder) continue;
    std::string places = plat::joinPath({profiles, entry.name, "places.sqlite"});
    if (!plat::statPath(places).notFound) out.push_back(std::move(places));
  }
  return true;
}

std::pair<int64_t, bool> readFirefoxBookmarks() {
  const std::string profiles = firefoxProfiles();
  if (plat::statPath(profiles).notFound) return {0, false};
  std::vector<std::string> places;
  if (!firefoxPlacesFiles(profiles, places) || places.empty()) return {0, false};
  auto [count, error] = countFirefoxSQLite(places.front());
  return {error.empty() && count > 0 ? count : 0, true};
}

Result<int64_t> countFirefoxSQLite(const std::string& path) {
  DatabaseSnapshot snapshot(path);
  if (!snapshot.db()) return Result<int64_t>::failure(snapshot.error());
  Statement query(snapshot.db(), "SELECT COUNT(*) FROM moz_bookmarks WHERE type = 1");
  if (!query.get() || sqlite3_step(query.get()) != SQLITE_ROW) {
    return Result<int64_t>::failure(sqlite3_errmsg(snapshot.db()));
  }
  return {sqlite3_column_int64(query.get(), 0), ""};
}

Result<int64_t> writeFirefoxLinks(std::string& builder) {
  std::vector<std::string> files;
  firefoxPlacesFiles(firefoxProfiles(), files);
  int64_t links = 0;
  for (const auto& places : files) {
    DatabaseSnapshot snapshot(places);
    // A profile that cannot be read is not skipped quietly: its links would be missing.
    if (!snapshot.db()) return Result<int64_t>::failure(snapshot.error());
    Statement query(snapshot.db(),
                    "SELECT b.title, p.url FROM moz_bookmarks b JOIN moz_places p ON b.fk = p.id "
                    "WHERE b.type = 1 AND p.url NOT LIKE 'place:%'");
    if (!query.get()) continue;
    while (sqlite3_step(query.get()) == SQLITE_ROW) {
      std::string title = columnText(query.get(), 0);
      std::string url = columnText(query.get(), 1);
      if (title.empty()) title = url;
      builder += "\t<DT><A HREF=\"" + htmlEscape(url) + "\">" + htmlEscape(title) + "</A>\n";
      ++links;
    }
  }
  return {links, ""};
}
