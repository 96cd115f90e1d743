#include "core/zip_writer.h"

#include <zlib.h>

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr uint32_t kDescriptorSignature = 0x08074B50;
constexpr uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr uint32_t kZip64EndSignature = 0x06064B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint32_t kEndSignature = 0x06054B50;

constexpr uint16_t kVersionPlain = 20;  // host byte 0: MS-DOS
constexpr uint16_t kVersionZip64 = 45;
constexpr uint16_t kFlagDescriptor = 1u << 3;
constexpr uint16_t kFlagUtf8 = 1u << 11;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kZip64ExtraDataSize = 24;
constexpr uint64_t kZip64EndRecordRest = 44;  // record size minus its first 12 bytes

constexpr uint32_t kMax32 = 0xFFFFFFFF;
constexpr uint16_t kMax16 = 0xFFFF;
constexpr int kDeflateLevel = 5;
constexpr int kRawDeflateWindowBits = -15;
constexpr int kMemLevel = 8;
// zlib counts input in 32-bit units; larger caller buffers go in slices.
constexpr std::size_t kMaxSlice = std::size_t{1} << 30;

// The format reserves the all-ones value as "see the ZIP64 field".
bool needsZip64(uint64_t value) { return value >= kMax32; }

// Little-endian fields of one header, collected before they are emitted.
class HeaderBytes {
 public:
  void clear() { bytes_.clear(); }
  void u16(uint16_t v) { put(v, 2); }
  void u32(uint32_t v) { put(v, 4); }
  void u64(uint64_t v) { put(v, 8); }
  void text(std::string_view s) { bytes_.append(s); }
  const std::string& bytes() const { return bytes_; }

 private:
  void put(uint64_t v, int count) {
    for (int i = 0; i < count; ++i) bytes_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  std::string bytes_;
};

}  // namespace

bool zipNameNeedsUtf8Flag(std::string_view name) {
  const bool outsidePlainAscii = std::any_of(name.begin(), name.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b > 0x7D || b == '\\';
  });
  return outsidePlainAscii && simdjson::validate_utf8(name.data(), name.size());
}

struct ZipWriter::Impl {
  struct Entry {
    std::string name;
    uint64_t offset = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint32_t crc = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
  };

  Impl(ZipSink& s, uint64_t start) : sink(s), startOffset(start) {}
  ~Impl() {
    if (deflateReady) deflateEnd(&zs);
  }

  ZipSink& sink;
  const uint64_t startOffset;
  uint64_t produced = 0;
  std::array<unsigned char, kBlockSize> block{};
  std::size_t used = 0;
  std::vector<Entry> entries;
  HeaderBytes header;
  z_stream zs{};
  bool deflateReady = false;
  bool fileOpen = false;
  bool broken = false;
  bool finished = false;
  bool finishResult = false;

  bool fail() {
    broken = true;
    return false;
  }
  bool usable() const { return !broken && !finished; }
  uint64_t position() const { return startOffset + produced; }

  bool flushBlock() {
    if (used == 0) return true;
    if (!sink.write(block.data(), used)) return fail();
    used = 0;
    return true;
  }

  bool emit(const void* data, std::size_t size) {
    auto p = static_cast<const unsigned char*>(data);
    while (size > 0) {
      const std::size_t n = std::min(size, kBlockSize - used);
      std::memcpy(block.data() + used, p, n);
      used += n;
      produced += n;
      p += n;
      size -= n;
      if (used == kBlockSize && !flushBlock()) return false;
    }
    return true;
  }

  bool emitHeader() { return emit(header.bytes().data(), header.bytes().size()); }

  // Deflate writes straight into the block buffer, so compressed bytes are never copied.
  bool pump(int flush) {
    Entry& entry = entries.back();
    for (;;) {
      zs.next_out = block.data() + used;
      zs.avail_out = static_cast<uInt>(kBlockSize - used);
      const int rc = deflate(&zs, flush);
      const std::size_t made = (kBlockSize - used) - zs.avail_out;
      used += made;
      produced += made;
      entry.compressedSize += made;
      if (rc == Z_STREAM_ERROR || (rc == Z_BUF_ERROR && made == 0)) return fail();
      if (used == kBlockSize && !flushBlock()) return false;
      if (flush == Z_FINISH ? rc == Z_STREAM_END : zs.avail_in == 0) return true;
    }
  }

  bool closeFile() {
    if (!fileOpen) return true;
    fileOpen = false;
    if (!pump(Z_FINISH)) return false;
    const Entry& entry = entries.back();
    header.clear();
    header.u32(kDescriptorSignature);
    header.u32(entry.crc);
    if (needsZip64(entry.compressedSize) || needsZip64(entry.size)) {
      header.u64(entry.compressedSize);
      header.u64(entry.size);
    } else {
      header.u32(static_cast<uint32_t>(entry.compressedSize));
      header.u32(static_cast<uint32_t>(entry.size));
    }
    return emitHeader();
  }

  bool prepareDeflate() {
    if (deflateReady) return deflateReset(&zs) == Z_OK || fail();
    if (deflateInit2(&zs, kDeflateLevel, Z_DEFLATED, kRawDeflateWindowBits, kMemLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK)
      return fail();
    deflateReady = true;
    return true;
  }

  // Sizes and CRC in the local header stay 0: a file's values follow in its
  // data descriptor, and a folder has none.
  bool startEntry(std::string name, uint16_t method, uint16_t flags) {
    if (zipNameNeedsUtf8Flag(name)) flags |= kFlagUtf8;
    header.clear();
    header.u32(kLocalHeaderSignature);
    header.u16(kVersionPlain);
    header.u16(flags);
    header.u16(method);
    header.u16(0);  // time
    header.u16(0);  // date
    header.u32(0);  // CRC-32
    header.u32(0);  // compressed size
    header.u32(0);  // uncompressed size
    header.u16(static_cast<uint16_t>(name.size()));
    header.u16(0);  // extra field length
    header.text(name);
    entries.push_back(Entry{std::move(name), position(), 0, 0, 0, flags, method});
    return emitHeader();
  }

  void centralHeader(const Entry& e) {
    const bool zip64 = needsZip64(e.size) || needsZip64(e.compressedSize) || needsZip64(e.offset);
    header.clear();
    header.u32(kCentralHeaderSignature);
    header.u16(kVersionPlain);  // made by
    header.u16(zip64 ? kVersionZip64 : kVersionPlain);
    header.u16(e.flags);
    header.u16(e.method);
    header.u16(0);  // time
    header.u16(0);  // date
    header.u32(e.crc);
    // The ZIP64 field holds all three values, so all three 32-bit fields point to it.
    header.u32(zip64 ? kMax32 : static_cast<uint32_t>(e.compressedSize));
    header.u32(zip64 ? kMax32 : static_cast<uint32_t>(e.size));
    header.u16(static_cast<uint16_t>(e.name.size()));
    header.u16(zip64 ? 4 + kZip64ExtraDataSize : 0);
    header.u16(0);  // comment length
    header.u16(0);  // disk number start
    header.u16(0);  // internal attributes
    header.u32(0);  // external attributes
    header.u32(zip64 ? kMax32 : static_cast<uint32_t>(e.offset));
    header.text(e.name);
    if (zip64) {
      header.u16(kZip64ExtraId);
      header.u16(kZip64ExtraDataSize);
      header.u64(e.size);
      header.u64(e.compressedSize);
      header.u64(e.offset);
    }
  }

  void zip64EndRecords(uint64_t count, uint64_t cdSize, uint64_t cdOffset) {
    const uint64_t recordOffset = position();
    header.clear();
    header.u32(kZip64EndSignature);
    header.u64(kZip64EndRecordRest);
    header.u16(kVersionZip64);  // made by
    header.u16(kVersionZip64);  // needed
    header.u32(0);              // this disk
    header.u32(0);              // disk with the central directory
    header.u64(count);          // entries on this disk
    header.u64(count);          // entries in total
    header.u64(cdSize);
    header.u64(cdOffset);
    header.u32(kZip64LocatorSignature);
    header.u32(0);  // disk with the ZIP64 end record
    header.u64(recordOffset);
    header.u32(1);  // disks in total
  }

  bool writeDirectoryAndEnd() {
    const uint64_t cdOffset = position();
    for (const Entry& e : entries) {
      centralHeader(e);
      if (!emitHeader()) return false;
    }
    const uint64_t cdSize = position() - cdOffset;
    const uint64_t count = entries.size();
    const bool manyEntries = count >= kMax16;
    if (manyEntries || needsZip64(cdSize) || needsZip64(cdOffset)) {
      zip64EndRecords(count, cdSize, cdOffset);
      if (!emitHeader()) return false;
    }
    header.clear();
    header.u32(kEndSignature);
    header.u16(0);  // this disk
    header.u16(0);  // disk with the central directory
    header.u16(manyEntries ? kMax16 : static_cast<uint16_t>(count));
    header.u16(manyEntries ? kMax16 : static_cast<uint16_t>(count));
    header.u32(needsZip64(cdSize) ? kMax32 : static_cast<uint32_t>(cdSize));
    header.u32(needsZip64(cdOffset) ? kMax32 : static_cast<uint32_t>(cdOffset));
    header.u16(0);  // comment length
    return emitHeader() && flushBlock();
  }
};

ZipWriter::ZipWriter(ZipSink& sink, uint64_t startOffset) : impl_(new Impl(sink, startOffset)) {}

ZipWriter::~ZipWriter() { delete impl_; }

bool ZipWriter::beginFile(std::string_view name) {
  Impl& w = *impl_;
  if (!w.usable() || !w.closeFile()) return false;
  if (name.empty() || name.back() == '/' || name.size() > kMax16) return false;
  if (!w.prepareDeflate()) return false;
  if (!w.startEntry(std::string(name), kMethodDeflate, kFlagDescriptor)) return false;
  w.fileOpen = true;
  return true;
}

bool ZipWriter::write(const void* data, std::size_t size) {
  Impl& w = *impl_;
  if (!w.usable() || !w.fileOpen) return false;
  auto p = static_cast<const unsigned char*>(data);
  Impl::Entry& entry = w.entries.back();
  while (size > 0) {
    const std::size_t n = std::min(size, kMaxSlice);
    entry.crc = static_cast<uint32_t>(crc32_z(entry.crc, p, n));
    entry.size += n;
    w.zs.next_in = const_cast<Bytef*>(p);
    w.zs.avail_in = static_cast<uInt>(n);
    if (!w.pump(Z_NO_FLUSH)) return false;
    p += n;
    size -= n;
  }
  return true;
}

bool ZipWriter::addFolder(std::string_view name) {
  Impl& w = *impl_;
  if (!w.usable() || !w.closeFile()) return false;
  std::string folder(name);
  if (folder.empty()) return false;
  if (folder.back() != '/') folder.push_back('/');
  if (folder.size() > kMax16) return false;
  return w.startEntry(std::move(folder), kMethodStored, 0);
}

bool ZipWriter::finish() {
  Impl& w = *impl_;
  if (w.finished) return w.finishResult;
  w.finishResult = !w.broken && w.closeFile() && w.writeDirectoryAndEnd();
  w.finished = true;
  return w.finishResult;
}

bool ZipWriter::failed() const { return impl_->broken; }

uint64_t ZipWriter::bytesWritten() const { return impl_->produced; }
