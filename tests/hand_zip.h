// Small ZIP archives laid out by hand in a test, with any field as a hostile or foreign
// archive may have it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ZipPart {
  ZipPart(std::string n = "", std::string c = "", uint16_t m = 0) : name(std::move(n)), content(std::move(c)), method(m) {}
  std::string name;     // the stored bytes
  std::string content;  // what the entry holds
  uint16_t method = 0;  // 0 stored, 8 Deflate (compressed here); any other is stored as is
  uint16_t flags = 0;
  uint16_t madeBy = 20;  // host in the high byte
  uint32_t external = 0;
  std::string extra;  // in both headers
  uint16_t dosTime = 0, dosDate = 0;
  std::optional<uint32_t> crc;          // instead of the content's
  std::optional<uint64_t> size;         // declared uncompressed size instead of the content's
  std::optional<std::string> data;      // the stored data instead of the (compressed) content
  std::optional<std::size_t> sameDataAs;  // this entry's central header points at an earlier part's local header
};

// A Unix-made part with `mode` (e.g. 0120777 for a link) in its external attributes.
ZipPart unixPart(std::string name, std::string content, uint32_t mode);
// One extra field.
std::string zipExtra(uint16_t id, const std::string& data);
// The archive: local headers with data, the central directory, the end record with `comment`.
std::string handArchive(const std::vector<ZipPart>& parts, const std::string& comment = "");
