// Firefox's bookmark stores: the profiles' places.sqlite files, read from private snapshots.
#include "core/firefox_places.h"

#include <sqlite3.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/bookmark_json.h"
#include "core/firefox_profiles.h"
#include "core/leftovers.h"
#include "core/linux_places.h"
#include "platform/platform.h"

namespace {

// A running or crashed browser keeps recent writes in the -wal file and may hold
// locks: read a private copy of the database with its -wal and -shm instead.
class DatabaseSnapshot {
 public:
  explicit DatabaseSnapshot(const std::string& path) {
    if (!plat::makePrivateTempFolder(folder_, error_)) return;
    leftovers::add(folder_);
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
    leftovers::drop(folder_);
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
  // On a Linux desktop the home of the profile in use; the usual one when there is none.
  const std::vector<std::string> homes = linuxFirefoxFolders();
  const auto profiles = firefoxProfileList();
  if (profiles.empty()) return homes.empty() ? "" : homes.front();
  for (const auto& home : homes) {
    if (profiles.front().folder.starts_with(home + "/")) return home;
  }
  return plat::parentFolder(profiles.front().folder);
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

namespace {

// One row of moz_bookmarks with its place's URL.
struct Row {
  int64_t id = 0, parent = 0, type = 0;
  std::string title, url, guid;
};

// Tags are folders below their own root, and queries ("place:") are views: neither is a
// bookmark of its own in Firefox's export.
bool isQuery(const std::string& url) {
  constexpr std::string_view kPlace = "place:";
  if (url.size() < kPlace.size()) return false;
  for (std::size_t i = 0; i < kPlace.size(); ++i) {
    const char c = url[i];
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != kPlace[i]) return false;
  }
  return true;
}

// Deeper than any folder tree a user makes; a damaged database could loop or nest without end.
constexpr std::size_t kMaxDepth = 500;

}  // namespace

Result<FirefoxTree> readFirefoxTree(const std::string& places, const std::string& indent, bool withLines) {
  using Failure = Result<FirefoxTree>;
  DatabaseSnapshot snapshot(places);
  if (!snapshot.db()) return Failure::failure(snapshot.error());
  Statement query(snapshot.db(),
                  "SELECT b.id, b.parent, b.type, b.title, p.url, b.guid FROM moz_bookmarks b "
                  "LEFT JOIN moz_places p ON b.fk = p.id ORDER BY b.parent, b.position, b.id");
  if (!query.get()) return Failure::failure(sqlite3_errmsg(snapshot.db()));
  std::vector<Row> rows;
  int rc;
  while ((rc = sqlite3_step(query.get())) == SQLITE_ROW) {
    rows.push_back({sqlite3_column_int64(query.get(), 0), sqlite3_column_int64(query.get(), 1),
                    sqlite3_column_int64(query.get(), 2), columnText(query.get(), 3),
                    columnText(query.get(), 4), columnText(query.get(), 5)});
  }
  // A damaged database may stop part way: a profile half read is not passed off as whole.
  if (rc != SQLITE_DONE) return Failure::failure(sqlite3_errmsg(snapshot.db()));

  // Rows come grouped by parent, in position order.
  std::unordered_map<int64_t, std::pair<std::size_t, std::size_t>> children;  // first, end
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t j = i;
    while (j < rows.size() && rows[j].parent == rows[i].parent) ++j;
    children.emplace(rows[i].parent, std::make_pair(i, j));
    i = j;
  }
  FirefoxTree tree;
  std::string& html = tree.html;
  std::unordered_set<int64_t> visited;
  struct Frame {
    std::size_t at, end;
  };
  // Folders are walked with a stack of their own, not by recursion, however deep they nest.
  auto walk = [&](int64_t folder, std::string level) -> bool {
    std::vector<Frame> stack;
    auto open = [&](int64_t id) {
      auto it = children.find(id);
      stack.push_back(it == children.end() ? Frame{0, 0} : Frame{it->second.first, it->second.second});
    };
    open(folder);
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.at == top.end) {
        stack.pop_back();
        level.pop_back();
        if (withLines && !stack.empty()) html += level + "</DL><p>\n";
        continue;
      }
      const Row& row = rows[top.at++];
      if (row.type == 1 && !row.url.empty() && !isQuery(row.url)) {
        ++tree.links;
        if (withLines) {
          html += level + "<DT><A HREF=\"" + htmlEscape(row.url) + "\">" +
                  htmlEscape(row.title.empty() ? row.url : row.title) + "</A>\n";
        }
      } else if (row.type == 2 && visited.insert(row.id).second) {
        if (stack.size() >= kMaxDepth) return false;
        if (withLines) html += level + "<DT><H3>" + htmlEscape(row.title) + "</H3>\n" + level + "<DL><p>\n";
        level += '\t';
        open(row.id);
      }
    }
    return true;
  };

  // The roots as Firefox shows them, found by their fixed identifiers.
  const std::pair<const char*, const char*> roots[] = {{"toolbar_____", "书签工具栏"},
                                                       {"menu________", "书签菜单"},
                                                       {"unfiled_____", "其他书签"},
                                                       {"mobile______", "移动设备书签"}};
  for (const auto& root : roots) {
    // Plain names, not a structured binding: clang cannot capture a binding in the lambda.
    const char* guid = root.first;
    const char* title = root.second;
    auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.guid == guid; });
    const std::size_t mark = html.size();
    const int64_t linksBefore = tree.links;
    if (withLines) html += indent + "<DT><H3>" + title + "</H3>\n" + indent + "<DL><p>\n";
    if (row != rows.end() && visited.insert(row->id).second &&
        !walk(row->id, indent + "\t")) {
      return Failure::failure("书签文件夹嵌套过深");
    }
    if (withLines) html += indent + "</DL><p>\n";
    // The phone's bookmarks only when there are some, as the other browsers' synced ones.
    if (std::string_view(guid) == "mobile______" && tree.links == linksBefore) html.resize(mark);
  }
  return {std::move(tree), ""};
}
