// Detection of the seven browsers, bookmark counting and the HTML export.
#include "browsers.h"

#include <sqlite3.h>

#include <simdjson.h>

#include "app.h"
#include "backup.h"
#include "platform.h"

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// A JSON null counts as success and leaves `out` as it was, while a number, object or other
// non-string fails. That failure travels up through decodeNode and decodeNodes and rejects the
// whole file.
bool decodeText(element value, std::string& out) {
  if (value.is_null()) return true;
  std::string_view text;
  if (value.get_string().get(text)) return false;
  // The view points into the parser's own buffer, which dies when decodeBookmarkFile returns, so
  // the text has to be copied here.
  out.assign(text);
  return true;
}

// The parser bounds the nesting depth, and with it this recursion.
bool decodeNodes(element value, std::vector<bookmarkNode>& out);

// Fields are taken in document order and unknown keys are skipped without checking their type. A
// null node succeeds and stays as it was default-constructed.
bool decodeNode(element value, bookmarkNode& node) {
  if (value.is_null()) return true;
  simdjson::dom::object object;
  if (value.get_object().get(object)) return false;
  for (auto field : object) {
    bool ok = true;
    if (field.key == "type") ok = decodeText(field.value, node.Type);
    else if (field.key == "name") ok = decodeText(field.value, node.Name);
    else if (field.key == "url") ok = decodeText(field.value, node.URL);
    else if (field.key == "children") ok = decodeNodes(field.value, node.Children);
    if (!ok) return false;
  }
  return true;
}

bool decodeNodes(element value, std::vector<bookmarkNode>& out) {
  // Clearing before the null test means that a null "children" gives an empty list, and that a
  // repeated key replaces the earlier children instead of adding to them.
  out.clear();
  if (value.is_null()) return true;
  simdjson::dom::array array;
  if (value.get_array().get(array)) return false;
  out.resize(array.size());
  std::size_t i = 0;
  for (auto child : array) {
    if (!decodeNode(child, out[i++])) return false;
  }
  return true;
}

// A root such as "bookmark_bar": only its "children" are read.
bool decodeRoot(element value, std::vector<bookmarkNode>& children) {
  if (value.is_null()) return true;
  simdjson::dom::object object;
  if (value.get_object().get(object)) return false;
  for (auto field : object) {
    // The root's other keys, such as its name, are passed over whatever their type.
    if (field.key == "children" && !decodeNodes(field.value, children)) return false;
  }
  return true;
}

const char* kTypeMismatch = "a bookmark key holds a value of another JSON type";

}  // namespace

// Returns true with both lists empty when the document is null or has no "roots" key. On false,
// `error` is set and `out` may be partly filled, so callers use `out` only after true.
bool decodeBookmarkFile(std::string_view text, bookmarkRoots& out, std::string& error) {
  out = {};
  simdjson::dom::parser parser;
  element doc;
  // A syntax error, or nesting beyond the parser's limit, ends here with simdjson's own message.
  // Type errors found later use kTypeMismatch.
  if (auto err = parser.parse(text.data(), text.size()).get(doc)) {
    error = simdjson::error_message(err);
    return false;
  }
  if (doc.is_null()) return true;
  simdjson::dom::object top;
  if (doc.get_object().get(top)) {
    error = kTypeMismatch;
    return false;
  }
  for (auto field : top) {
    if (field.key != "roots") continue;
    // Should "roots" appear twice, the last one wins entirely: both lists are emptied first, so a
    // later null leaves nothing of an earlier object.
    out = {};
    if (field.value.is_null()) continue;
    simdjson::dom::object roots;
    if (field.value.get_object().get(roots)) {
      error = kTypeMismatch;
      return false;
    }
    for (auto root : roots) {
      bool ok = true;
      if (root.key == "bookmark_bar") ok = decodeRoot(root.value, out.BookmarkBar);
      else if (root.key == "other") ok = decodeRoot(root.value, out.Other);
      if (!ok) {
        error = kTypeMismatch;
        return false;
      }
    }
  }
  return true;
}

// Folders add only what they contain, and nodes of another type add nothing. One link beside a
// folder holding two links gives 1 + 2 = 3.
int64_t countBookmarkNodes(const std::vector<bookmarkNode>& nodes) {
  int64_t count = 0;
  for (const auto& node : nodes) {
    if (node.Type == "url") ++count;
    else if (node.Type == "folder") count += countBookmarkNodes(node.Children);
  }
  return count;
}

// Works byte by byte, which keeps UTF-8 intact because the bytes of a multi-byte character never
// equal these ASCII characters. Single quotes pass unchanged, so attribute values built with this
// must stand in double quotes, as they do below.
std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Depth-first, in the order stored, with one more tab for each level. An empty folder still gets
// its heading and an empty list; nodes that are neither folder nor link are left out.
void writeBookmarkNodes(std::string& builder, const std::vector<bookmarkNode>& nodes,
                        const std::string& indent) {
  for (const auto& node : nodes) {
    if (node.Type == "folder") {
      builder += indent + "<DT><H3>" + htmlEscape(node.Name) + "</H3>\n";
      builder += indent + "<DL><p>\n";
      writeBookmarkNodes(builder, node.Children, indent + "\t");
      builder += indent + "</DL><p>\n";
    } else if (node.Type == "url") {
      builder += indent + "<DT><A HREF=\"" + htmlEscape(node.URL) + "\">" + htmlEscape(node.Name) +
                 "</A>\n";
    }
  }
}

namespace {

// GetBrowsers and exportBookmarksToHTML compare names with this to choose SQLite over JSON, so the
// list entry and both tests must share it.
const std::string kFirefox = "Firefox";

std::string firefoxProfiles() {
  return plat::joinPath({plat::getEnv("APPDATA"), "Mozilla", "Firefox", "Profiles"});
}

// A running or crashed browser keeps recent writes in the -wal file and may hold
// locks: read a private copy of the database with its -wal and -shm instead.
class DatabaseSnapshot {
 public:
  // Any failure leaves db() null with the reason in error(), so callers must test db() before they
  // query.
  explicit DatabaseSnapshot(const std::string& path) {
    if (!plat::makePrivateTempFolder(folder_, error_)) return;
    copy_ = plat::joinPath({folder_, "places.sqlite"});
    if (!plat::copyFile(path, copy_, error_)) return;
    // SQLite finds these files by the database's name plus the suffix, so the copies must be named
    // after `copy_`. Either may be absent.
    for (const char* suffix : {"-wal", "-shm"}) {
      std::string ignored;
      if (plat::statPath(path + suffix).ok) plat::copyFile(path + suffix, copy_ + suffix, ignored);
    }
    if (sqlite3_open_v2(copy_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      // Even a failed open usually yields a handle, which owns the message and still needs
      // closing: copy the text first, then close. A null handle means that SQLite could not
      // allocate one.
      error_ = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
    }
  }
  // Closing comes first so that the files are no longer in use when they are removed, and the
  // folder goes last because it must be empty. Closing a null handle does nothing.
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

// Must be declared after its DatabaseSnapshot: destruction then finalizes the statement first, and
// sqlite3_close refuses a connection that still has open statements.
class Statement {
 public:
  // If preparing fails, for instance because a table is missing, `stmt_` stays null and callers
  // see it through get().
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// SQL NULL comes back as a null pointer and becomes "". The copy is needed because SQLite's text
// lasts only until the next step or finalize.
std::string columnText(sqlite3_stmt* stmt, int column) {
  auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return text ? text : "";
}

// Gathers the links of every profile folder into one flat list without folder headings. A profile
// whose database cannot be opened or queried is skipped, and the others are still written.
void writeFirefoxLinks(std::string& builder) {
  const std::string profiles = firefoxProfiles();
  std::vector<plat::ListEntry> entries;
  plat::listFolder(profiles, entries);
  for (const auto& entry : entries) {
    if (!entry.isFolder) continue;
    std::string places = plat::joinPath({profiles, entry.name, "places.sqlite"});
    if (plat::statPath(places).notFound) continue;
    DatabaseSnapshot snapshot(places);
    if (!snapshot.db()) continue;
    // The inner join drops bookmarks whose `fk` matches no place, and the LIKE test drops
    // Firefox's internal "place:" queries.
    Statement query(snapshot.db(),
                    "SELECT b.title, p.url FROM moz_bookmarks b JOIN moz_places p ON b.fk = p.id "
                    "WHERE b.type = 1 AND p.url NOT LIKE 'place:%'");
    if (!query.get()) continue;
    while (sqlite3_step(query.get()) == SQLITE_ROW) {
      std::string title = columnText(query.get(), 0);
      std::string url = columnText(query.get(), 1);
      if (title.empty()) title = url;
      builder += "\t<DT><A HREF=\"" + htmlEscape(url) + "\">" + htmlEscape(title) + "</A>\n";
    }
  }
}

}  // namespace

std::vector<BrowserInfo> App::GetBrowsers() {
  const std::string local = plat::getEnv("LOCALAPPDATA");
  const std::string roaming = plat::getEnv("APPDATA");
  std::vector<BrowserInfo> list = {
      {"Chrome", plat::joinPath({local, "Google", "Chrome", "User Data", "Default", "Bookmarks"})},
      {"Edge", plat::joinPath({local, "Microsoft", "Edge", "User Data", "Default", "Bookmarks"})},
      {kFirefox, firefoxProfiles()},
      {"360安全浏览器",
       plat::joinPath({local, "360Chrome", "Chrome", "User Data", "Default", "Bookmarks"})},
      {"360安全浏览器(旧)", plat::joinPath({roaming, "360se6", "User Data", "Default", "Bookmarks"})},
      {"搜狗浏览器", plat::joinPath({local, "SogouExplorer", "bookmarks.dat"})},
      {"QQ浏览器",
       plat::joinPath({local, "Tencent", "QQBrowser", "User Data", "Default", "Bookmarks"})},
  };
  // Found depends on the bookmark file's presence alone: a file that cannot be read or decoded
  // still shows as found, with a count of 0.
  for (auto& b : list) {
    if (b.Name == kFirefox) {
      std::tie(b.BookmarkCount, b.Found) = readFirefoxBookmarks();
    } else if (plat::statPath(b.BookmarkPath).ok) {
      b.Found = true;
      b.BookmarkCount = countJSONBookmarks(b.BookmarkPath);
    }
  }
  // All file and database reading is done by now, so other calls wait on the mutex only for this
  // assignment.
  std::lock_guard lock(mutex_);
  browsers = list;
  return list;
}

// Gives the count and whether Firefox was found. The first listed profile folder that holds
// places.sqlite decides, and later ones are not opened.
std::pair<int64_t, bool> App::readFirefoxBookmarks() {
  const std::string profiles = firefoxProfiles();
  if (plat::statPath(profiles).notFound) return {0, false};
  std::vector<plat::ListEntry> entries;
  if (!plat::listFolder(profiles, entries)) return {0, false};
  for (const auto& entry : entries) {
    if (!entry.isFolder) continue;
    std::string places = plat::joinPath({profiles, entry.name, "places.sqlite"});
    if (plat::statPath(places).notFound) continue;
    auto [count, error] = countFirefoxSQLite(places);
    // A database that fails to open or query still means found, so an error gives {0, true}, not
    // {0, false}.
    return {error.empty() && count > 0 ? count : 0, true};
  }
  return {0, false};
}

std::pair<int64_t, std::string> App::countFirefoxSQLite(const std::string& path) {
  DatabaseSnapshot snapshot(path);
  if (!snapshot.db()) return {0, snapshot.error()};
  Statement query(snapshot.db(), "SELECT COUNT(*) FROM moz_bookmarks WHERE type = 1");
  // The message is copied into the returned pair before `snapshot` is destroyed and closes the
  // connection.
  if (!query.get()) return {0, sqlite3_errmsg(snapshot.db())};
  if (sqlite3_step(query.get()) != SQLITE_ROW) return {0, sqlite3_errmsg(snapshot.db())};
  return {sqlite3_column_int64(query.get(), 0), ""};
}

// Only the two decoded roots are counted. Read and decoding errors both end as 0, so a caller
// cannot tell them from an empty file.
int64_t App::countJSONBookmarks(const std::string& path) {
  std::string text, error;
  if (!plat::readWholeFile(path, text, error)) return 0;
  bookmarkRoots roots;
  if (!decodeBookmarkFile(text, roots, error)) return 0;
  return countBookmarkNodes(roots.BookmarkBar) + countBookmarkNodes(roots.Other);
}

// Returns {path, ""} on success and {"", error} on failure. On success the file and its folder
// stay on disk for the caller. For Firefox `bookmarkPath` is not read, since the profiles are
// looked up afresh.
std::pair<std::string, std::string> App::exportBookmarksToHTML(const std::string& name,
                                                               const std::string& bookmarkPath) {
  std::string html =
      "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" "
      "CONTENT=\"text/html; charset=UTF-8\">\n<TITLE>";
  html += name + " 书签</TITLE>\n<H1>" + name + " 书签</H1>\n<DL><p>\n";
  if (name == kFirefox) {
    writeFirefoxLinks(html);
  } else {
    std::string text, error;
    // Reading and decoding come before the temporary folder is made, so a failure here leaves
    // nothing on disk.
    if (!plat::readWholeFile(bookmarkPath, text, error)) return {"", error};
    bookmarkRoots roots;
    if (!decodeBookmarkFile(text, roots, error)) return {"", error};
    html += "\t<DT><H3>书签栏</H3>\n\t<DL><p>\n";
    // The two root headings sit at one tab, so their nodes start at two.
    writeBookmarkNodes(html, roots.BookmarkBar, "\t\t");
    html += "\t</DL><p>\n\t<DT><H3>其他书签</H3>\n\t<DL><p>\n";
    writeBookmarkNodes(html, roots.Other, "\t\t");
    html += "\t</DL><p>\n";
  }
  html += "</DL><p>\n";

  // A private folder of its own: no other local user can plant a link at the file's name.
  std::string folder, error;
  if (!plat::makePrivateTempFolder(folder, error)) return {"", error};
  std::string path = plat::joinPath({folder, sanitize(name) + "_bookmarks.html"});
  if (!plat::writeNewFile(path, html, error)) {
    plat::removeEmptyFolder(folder);
    return {"", error};
  }
  return {path, ""};
}
