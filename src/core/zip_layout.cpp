// The archive's records byte for byte, little-endian as the format has them.
#include "core/zip_layout.h"

#include <limits>
#include <string_view>
#include <utility>

namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr uint32_t kDescriptorSignature = 0x08074B50;
constexpr uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr uint32_t kZip64EndSignature = 0x06064B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint32_t kEndSignature = 0x06054B50;

constexpr uint16_t kVersionPlain = 20;  // host byte 0: MS-DOS
constexpr uint16_t kHostUnix = 3 << 8;
constexpr uint32_t kUnixFile = 0100000, kUnixFolder = 0040000;
constexpr uint32_t kDosFolder = 0x10;
constexpr uint16_t kVersionZip64 = 45;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kZip64ExtraDataSize = 24;
constexpr uint16_t kTimestampExtraId = 0x5455;
constexpr uint16_t kTimestampExtraDataSize = 5;  // flags, then the modification time
constexpr uint8_t kTimestampHasModified = 1;
constexpr uint64_t kZip64EndRecordRest = 44;  // record size minus its first 12 bytes
constexpr uint32_t kMax32 = 0xFFFFFFFF;

// The format reserves the all-ones value as "see the ZIP64 field".
bool needsZip64(uint64_t value) { return value >= kMax32; }

// The extended timestamp holds a signed 32-bit time; a time outside it is left out
// rather than written wrong (the DOS fields still carry the entry's time).
bool carriesTimestamp(const ZipEntryInfo& e) {
  return e.modified && *e.modified >= std::numeric_limits<int32_t>::min() &&
         *e.modified <= std::numeric_limits<int32_t>::max();
}

class Bytes {
 public:
  Bytes& u8(uint8_t v) { return put(v, 1); }
  Bytes& u16(uint16_t v) { return put(v, 2); }
  Bytes& u32(uint32_t v) { return put(v, 4); }
  Bytes& u64(uint64_t v) { return put(v, 8); }
  Bytes& text(std::string_view s) {
    bytes_.append(s);
    return *this;
  }
  std::string take() { return std::move(bytes_); }

 private:
  Bytes& put(uint64_t v, int count) {
    for (int i = 0; i < count; ++i) bytes_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  std::string bytes_;
};

void timestampField(Bytes& b, const ZipEntryInfo& e) {
  b.u16(kTimestampExtraId).u16(kTimestampExtraDataSize).u8(kTimestampHasModified);
  b.u32(static_cast<uint32_t>(static_cast<int32_t>(*e.modified)));
}

}  // namespace

uint16_t zipMadeBy(const ZipEntryInfo& e) {
  return e.unixPermissions ? kHostUnix | kVersionPlain : kVersionPlain;
}

// The type bits come from the entry, never from the source: a FIFO or device is stored as a
// plain file, so that no extractor makes one.
uint32_t zipExternalAttributes(const ZipEntryInfo& e) {
  if (!e.unixPermissions) return 0;
  const bool folder = !e.name.empty() && e.name.back() == '/';
  return ((folder ? kUnixFolder : kUnixFile) | *e.unixPermissions) << 16 | (folder ? kDosFolder : 0);
}

std::string zipLocalHeader(const ZipEntryInfo& e) {
  const bool timestamp = carriesTimestamp(e);
  Bytes b;
  b.u32(kLocalHeaderSignature).u16(kVersionPlain).u16(e.flags).u16(e.method);
  b.u16(e.dosTime.time).u16(e.dosTime.date);
  b.u32(0).u32(0).u32(0);  // CRC-32, compressed and uncompressed size
  b.u16(static_cast<uint16_t>(e.name.size()));
  b.u16(timestamp ? 4 + kTimestampExtraDataSize : 0);
  b.text(e.name);
  if (timestamp) timestampField(b, e);
  return b.take();
}

std::string zipDataDescriptor(const ZipEntryInfo& e) {
  Bytes b;
  b.u32(kDescriptorSignature).u32(e.crc);
  if (needsZip64(e.compressedSize) || needsZip64(e.size)) b.u64(e.compressedSize).u64(e.size);
  else b.u32(static_cast<uint32_t>(e.compressedSize)).u32(static_cast<uint32_t>(e.size));
  return b.take();
}

std::string zipCentralHeader(const ZipEntryInfo& e) {
  const bool zip64 = needsZip64(e.size) || needsZip64(e.compressedSize) || needsZip64(e.offset);
  const bool timestamp = carriesTimestamp(e);
  const uint16_t extraLength = static_cast<uint16_t>((zip64 ? 4 + kZip64ExtraDataSize : 0) +
                                                     (timestamp ? 4 + kTimestampExtraDataSize : 0));
  Bytes b;
  b.u32(kCentralHeaderSignature);
  b.u16(zipMadeBy(e));
  b.u16(zip64 ? kVersionZip64 : kVersionPlain);
  b.u16(e.flags).u16(e.method).u16(e.dosTime.time).u16(e.dosTime.date).u32(e.crc);
  // The ZIP64 field holds all three values, so all three 32-bit fields point to it.
  b.u32(zip64 ? kMax32 : static_cast<uint32_t>(e.compressedSize));
  b.u32(zip64 ? kMax32 : static_cast<uint32_t>(e.size));
  b.u16(static_cast<uint16_t>(e.name.size())).u16(extraLength);
  b.u16(0);  // comment length
  b.u16(0);  // disk number start
  b.u16(0);  // internal attributes
  b.u32(zipExternalAttributes(e));
  b.u32(zip64 ? kMax32 : static_cast<uint32_t>(e.offset));
  b.text(e.name);
  if (zip64) b.u16(kZip64ExtraId).u16(kZip64ExtraDataSize).u64(e.size).u64(e.compressedSize).u64(e.offset);
  if (timestamp) timestampField(b, e);
  return b.take();
}

std::string zipEndRecords(uint64_t count, uint64_t directoryOffset, uint64_t directorySize,
                          std::string_view comment) {
  const bool manyEntries = count >= kZipMax16;
  Bytes b;
  if (manyEntries || needsZip64(directorySize) || needsZip64(directoryOffset)) {
    b.u32(kZip64EndSignature).u64(kZip64EndRecordRest);
    b.u16(kVersionZip64).u16(kVersionZip64);  // made by, needed
    b.u32(0).u32(0);                          // this disk, disk with the central directory
    b.u64(count).u64(count);                  // entries on this disk, in total
    b.u64(directorySize).u64(directoryOffset);
    b.u32(kZip64LocatorSignature);
    b.u32(0);                                 // disk with the ZIP64 end record
    b.u64(directoryOffset + directorySize);   // the record follows the directory
    b.u32(1);                                 // disks in total
  }
  b.u32(kEndSignature);
  b.u16(0).u16(0);  // this disk, disk with the central directory
  b.u16(manyEntries ? kZipMax16 : static_cast<uint16_t>(count));
  b.u16(manyEntries ? kZipMax16 : static_cast<uint16_t>(count));
  b.u32(needsZip64(directorySize) ? kMax32 : static_cast<uint32_t>(directorySize));
  b.u32(needsZip64(directoryOffset) ? kMax32 : static_cast<uint32_t>(directoryOffset));
  b.u16(static_cast<uint16_t>(comment.size())).text(comment);
  return b.take();
}
