// A strict reader of whole ZIP archives for the tests: every central header is checked
// against its local header and data descriptor, every entry inflated. Throws
// std::runtime_error with what and where on the first fault. The only extra fields it
// takes are the ZIP64 field (central headers, first) and the extended timestamp with a
// modification time alone (local and central headers alike, after any ZIP64 field).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr uint64_t kMax32 = 0xFFFFFFFF;

struct LocalHeader {
  uint64_t version, flags, method, time, date, crc, compressedSize, size, extraLength;
  std::string name;
  std::optional<int64_t> modified;  // the extended timestamp's time
};

struct Descriptor {
  bool present = false;
  bool wide = false;
  uint64_t crc = 0, compressedSize = 0, size = 0;
};

struct CentralHeader {
  uint64_t madeBy, version, flags, method, time, date, crc, compressedSize32, size32, extraLength,
      commentLength, diskStart, internalAttributes, externalAttributes, offset32;
  std::string name;
  std::string extra;  // the extra fields as stored
  bool zip64 = false;
  std::optional<int64_t> modified;  // the extended timestamp's time
  // After resolving the ZIP64 field.
  uint64_t compressedSize, size, offset;
};

struct Entry {
  LocalHeader local;
  Descriptor descriptor;
  CentralHeader central;
  uint64_t offset = 0;            // where the local header really starts
  std::string rawData;            // the bytes between header and descriptor
  uint64_t inflatedSize = 0;      // measured by inflating the data
  uint64_t inflatedCrc = 0;
  std::string content;            // only when kept
};

struct EndRecord {
  uint64_t disk, directoryDisk, diskEntries, totalEntries, directorySize, directoryOffset, commentLength;
};

struct Zip64End {
  uint64_t recordSize, madeBy, version, disk, directoryDisk, diskEntries, totalEntries, directorySize,
      directoryOffset, locatorDisk, recordOffset, totalDisks;
};

struct Archive {
  std::vector<Entry> entries;
  EndRecord end;
  std::optional<Zip64End> zip64;
};

// `base`: the absolute offset of b[0] (bytes that precede the archive in its file).
Archive readArchive(std::string_view b, uint64_t base = 0, bool keepContent = true);
