// Bookmark files of the Chromium-style browsers: strict decoding, counting and their HTML form.
#include "core/bookmark_json.h"

#include <simdjson.h>

#include "platform/platform.h"

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

bool decodeText(element value, std::string& out) {
  if (value.is_null()) return true;
  std::string_view text;
  if (value.get_string().get(text)) return false;
  out.assign(text);
  return true;
}

// The parser bounds the nesting depth, and with it this recursion.
bool decodeNodes(element value, std::vector<bookmarkNode>& out);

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


int64_t countJSONBookmarks(const std::string& path) {
  std::string text, error;
  if (!plat::readWholeFile(path, text, error)) return 0;
  bookmarkRoots roots;
  if (!decodeBookmarkFile(text, roots, error)) return 0;
  return countBookmarkNodes(roots.BookmarkBar) + countBookmarkNodes(roots.Other);
}
