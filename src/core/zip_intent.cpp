// Holds a written archive against what its writer meant to write.
#include "core/zip_intent.h"

#include <limits>
#include <vector>

#include "core/archive_reader.h"

namespace {

constexpr uint64_t kLocalSignature = 0x04034B50;
constexpr std::size_t kLocalSize = 30;
constexpr uint64_t kAllOnes32 = 0xFFFFFFFF;
// The high byte of "version made by" names the host system, 3 for Unix; the low byte 0x14 is the
// same 20 as in kMadeByDos, which also serves as the ordinary "version needed".
constexpr uint16_t kMadeByDos = 20, kMadeByUnix = 0x0314, kNeededZip64 = 45;
constexpr uint32_t kUnixFile = 0100000, kUnixFolder = 0040000, kDosFolder = 0x10;
constexpr uint16_t kTimestampId = 0x5455;

bool isFolder(const ZipEntryInfo& e) { return !e.name.empty() && e.name.back() == '/'; }

// The timestamp field holds signed 32-bit seconds, so a time outside that range counts as not
// stored, and both headers are then expected to carry none.
std::optional<int64_t> meantTimestamp(const ZipEntryInfo& e) {
  if (!e.modified || *e.modified < std::numeric_limits<int32_t>::min() ||
      *e.modified > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return e.modified;
}

// The Unix mode sits in the upper 16 bits and the DOS folder bit in the lower ones. A file with
// 0644 gives 0x81A40000, a folder with 0755 gives 0x41ED0010. Without permissions even a folder is
// meant to have 0.
uint32_t meantAttributes(const ZipEntryInfo& e) {
  if (!e.unixPermissions) return 0;
  return ((isFolder(e) ? kUnixFolder : kUnixFile) | *e.unixPermissions) << 16 | (isFolder(e) ? kDosFolder : 0);
}

std::string field(const char* name, uint64_t found, uint64_t meant) {
  return std::string(name) + " is " + std::to_string(found) + ", meant " + std::to_string(meant);
}

// The central header against the entry meant; "" when they agree.
std::string compareCentral(const ArchiveEntry& a, const ZipEntryInfo& e) {
  // The test is >= because 0xFFFFFFFF in a 32-bit field is itself the mark for a ZIP64 value, so a
  // size of exactly that needs ZIP64 too.
  const bool zip64 = e.size >= kAllOnes32 || e.compressedSize >= kAllOnes32 || e.offset >= kAllOnes32;
  const struct {
    const char* name;
    uint64_t found, meant;
  } fields[] = {
      {"version made by", a.versionMadeBy, e.unixPermissions ? kMadeByUnix : kMadeByDos},
      {"version needed", a.versionNeeded, zip64 ? kNeededZip64 : kMadeByDos},
      {"flags", a.flags, e.flags},
      {"method", a.method, e.method},
      {"time", a.dosTime.time, e.dosTime.time},
      {"date", a.dosTime.date, e.dosTime.date},
      {"CRC-32", a.crc, e.crc},
      {"compressed size", a.compressedSize, e.compressedSize},
      {"size", a.size, e.size},
      {"offset", a.offset, e.offset},
      {"external attributes", a.externalAttributes, meantAttributes(e)},
      {"disk", a.disk, 0},
  };
  // Only the first difference in table order is reported.
  for (const auto& f : fields) {
    if (f.found != f.meant) return "central header: " + field(f.name, f.found, f.meant);
  }
  if (a.rawName != e.name) return "central header: another name";
  if (a.modified != meantTimestamp(e)) return "central header: another modification time";
  return "";
}

// The local header at the entry's offset against the entry meant; "" when they agree.
std::string compareLocal(ArchiveFile& file, const ZipEntryInfo& e) {
  const auto stamp = meantTimestamp(e);
  // Nine bytes: id 2, data length 2, flags 1, seconds 4. The buffer is sized from the lengths
  // meant; the table below then holds the stored lengths against them before the name and
  // timestamp are compared.
  const std::size_t extraLength = stamp ? 9 : 0;
  std::vector<unsigned char> h(kLocalSize + e.name.size() + extraLength);
  if (!file.readAt(e.offset, h.data(), h.size())) return "local header: cannot be read";
  // CRC and sizes are meant to be 0 here; compareCentral() checks the real values. The version
  // needed stays 20 even where the central header must say 45.
  const struct {
    const char* name;
    int at, width;
    uint64_t meant;
  } fields[] = {
      {"signature", 0, 4, kLocalSignature}, {"version needed", 4, 2, kMadeByDos},
      {"flags", 6, 2, e.flags},             {"method", 8, 2, e.method},
      {"time", 10, 2, e.dosTime.time},      {"date", 12, 2, e.dosTime.date},
      {"CRC-32", 14, 4, 0},                 {"compressed size", 18, 4, 0},
      {"size", 22, 4, 0},                   {"name length", 26, 2, e.name.size()},
      {"extra length", 28, 2, extraLength},
  };
  for (const auto& f : fields) {
    const uint64_t found = zipLe(&h[f.at], f.width);
    if (found != f.meant) return "local header: " + field(f.name, found, f.meant);
  }
  if (std::string_view(reinterpret_cast<const char*>(&h[kLocalSize]), e.name.size()) != e.name) {
    return "local header: another name";
  }
  if (!stamp) return "";
  const unsigned char* x = &h[kLocalSize + e.name.size()];
  // The data length is 5, and flags 1 means that a modification time alone is present. The cast
  // restores the sign, so 0xFFFFFFFF matches -1, a second before 1970.
  if (zipLe(x, 2) != kTimestampId || zipLe(x + 2, 2) != 5 || x[4] != 1 ||
      static_cast<int32_t>(zipLe(x + 5, 4)) != *stamp) {
    return "local header: another modification time";
  }
  return "";
}

}  // namespace

// Gives the first difference as text, "" when there is none. The end record goes first, then each
// entry's central header before its local one.
std::string compareWithIntent(const std::string& path, const ZipWriter::Intent& meant) {
  auto read = readArchiveDirectory(path);
  if (!read.ok()) return read.error;
  const ArchiveDirectory& dir = read.value;
  // Equal counts are required before the loop below, which indexes both lists with the same `i`;
  // entries are paired by position, so their order matters too.
  if (dir.entries.size() != meant.entries.size()) {
    return "end record: " + field("entry count", dir.entries.size(), meant.entries.size());
  }
  if (dir.offset != meant.directoryOffset) return "end record: " + field("directory offset", dir.offset, meant.directoryOffset);
  if (dir.size != meant.directorySize) return "end record: " + field("directory size", dir.size, meant.directorySize);
  if (dir.comment != meant.comment) return "end record: another comment";
  ArchiveFile file;
  std::string error;
  if (!file.open(path, error)) return error;
  for (std::size_t i = 0; i < meant.entries.size(); ++i) {
    const ZipEntryInfo& e = meant.entries[i];
    std::string problem = compareCentral(dir.entries[i], e);
    // The reader leaves out the internal attributes (text or binary): none are meant.
    unsigned char internal[2];
    // centralAt counts from the start of the directory, hence the added dir.offset; the internal
    // attributes lie 36 bytes into the central header. An earlier problem is kept and skips this
    // read.
    if (problem.empty() && (!file.readAt(dir.offset + dir.entries[i].centralAt + 36, internal, 2) ||
                            zipLe(internal, 2) != 0)) {
      problem = "central header: internal attributes set";
    }
    if (problem.empty()) problem = compareLocal(file, e);
    if (!problem.empty()) return "entry " + std::to_string(i + 1) + " \"" + e.name + "\": " + problem;
  }
  return "";
}
