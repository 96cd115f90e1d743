// Reads any ZIP archive's directory and its entries' content, trusting none of its numbers.
#include "core/archive_reader.h"

#include <simdjson.h>
#include <zlib.h>

#include <algorithm>

#include "platform/machine.h"

namespace {

// Parses a ZIP file from its end: the end record leads to the ZIP64 records if there are any,
// these to the central directory, and its headers become ArchiveEntry values. An entry's content
// is then reached in two steps: locateEntryData checks the local header and finds where the data
// start, and readEntryContent inflates or copies from there and compares size and CRC-32. Offsets
// are compared before they are subtracted, so that unsigned arithmetic cannot wrap. Most functions
// return false with a message in `error`, while inflateEntryData returns a DataFault that its
// caller turns into words.
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kZip64EndSignature = 0x06064B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
// A 32-bit field with this value says that the real number stands in a ZIP64 record or extra
// field; kOnes16 does the same for 16-bit fields.
constexpr uint64_t kOnes32 = 0xFFFFFFFF;
constexpr uint64_t kOnes16 = 0xFFFF;
constexpr std::size_t kEndSize = 22, kLocatorSize = 20, kZip64EndSize = 56;
constexpr std::size_t kCentralSize = 46, kLocalSize = 30;
constexpr uint64_t kMaxComment = 0xFFFF;
constexpr uint16_t kZip64Id = 0x0001;
constexpr uint16_t kTimestampId = 0x5455;
constexpr uint16_t kUnicodePathId = 0x7075;
constexpr uint64_t kZip64Version = 45;
constexpr uint16_t kFlagUtf8 = 1u << 11;
constexpr std::size_t kReadSize = 256 * 1024;

bool validUtf8(const std::string& s) { return simdjson::validate_utf8(s.data(), s.size()); }

// The numbers are only what the archive declares until readEnd has returned true. The order of the
// members matters, as they are filled by position in braces.
struct Directory {
  uint64_t offset = 0, size = 0, count = 0;
};

// The classic end record's fields.
struct EndFields {
  uint64_t disk = 0, directoryDisk = 0, diskEntries = 0;
  Directory dir;
  // A count of exactly 65535 looks the same as the marker, so readEnd refuses such an archive when
  // it has no valid ZIP64 records. The disk numbers are not asked.
  bool needsZip64() const {
    return diskEntries == kOnes16 || dir.count == kOnes16 || dir.size == kOnes32 || dir.offset == kOnes32;
  }
};

// The ZIP64 locator right before the end record and the ZIP64 end record it points to;
// replaces the fields they widen. False with `error` when they are missing or damaged.
bool readZip64End(ArchiveFile& file, uint64_t endOffset, EndFields& f, uint64_t& directoryEnd, std::string& error) {
  unsigned char locator[kLocatorSize];
  // The length test comes first because endOffset - kLocatorSize would wrap in a shorter file.
  if (endOffset < kLocatorSize || !file.readAt(endOffset - kLocatorSize, locator, kLocatorSize) ||
      zipLe(locator, 4) != kZip64LocatorSignature) {
    return error = "no ZIP64 locator before it", false;
  }
  const uint64_t locatorOffset = endOffset - kLocatorSize;
  const uint64_t recordOffset = zipLe(locator + 8, 8);
  if (zipLe(locator + 4, 4) != 0 || zipLe(locator + 16, 4) != 1) return error = "the ZIP64 locator names other disks", false;
  unsigned char r[kZip64EndSize];
  // The record must lie wholly before the locator; the first comparison keeps the subtraction in
  // the second from wrapping.
  if (recordOffset > locatorOffset || locatorOffset - recordOffset < kZip64EndSize ||
      !file.readAt(recordOffset, r, kZip64EndSize) || zipLe(r, 4) != kZip64EndSignature) {
    return error = "no ZIP64 end record at " + std::to_string(recordOffset), false;
  }
  // The size field leaves out the record's first 12 bytes. A 56-byte record therefore declares 44,
  // and recordOffset + 12 + 44 is where the locator must start.
  if (recordOffset + 12 + zipLe(r + 4, 8) != locatorOffset) {
    return error = "the ZIP64 end record's size does not reach its locator", false;
  }
  if (zipLe(r + 14, 2) > kZip64Version) return error = "the ZIP64 end record needs version " + std::to_string(zipLe(r + 14, 2)), false;
  // The record stores count, size and offset in that order, while Directory takes offset, size and
  // count, hence the descending positions 48, 40, 32.
  EndFields wide{zipLe(r + 16, 4), zipLe(r + 20, 4), zipLe(r + 24, 8), {zipLe(r + 48, 8), zipLe(r + 40, 8), zipLe(r + 32, 8)}};
  // Each classic field holds either all ones or the same value.
  const auto agrees = [](uint64_t classic, uint64_t value, uint64_t ones) { return classic == ones || classic == value; };
  // A classic count of 65535 agrees with any wide count, but a classic count of 3 only with 3.
  if (!agrees(f.disk, wide.disk, kOnes16) || !agrees(f.directoryDisk, wide.directoryDisk, kOnes16) ||
      !agrees(f.diskEntries, wide.diskEntries, kOnes16) || !agrees(f.dir.count, wide.dir.count, kOnes16) ||
      !agrees(f.dir.size, wide.dir.size, kOnes32) || !agrees(f.dir.offset, wide.dir.offset, kOnes32)) {
    return error = "it disagrees with the ZIP64 end record", false;
  }
  // Both outputs change only here, after every check, so a failed call leaves the caller's classic
  // values in force. The directory must now end at the ZIP64 record and no longer at the classic
  // one.
  f = wide;
  directoryEnd = recordOffset;
  return true;
}

// The end record, the ZIP64 records when present, and where the central directory lies.
bool readEnd(ArchiveFile& file, uint64_t fileSize, Directory& dir, std::string& comment, std::string& error) {
  if (fileSize < kEndSize) return error = "the file holds " + std::to_string(fileSize) + " bytes, too few for an end record", false;
  // A comment's length has 16 bits, so the end record starts at most 22 + 65535 = 65557 bytes
  // before the end of the file.
  const uint64_t tailSize = std::min<uint64_t>(fileSize, kEndSize + kMaxComment);
  const uint64_t tailStart = fileSize - tailSize;
  std::vector<unsigned char> tail(tailSize);
  if (!file.readAt(tailStart, tail.data(), tail.size())) return error = "cannot read the end of the file", false;
  // The end record is the one whose comment reaches exactly to the end of the file.
  std::size_t at = tail.size() - kEndSize;
  // Searches backwards from the last place where a record fits. In a 100-byte tail, a record at 68
  // must declare a comment of 100 - 68 - 22 = 10 bytes; a signature that merely occurs inside a
  // comment is passed over unless its length field fits as well.
  while (zipLe(&tail[at], 4) != kEndSignature || zipLe(&tail[at + 20], 2) != tail.size() - at - kEndSize) {
    // The index is unsigned, so zero has to be caught before the decrement.
    if (at == 0) return error = "no end record at the end of the file", false;
    --at;
  }
  const unsigned char* end = &tail[at];
  comment.assign(reinterpret_cast<const char*>(end + kEndSize), tail.size() - at - kEndSize);
  const uint64_t endOffset = tailStart + at;
  const std::string start = "end record at " + std::to_string(endOffset) + ": ";
  EndFields f{zipLe(end + 4, 2), zipLe(end + 6, 2), zipLe(end + 8, 2), {zipLe(end + 16, 4), zipLe(end + 12, 4), zipLe(end + 10, 2)}};
  uint64_t directoryEnd = endOffset;
  // Names in the central directory may happen to hold the locator's signature right before
  // the end record: the ZIP64 records count only where they are whole or needed.
  std::string zip64Error;
  EndFields widened = f;
  if (readZip64End(file, endOffset, widened, directoryEnd, zip64Error)) f = widened;
  else if (f.needsZip64()) return error = start + zip64Error, false;
  if (f.disk != 0 || f.directoryDisk != 0) return error = start + "the archive spans disks", false;
  if (f.diskEntries != f.dir.count) return error = start + "the entry counts differ", false;
  dir = f.dir;
  // No gap is allowed: a directory of 300 bytes at 1000 must end at 1300. This also bounds
  // dir.size by the file's length before readDirectory allocates that much.
  if (dir.offset > directoryEnd || directoryEnd - dir.offset != dir.size) {
    return error = start + "the central directory (" + std::to_string(dir.size) + " bytes at " +
                   std::to_string(dir.offset) + ") does not end where the end records begin (" +
                   std::to_string(directoryEnd) + ")", false;
  }
  // Each header takes at least 46 bytes, so 300 bytes hold at most 6 entries. Dividing avoids the
  // overflow that count * 46 could have, and the test bounds the resize in readDirectory.
  if (dir.count > dir.size / kCentralSize) {
    return error = start + std::to_string(dir.count) + " entries cannot fit in the central directory", false;
  }
  return true;
}

// The Info-ZIP Unicode Path field: version 1, the CRC-32 of the stored name, the UTF-8 name.
// It counts only while it still belongs to the stored name.
void unicodePath(const unsigned char* p, std::size_t length, ArchiveEntry& e) {
  // One version byte and four CRC bytes come before the name. When a test here or below fails,
  // e.name keeps the value it already had.
  if (length < 5 || p[0] != 1) return;
  const auto crc = crc32_z(0, reinterpret_cast<const Bytef*>(e.rawName.data()), e.rawName.size());
  std::string name(reinterpret_cast<const char*>(p + 5), length - 5);
  if (zipLe(p + 1, 4) == crc && !name.empty() && validUtf8(name)) e.name = std::move(name);
}

// Parses the header at `at` and moves `at` to the next one. Sizes and offset are first taken from
// their 32-bit fields, then resolveZip64 replaces those that hold all ones. `at` must not exceed
// cd.size() on entry; the length check below keeps that true for the next call.
bool readCentralHeader(const std::vector<unsigned char>& cd, std::size_t& at, ArchiveEntry& e, std::string& error) {
  if (cd.size() - at < kCentralSize || zipLe(&cd[at], 4) != kCentralSignature) {
    return error = "no central header", false;
  }
  const unsigned char* h = &cd[at];
  // Counted from the start of the directory, not of the file.
  e.centralAt = at;
  e.versionMadeBy = static_cast<uint16_t>(zipLe(h + 4, 2));
  e.versionNeeded = static_cast<uint16_t>(zipLe(h + 6, 2));
  e.flags = static_cast<uint16_t>(zipLe(h + 8, 2));
  e.method = static_cast<uint16_t>(zipLe(h + 10, 2));
  e.dosTime = {static_cast<uint16_t>(zipLe(h + 12, 2)), static_cast<uint16_t>(zipLe(h + 14, 2))};
  e.crc = static_cast<uint32_t>(zipLe(h + 16, 4));
  e.compressedSize = zipLe(h + 20, 4);
  e.size = zipLe(h + 24, 4);
  const std::size_t nameLength = zipLe(h + 28, 2), extraLength = zipLe(h + 30, 2), commentLength = zipLe(h + 32, 2);
  e.disk = zipLe(h + 34, 2);
  e.externalAttributes = static_cast<uint32_t>(zipLe(h + 38, 4));
  e.offset = zipLe(h + 42, 4);
  // The three lengths are 16-bit values, so their sum cannot overflow. The check must precede the
  // name and the extra fields, which are read straight from the buffer.
  if (cd.size() - at - kCentralSize < nameLength + extraLength + commentLength) {
    return error = "a central header runs past the central directory", false;
  }
  // These bytes stay as stored, whatever becomes of e.name: unicodePath takes its CRC from them
  // and locateEntryData compares them with the local header.
  e.rawName.assign(reinterpret_cast<const char*>(h + kCentralSize), nameLength);
  e.name = e.rawName;
  // Chinese Windows and its tools write names in the local code page without saying so.
  if (!(e.flags & kFlagUtf8) && !validUtf8(e.rawName)) {
    // An empty result counts as a failed decoding and leaves the stored bytes as the name.
    if (std::string gbk = plat::decodeGbk(e.rawName); !gbk.empty()) e.name = std::move(gbk);
  }
  const std::string start = "central header " + std::to_string(at) + " bytes into the directory: ";
  std::string fieldError;
  const bool extraOk = walkExtraFields(
      h + kCentralSize + nameLength, extraLength, fieldError, [&](uint16_t id, const unsigned char* p, std::size_t length) {
        if (id == kTimestampId && length >= 5 && (p[0] & 1)) {
          // The time is a signed 32-bit number: FF FF FF FF must become -1, one second before
          // 1970, and not 4294967295.
          e.modified = static_cast<int32_t>(static_cast<uint32_t>(zipLe(p + 1, 4)));
        } else if (id == kUnicodePathId) {
          // Runs after the GBK decoding above, so a valid Unicode path replaces a name guessed
          // from the code page.
          unicodePath(p, length, e);
        } else if (id == kZip64Id) {
          e.zip64 = true;
          // The disk number (4 bytes) follows the three values when its field holds all ones.
          const std::size_t diskBytes = e.disk == kOnes16 ? 4 : 0;
          if (length < diskBytes) return fieldError = "the ZIP64 extra field is too short", false;
          // Taken from the end of the field, because the number of 8-byte values before it varies.
          if (diskBytes) e.disk = zipLe(p + length - 4, 4);
          e.zip64Length = length - diskBytes;
          // The order of the pointers is the order of the values in the field. The call records in
          // zip64Needed how many bytes the all-ones fields used, which may be less than
          // zip64Length.
          return resolveZip64(p, e.zip64Length, {&e.size, &e.compressedSize, &e.offset}, e.zip64Needed, fieldError);
        }
        return true;
      });
  at += kCentralSize + nameLength + extraLength + commentLength;
  if (!extraOk) return error = start + fieldError, false;
  // Checked only after the walk, since the ZIP64 field may stand anywhere among the extra fields.
  // With such a field, 4294967295 may be a real value and passes.
  for (const uint64_t value : {e.size, e.compressedSize, e.offset}) {
    if (value == kOnes32 && !e.zip64) return error = start + "a size or offset points to a missing ZIP64 field", false;
  }
  return true;
}

// Loads the whole directory into memory and parses as many headers as the end record declares. The
// sizes must have passed readEnd, which keeps both allocations within what the file can hold.
bool readDirectory(ArchiveFile& file, const Directory& dir, std::vector<ArchiveEntry>& entries, std::string& error) {
  std::vector<unsigned char> cd(static_cast<std::size_t>(dir.size));
  if (!file.readAt(dir.offset, cd.data(), cd.size())) return error = "cannot read the central directory", false;
  entries.resize(static_cast<std::size_t>(dir.count));
  std::size_t at = 0;
  for (auto& e : entries) {
    if (!readCentralHeader(cd, at, e, error)) return false;
  }
  // Bytes left over mean that the declared count is too low; accepting them would silently hide
  // entries.
  if (at != cd.size()) return error = "the central directory holds more than its " + std::to_string(dir.count) + " entries", false;
  return true;
}

}  // namespace

// Starts at the highest byte and shifts down to the first: the bytes 34 12 (hex) with width 2 give
// 0x1234. The caller must have made sure that `width` bytes, at most 8, can be read.
uint64_t zipLe(const unsigned char* p, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Puts each lower digit in first and the higher ones before it, so 0x1F goes "F", "1F". The loop
// body runs before the test, so zero gives "0x0".
std::string zipHex(uint64_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  do out.insert(out.begin(), digits[v & 0xF]);
  while (v >>= 4);
  return "0x" + out;
}

bool ArchiveFile::open(const std::string& path, std::string& error) {
  if (file_.open(path)) return true;
  error = "open " + path + ": " + plat::lastErrorMessage();
  return false;
}

// All or nothing: a read cut short by the end of the file is a failure too. It moves the file
// position, so a sequence of readOn calls must not be interrupted by it.
bool ArchiveFile::readAt(uint64_t offset, void* buffer, std::size_t size) {
  return seek(offset) && readOn(buffer, size) == static_cast<std::ptrdiff_t>(size);
}

// Repeats short reads until the buffer is full, so a count below `size` means the end of the file.
// An error gives -1 even when some bytes had already arrived.
std::ptrdiff_t ArchiveFile::readOn(void* buffer, std::size_t size) {
  auto p = static_cast<char*>(buffer);
  std::size_t got = 0;
  while (got < size) {
    const auto n = file_.read(p + got, size - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<std::ptrdiff_t>(got);
}

// The high byte of versionMadeBy names the system that wrote the entry, and only Unix and Mac
// hosts are taken to keep a mode in the upper 16 bits. A zero there counts as no mode at all.
std::optional<uint32_t> ArchiveEntry::unixMode() const {
  const int host = versionMadeBy >> 8;
  constexpr int kUnix = 3, kMac = 19;
  if ((host != kUnix && host != kMac) || (externalAttributes >> 16) == 0) return std::nullopt;
  return externalAttributes >> 16;
}

// Attributes of 0xA1FF0000 from a Unix host give mode 0120777; masked with 0170000 that is
// 0120000, a link. Without a mode the answer is false.
bool ArchiveEntry::isLink() const {
  constexpr uint32_t kTypeMask = 0170000, kLink = 0120000;
  const auto mode = unixMode();
  return mode && (*mode & kTypeMask) == kLink;
}

// Each field is a 2-byte id, a 2-byte size and that many bytes. `field` gets them in order and can
// end the walk by returning false, in which case it has to set `error` itself.
bool walkExtraFields(const unsigned char* p, std::size_t length, std::string& error,
                     const std::function<bool(uint16_t, const unsigned char*, std::size_t)>& field) {
  bool seen = false;
  for (std::size_t at = 0; at < length;) {
    if (length - at < 4) return error = "an extra field is cut short", false;
    const uint64_t id = zipLe(p + at, 2), size = zipLe(p + at + 2, 2);
    // The test above guarantees four bytes, so length - at - 4 cannot wrap.
    if (size > length - at - 4) return error = "extra field " + zipHex(id) + " runs past its header", false;
    if (id == kZip64Id) {
      // By the time of a second ZIP64 field the first has already replaced the all-ones values, so
      // the two could not be weighed against each other.
      if (seen) return error = "two ZIP64 extra fields", false;
      seen = true;
    }
    if (!field(static_cast<uint16_t>(id), p + at + 4, static_cast<std::size_t>(size))) return false;
    at += 4 + static_cast<std::size_t>(size);
  }
  return true;
}

// The extra field holds values only for the fields that are all ones, packed without gaps. With
// size and offset all ones and a compressed size of 120, size comes from byte 0, offset from byte
// 8, and `used` ends at 16.
bool resolveZip64(const unsigned char* p, std::size_t length, std::initializer_list<uint64_t*> fields,
                  std::size_t& used, std::string& error) {
  used = 0;
  for (uint64_t* field : fields) {
    if (*field != kOnes32) continue;
    // `used` never exceeds `length`, so the subtraction cannot wrap.
    if (length - used < 8) return error = "the ZIP64 extra field is too short", false;
    *field = zipLe(p + used, 8);
    used += 8;
  }
  return true;
}

namespace {

// Opens the archive at `path` and reads its end records into `dir` and `comment`.
bool openEnd(const std::string& path, ArchiveFile& file, Directory& dir, std::string& comment,
             std::string& error) {
  if (!file.open(path, error)) return false;
  const int64_t size = file.length();
  // The test must come before the cast, which would turn a negative length into a huge size.
  if (size < 0) return error = "cannot query the size of " + path, false;
  return readEnd(file, static_cast<uint64_t>(size), dir, comment, error);
}

}  // namespace

// The directory's offset is handed on because callers use it as the limit that no entry's header
// or data may cross.
Result<ArchiveDirectory> readArchiveDirectory(const std::string& path) {
  using Failure = Result<ArchiveDirectory>;
  ArchiveFile file;
  std::string error;
  Directory dir;
  ArchiveDirectory out;
  // The order is needed: readDirectory allocates by the numbers that openEnd has checked. The
  // first step to fail supplies the error.
  if (!openEnd(path, file, dir, out.comment, error) ||
      !readDirectory(file, dir, out.entries, error)) {
    return Failure::failure(error);
  }
  out.offset = dir.offset;
  out.size = dir.size;
  return {std::move(out), ""};
}

// Stops after the end records, so the comment can be had without loading the directory, and even
// when its headers are damaged.
Result<std::string> readArchiveComment(const std::string& path) {
  using Failure = Result<std::string>;
  ArchiveFile file;
  std::string error;
  Directory dir;
  std::string comment;
  if (!openEnd(path, file, dir, comment, error)) return Failure::failure(error);
  return {std::move(comment), ""};
}

// Finds the data through the local header, whose extra field may differ in length from the central
// one. An entry at 100 with a 5-byte name and 9 extra bytes has its data at 100 + 30 + 5 + 9 =
// 144. `dataStart` is to be used only when the result is true.
bool locateEntryData(ArchiveFile& file, const ArchiveEntry& e, uint64_t limit, uint64_t& dataStart,
                     std::string& error) {
  unsigned char h[kLocalSize];
  if (e.offset > limit || limit - e.offset < kLocalSize || !file.readAt(e.offset, h, kLocalSize) ||
      zipLe(h, 4) != kLocalSignature) {
    return error = "本地文件头缺失", false;
  }
  const std::size_t nameLength = zipLe(h + 26, 2), extraLength = zipLe(h + 28, 2);
  if (limit - e.offset - kLocalSize < nameLength + extraLength) return error = "本地文件头越过中央目录", false;
  std::string name(nameLength, '\0');
  if (!file.readAt(e.offset + kLocalSize, name.data(), nameLength)) return error = "无法读取本地文件头", false;
  // A different name or method means that the central header points to some other entry's header.
  if (name != e.rawName || zipLe(h + 8, 2) != e.method) return error = "本地文件头与中央目录不符", false;
  dataStart = e.offset + kLocalSize + nameLength + extraLength;
  // The check of the header's length above ensures that dataStart is not beyond `limit`, so the
  // subtraction holds.
  if (limit - dataStart < e.compressedSize) return error = "数据越过中央目录", false;
  return true;
}

// Reads up to the file offset `readLimit`, gives at most `sizeLimit` bytes to the sink and leaves
// size, CRC and consumed input in `measured`. It expects method 0 or 8, which readEntryContent
// ensures, and compares nothing with the declared size or CRC; that is the caller's part.
DataFault inflateEntryData(ArchiveFile& file, const ArchiveEntry& e, uint64_t dataStart, uint64_t readLimit,
                           uint64_t sizeLimit, const EntryDataHooks& hooks, EntryData& measured) {
  measured = {};
  // One seek is enough, as readOn goes on from where the last read ended. A hook must therefore
  // not move the position of `file`.
  if (!file.seek(dataStart)) return DataFault::Seek;
  // One pair per thread, kept for its next entries: small entries cost no allocation.
  thread_local std::vector<unsigned char> in(kReadSize), out(kReadSize);
  z_stream zs{};
  // Negative window bits select raw deflate data, which is what ZIP stores, without a zlib header.
  // From here on there is no return before inflateEnd, only breaks.
  if (e.method == 8 && inflateInit2(&zs, -15) != Z_OK) return DataFault::ZlibStart;
  DataFault fault = DataFault::None;
  // An empty stored entry is complete at once; in the loop its zero bytes to read would be
  // reported as RanOut.
  bool ended = e.method == 0 && e.compressedSize == 0;
  // Checks the limit before the sink sees a piece: with a limit of 100 and 90 bytes given, a piece
  // of 20 is TooLarge and none of it is passed on. measured.size thus never exceeds sizeLimit, and
  // the subtraction cannot wrap.
  const auto give = [&](const unsigned char* data, std::size_t n) {
    if (n > sizeLimit - measured.size) return fault = DataFault::TooLarge, false;
    measured.size += n;
    measured.crc = static_cast<uint32_t>(crc32_z(measured.crc, data, n));
    if (n == 0 || !hooks.sink || hooks.sink(reinterpret_cast<const char*>(data), n)) return true;
    return fault = DataFault::Stopped, false;
  };
  while (fault == DataFault::None && !ended) {
    // The inner min makes the remainder zero, not a wrapped huge number, once the position has
    // reached readLimit. With data at 144 and a limit of 444, the first read asks for 300 bytes.
    uint64_t want = std::min<uint64_t>(kReadSize, readLimit - std::min(readLimit, dataStart + measured.consumed));
    if (e.method == 0) want = std::min(want, e.compressedSize - measured.consumed);
    if (want == 0) {
      fault = DataFault::RanOut;
      break;
    }
    const std::ptrdiff_t got = file.readOn(in.data(), static_cast<std::size_t>(want));
    if (got <= 0) {
      // FileEnd means that the file itself is too short, whereas RanOut above means that the
      // entry's allowance is used up.
      fault = got < 0 ? DataFault::ReadError : DataFault::FileEnd;
      break;
    }
    uint64_t taken = static_cast<uint64_t>(got);
    const auto* read = reinterpret_cast<const char*>(in.data());
    if (e.method == 0) {
      // The result can be ignored here because a refusal also sets `fault`, which ends the outer
      // loop.
      give(in.data(), static_cast<std::size_t>(got));
      ended = measured.consumed + taken == e.compressedSize;
    } else {
      zs.next_in = in.data();
      zs.avail_in = static_cast<uInt>(got);
      while (fault == DataFault::None && zs.avail_in > 0 && !ended) {
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        const uInt before = zs.avail_in;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const std::size_t made = out.size() - zs.avail_out;
        if (!give(out.data(), made)) break;
        if (rc == Z_STREAM_END) ended = true;
        // With input and a whole output buffer inflate always moves on; standing still is damage too.
        else if ((rc != Z_OK && rc != Z_BUF_ERROR) || (made == 0 && zs.avail_in == before)) fault = DataFault::Damaged;
      }
      // Only what inflate took counts: the bytes after the stream's end belong to what follows.
      taken -= zs.avail_in;
    }
    // This hook gets the bytes as they lie in the archive, including those of a piece in which a
    // fault was found.
    if (hooks.compressed) hooks.compressed(read, static_cast<std::size_t>(taken));
    measured.consumed += taken;
    // Not asked after a fault, so that Stopped cannot replace the real cause.
    if (fault == DataFault::None && hooks.step && !hooks.step(taken)) fault = DataFault::Stopped;
  }
  if (e.method == 8) inflateEnd(&zs);
  return fault;
}

// Refuses what cannot be read before touching the data, then compares the measured size and CRC
// with the declared ones. The sink receives content before these final checks, so what it was
// given counts only if the result is true.
bool readEntryContent(ArchiveFile& file, const ArchiveEntry& e, uint64_t dataStart, uint64_t limit,
                      const std::function<bool(const char*, std::size_t)>& sink, std::string& error,
                      const std::function<void(const char*, std::size_t)>& compressed) {
  if (e.encrypted()) return error = "已加密", false;
  if (e.method != 0 && e.method != 8) return error = "不支持的压缩方法 " + std::to_string(e.method), false;
  if (e.method == 0 && e.compressedSize != e.size) return error = "存储的条目两个大小不一致", false;
  // Also keeps dataStart + e.compressedSize, passed on below, from wrapping.
  if (dataStart > limit || limit - dataStart < e.compressedSize) return error = "数据越过中央目录", false;
  EntryData measured;
  switch (inflateEntryData(file, e, dataStart, dataStart + e.compressedSize, e.size, {sink, nullptr, compressed}, measured)) {
    case DataFault::None: break;
    // Leaves `error` as it was, so a caller can tell a stop from damage. In checkArchive an
    // abandoned entry is for this reason not listed as damaged.
    case DataFault::Stopped: return false;
    case DataFault::Seek: return error = "无法定位数据", false;
    case DataFault::ZlibStart: return error = "zlib 无法解压", false;
    case DataFault::ReadError: return error = "读取错误", false;
    case DataFault::FileEnd: return error = "数据不完整", false;
    case DataFault::RanOut: return error = "压缩数据不完整", false;
    case DataFault::Damaged: return error = "压缩数据已损坏", false;
    case DataFault::TooLarge: return error = "解压后超过声明的大小", false;
  }
  // Only too few bytes can arrive here, since more than declared has already ended as TooLarge.
  if (measured.size != e.size) return error = "解压后只有 " + std::to_string(measured.size) + " 字节，声明为 " + std::to_string(e.size), false;
  if (measured.crc != e.crc) return error = "CRC 校验不符", false;
  return true;
}

// Goes through the entries by offset and remembers the farthest end so far and whose it is. With A
// at 0-100, B at 50-60 and C at 90-120, B and C are both flagged along with A; comparing C only
// with its neighbour B would miss it. The flags follow the order of `entries`, not the sorted one.
std::vector<bool> overlappingEntries(const std::vector<ArchiveEntry>& entries) {
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return entries[a].offset < entries[b].offset; });
  // The least an entry takes: its local header with the central header's name, and its data.
  const auto end = [&](const ArchiveEntry& e) {
    uint64_t at = e.offset;
    for (const uint64_t more : {uint64_t{kLocalSize + e.rawName.size()}, e.compressedSize}) {
      // Stops at the highest value in place of wrapping, so an entry with an enormous declared
      // size still reaches over those that come after it.
      at = more > UINT64_MAX - at ? UINT64_MAX : at + more;
    }
    return at;
  };
  std::vector<bool> flags(entries.size());
  uint64_t reach = 0;
  std::size_t owner = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const ArchiveEntry& e = entries[order[k]];
    // An entry that starts exactly at `reach` only touches the one before and is not flagged.
    if (k > 0 && e.offset < reach) flags[order[k]] = flags[owner] = true;
    if (k == 0 || end(e) > reach) reach = end(e), owner = order[k];
  }
  return flags;
}

// Both kinds of slash end the top element: "docs/a.txt" and "docs\a.txt" give "docs". A name
// without a slash is its own top, and one that starts with a slash gives an empty string.
std::string topName(const std::string& name) {
  const auto cut = name.find_first_of("/\\");
  return cut == std::string::npos ? name : name.substr(0, cut);
}
