// Bookmark files of the Chromium-style browsers: strict decoding, counting and their HTML form.
#include "core/bookmark_json.h"

#include <simdjson.h>

#include "platform/platform.h"

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Works byte by byte, so an ampersand it adds is never escaped again, and UTF-8 bytes pass through
// unchanged: a&b becomes a&amp;b.
void appendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

// Null is accepted and leaves `out` as it was, so for a repeated key "x" followed by null keeps
// "x". simdjson's get() returns an error code, hence true means failure here.
bool decodeText(element value, std::string& out) {
  if (value.is_null()) return true;
  std::string_view text;
  if (value.get_string().get(text)) return false;
  out.assign(text);
  return true;
}

// The parser bounds the nesting depth, and with it this recursion.
bool decodeNodes(element value, std::vector<bookmarkNode>& out);

// Keys other than these four are skipped whatever they hold, while a wrong type in one of the four
// fails the whole file. A null node passes and stays in the list as an empty one.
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
  // Cleared before the null test, so a repeated "children" key replaces the earlier list even when
  // its last value is null, unlike a repeated text key.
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
    if (field.key == "children" && !decodeNodes(field.value, children)) return false;
  }
  return true;
}

const char* kTypeMismatch = "a bookmark key holds a value of another JSON type";

}  // namespace

// `out` is emptied first but filled as the walk goes on, so after a false return it may hold part
// of the roots and must not be used. A null document, or one without "roots", succeeds with three
// empty lists.
bool decodeBookmarkFile(std::string_view text, bookmarkRoots& out, std::string& error) {
  out = {};
  simdjson::dom::parser parser;
  element doc;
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
    // A repeated "roots" key starts over: only the last one counts, and a last one that is null
    // leaves everything empty.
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
      else if (root.key == "synced") ok = decodeRoot(root.value, out.Synced);
      if (!ok) {
        error = kTypeMismatch;
        return false;
      }
    }
  }
  return true;
}

// Folders are entered but not counted themselves: one link beside a folder of two links gives 3.
// Children of a node with another type are not looked at.
int64_t countBookmarkNodes(const std::vector<bookmarkNode>& nodes) {
  int64_t count = 0;
  for (const auto& node : nodes) {
    if (node.Type == "url") ++count;
    else if (node.Type == "folder") count += countBookmarkNodes(node.Children);
  }
  return count;
}

std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text);
  return out;
}

// Each folder writes its heading, opens a list, recurses with one more tab and then closes the
// list, so the order of the appends is what nests the document. A node of another type is dropped
// with all its children.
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

// One pass over a file's nodes that counts the links in folders (and the roots) and, when
// `html` is set, writes their HTML form straight away: no node tree is built, so a large
// file costs little more than its own text and the parser's record of it.
struct NodeWalk {
  // Null means count only; otherwise it points at a string the caller owns, which must outlive the
  // walk.
  std::string* html = nullptr;
  std::string indent;  // of the root's nodes
  int64_t links = 0;
};

// Gives a view into the parser's own storage instead of a copy, so it is valid only while that
// parser lives and parses nothing else.
bool textOf(element value, std::string_view& out) {
  if (value.is_null()) return true;
  return !value.get_string().get(out);
}

bool walkNodes(element value, NodeWalk& walk, std::string& indent, bool live);

// `live`: the node is counted and written (false below anything but a folder, where the
// nodes are only checked).
bool walkNode(element value, NodeWalk& walk, std::string& indent, bool live) {
  if (value.is_null()) return true;
  simdjson::dom::object object;
  if (value.get_object().get(object)) return false;
  std::string_view type, name, url;
  // Kept until all fields are read, because "children" may come before "type", and only the type
  // tells whether the nodes below are counted.
  element children;
  bool hasChildren = false;
  for (auto field : object) {
    bool ok = true;
    if (field.key == "type") ok = textOf(field.value, type);
    else if (field.key == "name") ok = textOf(field.value, name);
    else if (field.key == "url") ok = textOf(field.value, url);
    else if (field.key == "children") {
      // A repeated key: the last one counts, the earlier ones are still checked.
      if (hasChildren && !walkNodes(children, walk, indent, false)) return false;
      children = field.value;
      hasChildren = true;
    }
    if (!ok) return false;
  }
  // Below a link or an unknown type `folder` is false, so a url node nested there is checked for
  // its JSON types but neither counted nor written.
  const bool folder = live && type == "folder", link = live && type == "url";
  std::string* html = walk.html;
  if (link) {
    ++walk.links;
    if (html) {
      html->append(indent).append("<DT><A HREF=\"");
      appendEscaped(*html, url);
      html->append("\">");
      appendEscaped(*html, name);
      html->append("</A>\n");
    }
  }
  if (folder && html) {
    html->append(indent).append("<DT><H3>");
    appendEscaped(*html, name);
    html->append("</H3>\n").append(indent).append("<DL><p>\n");
  }
  // One buffer serves all depths, so each push needs its pop. The pop comes before the result is
  // returned, which keeps the indentation right even when a child fails.
  indent.push_back('\t');
  const bool ok = !hasChildren || walkNodes(children, walk, indent, folder);
  indent.pop_back();
  if (folder && html) html->append(indent).append("</DL><p>\n");
  return ok;
}

// The parser bounds the nesting depth, and with it this recursion.
bool walkNodes(element value, NodeWalk& walk, std::string& indent, bool live) {
  if (value.is_null()) return true;
  simdjson::dom::array array;
  if (value.get_array().get(array)) return false;
  for (auto child : array) {
    if (!walkNode(child, walk, indent, live)) return false;
  }
  return true;
}

// A root such as "bookmark_bar": only its "children" are read; a repeated key starts over.
bool walkRoot(element value, NodeWalk& walk, std::size_t mark) {
  if (value.is_null()) return true;
  simdjson::dom::object object;
  if (value.get_object().get(object)) return false;
  for (auto field : object) {
    if (field.key != "children") continue;
    // The count and the lines are reset together so that they keep describing the same nodes. A
    // null root, or one without "children", never gets here and leaves an earlier value of the
    // same root in place.
    walk.links = 0;
    if (walk.html) walk.html->resize(mark);
    std::string indent = walk.indent;
    if (!walkNodes(field.value, walk, indent, true)) return false;
  }
  return true;
}

// Reads the file with room for the parser's padding, so that it is never copied.
Result<RootsHTML> walkFile(const std::string& path, const std::string& indent, bool withLines) {
  using Failure = Result<RootsHTML>;
  std::string text, error;
  if (!plat::readWholeFile(path, text, error, simdjson::SIMDJSON_PADDING)) return Failure::failure(error);
  // Owns the storage behind every element and text view used below, so it has to live until the
  // last root is walked.
  simdjson::dom::parser parser;
  element doc;
  // The parser may read past the end of the text by up to its padding. Only when the string has
  // that much spare capacity is it told not to make a padded copy.
  const bool padded = text.capacity() >= text.size() + simdjson::SIMDJSON_PADDING;
  if (auto err = parser.parse(text.data(), text.size(), !padded).get(doc)) {
    return Failure::failure(simdjson::error_message(err));
  }
  RootsHTML out;
  // The three walks point into `out`, so it is moved away only once they are finished.
  NodeWalk bar{withLines ? &out.bar : nullptr, indent}, other{withLines ? &out.other : nullptr, indent},
      synced{withLines ? &out.synced : nullptr, indent};
  if (doc.is_null()) return {std::move(out), ""};
  simdjson::dom::object top;
  if (doc.get_object().get(top)) return Failure::failure(kTypeMismatch);
  for (auto field : top) {
    if (field.key != "roots") continue;
    // Lines and counts from an earlier "roots" key are dropped before the null test, so the last
    // key decides here as it does in decodeBookmarkFile.
    for (NodeWalk* walk : {&bar, &other, &synced}) {
      walk->links = 0;
      if (walk->html) walk->html->clear();
    }
    if (field.value.is_null()) continue;
    simdjson::dom::object roots;
    if (field.value.get_object().get(roots)) return Failure::failure(kTypeMismatch);
    for (auto root : roots) {
      bool ok = true;
      if (root.key == "bookmark_bar") ok = walkRoot(root.value, bar, 0);
      else if (root.key == "other") ok = walkRoot(root.value, other, 0);
      else if (root.key == "synced") ok = walkRoot(root.value, synced, 0);
      // One mistyped value in any root discards the lines already written for all three; no
      // partial result is returned.
      if (!ok) return Failure::failure(kTypeMismatch);
    }
  }
  out.barLinks = bar.links;
  out.otherLinks = other.links;
  out.syncedLinks = synced.links;
  return {std::move(out), ""};
}

}  // namespace

// Runs the same walk as the export but writes no lines, so both count alike. A result of 0 can
// mean an empty file or a failed read; readBookmarkRoots tells them apart.
int64_t countJSONBookmarks(const std::string& path) {
  auto counted = walkFile(path, "", false);
  return counted.ok() ? counted.value.links() : 0;
}

// `indent` is for the nodes directly in a root, and each folder adds a tab: with two tabs, a link
// inside one folder gets three.
Result<RootsHTML> readBookmarkRoots(const std::string& path, const std::string& indent, bool withLines) {
  return walkFile(path, indent, withLines);
}
