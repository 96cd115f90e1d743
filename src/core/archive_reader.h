// Reads any ZIP archive's directory: the end records, the central headers with their names,
// times and attributes, and where each entry's data lies. The archive is outside input: every
// length and offset is checked before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/platform.h"

// Little-endian value of `width` bytes at `p`.
uint64_t zipLe(const unsigned char* p, int width);
// "0x1F" and the like.
std::string zipHex(uint64_t v);

// A file read at chosen offsets; every read must deliver all bytes asked for.
class ArchiveFile {
 public:
  bool open(const std::string& path, std::string& error);
  int64_t length() const { return file_.length(); }
  bool seek(uint64_t offset) { return file_.seek(offset); }
  bool readAt(uint64_t offset, void* buffer, std::size_t size);
  // Reads on from the current position; fewer bytes only at the file's end, -1 on an error.
  std::ptrdiff_t readOn(void* buffer, std::size_t size);

 private:
  plat::InputFile file_;
};

struct ArchiveEntry {
  std::string rawName;  // the name's bytes as stored
  std::string name;     // UTF-8: the Unicode Path field, else the stored name, read as GBK when not UTF-8
  uint16_t versionMadeBy = 0, versionNeeded = 0, flags = 0, method = 0;
  plat::DosTime dosTime;
  std::optional<int64_t> modified;  // the extended timestamp, seconds since 1970 UTC
  uint32_t crc = 0;
  uint64_t compressedSize = 0, size = 0, offset = 0;
  uint64_t disk = 0;
  uint32_t externalAttributes = 0;
  std::size_t centralAt = 0;   // where its header lies in the central directory
  bool zip64 = false;          // a ZIP64 field is present
  std::size_t zip64Length = 0, zip64Needed = 0;  // that field's length, and what the all-ones fields need

  bool isFolder() const { return !rawName.empty() && (rawName.back() == '/' || rawName.back() == '\\'); }
  bool encrypted() const { return flags & 1u; }
  // The Unix mode bits that a Unix-made entry carries in its external attributes.
  std::optional<uint32_t> unixMode() const;
  bool isLink() const;
};

struct ArchiveDirectory {
  uint64_t offset = 0, size = 0;  // the central directory: entries' data lies before it
  std::vector<ArchiveEntry> entries;
  std::string comment;  // the end record's
};

// The end records and every central header of the archive at `path`. Headers must be well
// formed; flags and methods are only recorded, for the caller to judge.
Result<ArchiveDirectory> readArchiveDirectory(const std::string& path);

// Only the end record's comment (the last 64 KiB of the file at most are read): enough to
// tell an archive of ours without reading its directory.
Result<std::string> readArchiveComment(const std::string& path);

// Walks the extra fields of one header. Each must be well formed; the ZIP64 field may appear
// once. `field(id, data, length)` sees every field and may fail. False with `error` otherwise.
bool walkExtraFields(const unsigned char* p, std::size_t length, std::string& error,
                     const std::function<bool(uint16_t id, const unsigned char* data, std::size_t length)>& field);

// Reads the ZIP64 field's values for the 32-bit fields that hold all ones, in the format's
// order. Returns the bytes those take; false when the field holds fewer.
bool resolveZip64(const unsigned char* p, std::size_t length, std::initializer_list<uint64_t*> fields,
                  std::size_t& used, std::string& error);

// Checks an entry's local header against its central one (signature, name, method, that it
// lies before `limit`) and gives where its data starts.
bool locateEntryData(ArchiveFile& file, const ArchiveEntry& e, uint64_t limit, uint64_t& dataStart,
                     std::string& error);

// What reading one entry's data found: the compressed bytes the data took, and the size and
// CRC-32 of what it gave.
struct EntryData {
  uint64_t consumed = 0, size = 0;
  uint32_t crc = 0;
};
// Why reading an entry's data ended early: each caller tells it in its own words.
enum class DataFault { None, Stopped, Seek, ZlibStart, ReadError, FileEnd, RanOut, Damaged, TooLarge };
struct EntryDataHooks {
  std::function<bool(const char* data, std::size_t size)> sink;  // each piece given; false stops
  std::function<bool(uint64_t consumed)> step;  // the compressed bytes each piece took; false stops
  std::function<void(const char* data, std::size_t size)> compressed;  // those bytes themselves
};
// Inflates (or, stored, reads) entry `e`'s data from `dataStart` to the Deflate stream's end
// (a stored entry's compressed size), never reading at or past `readLimit` and never giving
// more than `sizeLimit` bytes. Compares nothing: `measured` says what the data holds.
DataFault inflateEntryData(ArchiveFile& file, const ArchiveEntry& e, uint64_t dataStart, uint64_t readLimit,
                           uint64_t sizeLimit, const EntryDataHooks& hooks, EntryData& measured);

// The entry's content, passed to `sink` in pieces, from its data at `dataStart`, never reading
// at or past `limit` nor more than its compressed size, never giving more than its declared size;
// checks its CRC-32 at the end. Stored and Deflate only. `sink` returns false to stop (then the
// call fails with `error` left empty). Errors are short Chinese texts the user reads.
// `compressed` sees the data's bytes as they were read, so that one read can both check and keep them.
bool readEntryContent(ArchiveFile& file, const ArchiveEntry& e, uint64_t dataStart, uint64_t limit,
                      const std::function<bool(const char* data, std::size_t size)>& sink, std::string& error,
                      const std::function<void(const char* data, std::size_t size)>& compressed = nullptr);

// Entries whose bytes (local header through data) share any byte with another's: the way
// one piece of data is made to count many times. One flag per entry, in the entries' order.
std::vector<bool> overlappingEntries(const std::vector<ArchiveEntry>& entries);

// The top folder of an entry's name: its first element, a backslash separating too.
std::string topName(const std::string& name);
