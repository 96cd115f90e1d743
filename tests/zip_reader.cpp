// A strict reader of whole ZIP archives for the tests.
#include "zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace {

// Assembles the value from the highest address down, because ZIP stores numbers with the low byte
// first: 50 4B 03 04 gives 0x04034B50. A read that would pass the end of the archive throws, which
// is how a truncated archive shows up.
uint64_t le(std::string_view b, uint64_t at, int width) {
  if (at + width > b.size()) throw std::runtime_error("read past the end at " + std::to_string(at));
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

void expectSignature(std::string_view b, uint64_t at, uint32_t signature, const char* what) {
  if (le(b, at, 4) != signature) throw std::runtime_error(std::string("no ") + what + " at " + std::to_string(at));
}

// Inflates raw Deflate data at `at`; returns the compressed length it consumed.
uint64_t inflateAt(std::string_view b, uint64_t at, Entry& entry, bool keepContent) {
  z_stream zs{};
  // Negative window bits select raw Deflate, without the zlib header and checksum, as ZIP entries
  // store it; 15 allows the full 32 KiB window.
  if (inflateInit2(&zs, -15) != Z_OK) throw std::runtime_error("inflateInit2");
  std::vector<unsigned char> out(1 << 16);
  uLong crc = 0;
  int rc = Z_OK;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(b.data() + at));
  // zlib counts input in 32 bits, so at most 1 GiB is offered, and only once: the loop below never
  // refills it.
  zs.avail_in = static_cast<uInt>(std::min<uint64_t>(b.size() - at, uint64_t{1} << 30));
  // If the input runs out before the stream's end, inflate makes no progress and returns
  // Z_BUF_ERROR, which throws below, so truncated data cannot loop forever.
  while (rc != Z_STREAM_END) {
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      // A z_stream has no destructor, so its state has to be released before the throw as well.
      inflateEnd(&zs);
      throw std::runtime_error("bad Deflate data at " + std::to_string(at));
    }
    const std::size_t made = out.size() - zs.avail_out;
    crc = crc32_z(crc, out.data(), made);
    if (keepContent) entry.content.append(reinterpret_cast<char*>(out.data()), made);
  }
  // Taken from the stream itself rather than from a header, so the caller finds the next record
  // even where the local header leaves the size at zero.
  const uint64_t consumed = zs.total_in;
  entry.inflatedSize = zs.total_out;
  entry.inflatedCrc = crc;
  inflateEnd(&zs);
  return consumed;
}

constexpr uint64_t kZip64Id = 0x0001;
constexpr uint64_t kTimestampId = 0x5455;

// The extended timestamp with its modification time alone: flags 1, a signed 32-bit time.
int64_t readTimestamp(std::string_view b, uint64_t field, uint64_t length) {
  // Five bytes are the flags byte and one four-byte time; a field with further times would be
  // longer.
  if (length != 5 || le(b, field, 1) != 1) throw std::runtime_error("timestamp field of unexpected form");
  // The cast through int32_t keeps the sign: 0xFFFFFFFF becomes -1, one second before 1970.
  return static_cast<int32_t>(le(b, field + 1, 4));
}

// A local header's extra fields: nothing but one extended timestamp.
std::optional<int64_t> readLocalExtra(std::string_view b, uint64_t at, uint64_t length) {
  if (length == 0) return std::nullopt;
  const uint64_t id = le(b, at, 2), size = le(b, at + 2, 2);
  if (id != kTimestampId) throw std::runtime_error("unexpected local extra field " + std::to_string(id));
  // The single field has to fill the whole area: with a five-byte timestamp, `length` must be 4 +
  // 5 = 9.
  if (4 + size != length) throw std::runtime_error("local extra fields of unexpected length");
  return readTimestamp(b, at + 4, size);
}

// Reads one header and moves `at` to the next, so the caller walks the directory by calling this
// repeatedly. `at` changes only once the whole header has been accepted.
CentralHeader readCentral(std::string_view b, uint64_t& at) {
  expectSignature(b, at, 0x02014B50, "central header");
  CentralHeader c{};
  c.madeBy = le(b, at + 4, 2);
  c.version = le(b, at + 6, 2);
  c.flags = le(b, at + 8, 2);
  c.method = le(b, at + 10, 2);
  c.time = le(b, at + 12, 2);
  c.date = le(b, at + 14, 2);
  c.crc = le(b, at + 16, 4);
  c.compressedSize32 = le(b, at + 20, 4);
  c.size32 = le(b, at + 24, 4);
  const uint64_t nameLength = le(b, at + 28, 2);
  c.extraLength = le(b, at + 30, 2);
  c.commentLength = le(b, at + 32, 2);
  c.diskStart = le(b, at + 34, 2);
  c.internalAttributes = le(b, at + 36, 2);
  c.externalAttributes = le(b, at + 38, 4);
  c.offset32 = le(b, at + 42, 4);
  c.name = std::string(b.substr(at + 46, nameLength));
  c.extra = std::string(b.substr(at + 46 + nameLength, c.extraLength));
  // The 32-bit values stand unless the ZIP64 field below replaces them.
  c.size = c.size32;
  c.compressedSize = c.compressedSize32;
  c.offset = c.offset32;
  uint64_t extra = at + 46 + nameLength;
  const uint64_t extraEnd = extra + c.extraLength;
  while (extra < extraEnd) {
    const uint64_t id = le(b, extra, 2), length = le(b, extra + 2, 2);
    // A second timestamp fails this condition and falls through to the id check, which rejects it.
    if (id == kTimestampId && !c.modified) {
      c.modified = readTimestamp(b, extra + 4, length);
      extra += 4 + length;
      continue;
    }
    if (id != kZip64Id) throw std::runtime_error("unexpected extra field " + std::to_string(id));
    if (c.zip64 || c.modified) throw std::runtime_error("ZIP64 field not first or twice");
    c.zip64 = true;
    uint64_t field = extra + 4;
    // The APPNOTE's order: only the fields whose 32-bit value is all ones.
    if (c.size32 == kMax32) c.size = le(b, field, 8), field += 8;
    if (c.compressedSize32 == kMax32) c.compressedSize = le(b, field, 8), field += 8;
    if (c.offset32 == kMax32) c.offset = le(b, field, 8), field += 8;
    // The length must match exactly the values taken: with only the offset at all ones it is 8,
    // with both sizes as well it is 24.
    if (field != extra + 4 + length) throw std::runtime_error("ZIP64 field of unexpected length");
    extra += 4 + length;
  }
  if (extra != extraEnd) throw std::runtime_error("extra fields overrun their length");
  at = extraEnd + c.commentLength;
  return c;
}

}  // namespace

// Works backwards and then forwards: the end record leads to the directory, the directory yields
// the entries, and a walk from the first byte checks that they fill the space before it. Stored
// offsets are absolute, positions in `b` are not, hence the additions and subtractions of `base`.
Archive readArchive(std::string_view b, uint64_t base, bool keepContent) {
  Archive a{};
  if (b.size() < 22) throw std::runtime_error("shorter than an end record");
  // 22 bytes is an end record without a comment, so an archive with a trailing comment is rejected
  // by the signature check.
  const uint64_t endAt = b.size() - 22;
  expectSignature(b, endAt, 0x06054B50, "end record");
  a.end = {le(b, endAt + 4, 2),  le(b, endAt + 6, 2),  le(b, endAt + 8, 2), le(b, endAt + 10, 2),
           le(b, endAt + 12, 4), le(b, endAt + 16, 4), le(b, endAt + 20, 2)};
  uint64_t count = a.end.totalEntries, directorySize = a.end.directorySize,
           directoryOffset = a.end.directoryOffset;
  uint64_t directoryEnd = endAt;
  // The ZIP64 locator is 20 bytes long and sits directly before the end record; the first
  // condition keeps the subtraction from wrapping in a tiny archive.
  if (endAt >= 20 && le(b, endAt - 20, 4) == 0x07064B50) {
    const uint64_t locator = endAt - 20;
    const uint64_t recordOffset = le(b, locator + 8, 8);
    const uint64_t record = recordOffset - base;
    if (record + 56 != locator) throw std::runtime_error("ZIP64 end record not right before its locator");
    expectSignature(b, record, 0x06064B50, "ZIP64 end record");
    a.zip64 = Zip64End{le(b, record + 4, 8),  le(b, record + 12, 2), le(b, record + 14, 2),
                       le(b, record + 16, 4), le(b, record + 20, 4), le(b, record + 24, 8),
                       le(b, record + 32, 8), le(b, record + 40, 8), le(b, record + 48, 8),
                       le(b, locator + 4, 4), recordOffset,          le(b, locator + 16, 4)};
    // Once a ZIP64 record exists, its values replace all three from the end record, whether or not
    // those were at their maximum.
    count = a.zip64->totalEntries;
    directorySize = a.zip64->directorySize;
    directoryOffset = a.zip64->directoryOffset;
    directoryEnd = record;
  }
  uint64_t at = directoryOffset - base;
  if (at + directorySize != directoryEnd) throw std::runtime_error("central directory size or offset wrong");
  for (uint64_t i = 0; i < count; ++i) a.entries.push_back(Entry{{}, {}, readCentral(b, at), 0, {}, 0, 0, {}});
  if (at != directoryEnd) throw std::runtime_error("central directory holds more than its entries");

  at = 0;
  for (Entry& e : a.entries) {
    e.offset = base + at;
    // `at` is where the previous entry ended, so a gap or an overlap between entries fails here,
    // as does a directory in another order than the data.
    if (e.central.offset != e.offset) throw std::runtime_error("local header not where the directory says");
    expectSignature(b, at, 0x04034B50, "local header");
    LocalHeader& l = e.local;
    l = {le(b, at + 4, 2),  le(b, at + 6, 2),  le(b, at + 8, 2),  le(b, at + 10, 2), le(b, at + 12, 2),
         le(b, at + 14, 4), le(b, at + 18, 4), le(b, at + 22, 4), le(b, at + 28, 2), {}, {}};
    const uint64_t nameLength = le(b, at + 26, 2);
    l.name = std::string(b.substr(at + 30, nameLength));
    l.modified = readLocalExtra(b, at + 30 + nameLength, l.extraLength);
    // Two absent timestamps compare equal; one present on one side only does not.
    if (l.modified != e.central.modified) throw std::runtime_error("local and central timestamps differ");
    at += 30 + nameLength + l.extraLength;
    // For other methods no data is skipped, so such an entry passes only if it has none; otherwise
    // the next signature or the final position does not match.
    if (l.method == 8) {
      const uint64_t consumed = inflateAt(b, at, e, keepContent);
      if (keepContent) e.rawData = std::string(b.substr(at, consumed));
      at += consumed;
    }
    if (l.flags & 8) {
      expectSignature(b, at, 0x08074B50, "data descriptor");
      const uint64_t consumed = e.central.compressedSize;
      Descriptor& d = e.descriptor;
      d.present = true;
      // The descriptor does not state its own width, so it is derived from the sizes: 16 bytes in
      // all when both are below 0xFFFFFFFF, else 24.
      d.wide = consumed >= kMax32 || e.inflatedSize >= kMax32;
      const int width = d.wide ? 8 : 4;
      d.crc = le(b, at + 4, 4);
      d.compressedSize = le(b, at + 8, width);
      d.size = le(b, at + 8 + width, width);
      at += 8 + 2 * width;
    }
  }
  if (base + at != directoryOffset) throw std::runtime_error("gap before the central directory");
  return a;
}
