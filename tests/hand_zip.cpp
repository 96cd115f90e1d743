// Small ZIP archives laid out by hand.
#include "hand_zip.h"

#include <zlib.h>

namespace {

// Lays out a ZIP archive in memory, field by field, so that a test can make a header contradict
// its data. handArchive walks the parts once, growing a buffer of local headers with data and one
// of central headers, then joins them with an end record. Multi-byte numbers are written low byte
// first and cut to the field's width without a check.
struct Bytes {
  std::string s;
  Bytes& u16(uint64_t v) { return put(v, 2); }
  Bytes& u32(uint64_t v) { return put(v, 4); }
  Bytes& text(const std::string& t) {
    s += t;
    return *this;
  }
  Bytes& put(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
  }
};

std::string deflated(const std::string& content) {
  z_stream zs{};
  // Window bits of -15 give raw Deflate, without the zlib header and checksum that a ZIP entry
  // must not have.
  deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound leaves room for the single Z_FINISH call below to write the whole stream.
  std::string out(deflateBound(&zs, content.size()) + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  zs.avail_in = static_cast<uInt>(content.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace

ZipPart unixPart(std::string name, std::string content, uint32_t mode) {
  ZipPart p;
  p.name = std::move(name);
  p.content = std::move(content);
  p.madeBy = 3 << 8 | 20;
  // Unix keeps the mode in the high 16 bits: 0120777 becomes 0xA1FF0000.
  p.external = mode << 16;
  return p;
}

std::string zipExtra(uint16_t id, const std::string& data) { return Bytes().u16(id).u16(data.size()).text(data).s; }

std::string handArchive(const std::vector<ZipPart>& parts, const std::string& comment) {
  Bytes local, central;
  std::vector<uint64_t> offsets;
  for (const ZipPart& p : parts) {
    const std::string data = p.data ? *p.data : p.method == 8 ? deflated(p.content) : p.content;
    const uint32_t crc = p.crc ? *p.crc : static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(p.content.data()), static_cast<uInt>(p.content.size())));
    const uint64_t size = p.size ? *p.size : p.content.size();
    const uint64_t offset = p.sameDataAs ? offsets[*p.sameDataAs] : local.s.size();
    // Parts that share data are recorded too, so an index into offsets stays the part's index.
    offsets.push_back(offset);
    if (!p.sameDataAs) {
      local.u32(0x04034B50).u16(20).u16(p.flags).u16(p.method).u16(p.dosTime).u16(p.dosDate).u32(crc);
      local.u32(data.size()).u32(size).u16(p.name.size()).u16(p.extra.size()).text(p.name).text(p.extra).text(data);
    }
    // A declared size beyond 32 bits stands in a ZIP64 field of the central header.
    const bool wide = size >= 0xFFFFFFFF;
    const std::string extra = p.extra + (wide ? zipExtra(1, Bytes().put(size, 8).s) : "");
    central.u32(0x02014B50).u16(p.madeBy).u16(wide ? 45 : 20).u16(p.flags).u16(p.method).u16(p.dosTime).u16(p.dosDate).u32(crc);
    central.u32(data.size()).u32(wide ? 0xFFFFFFFF : size).u16(p.name.size()).u16(extra.size()).u16(0).u16(0).u16(0).u32(p.external);
    central.u32(offset).text(p.name).text(extra);
  }
  Bytes end;
  end.u32(0x06054B50).u16(0).u16(0).u16(parts.size()).u16(parts.size()).u32(central.s.size()).u32(local.s.size());
  end.u16(comment.size()).text(comment);
  return local.s + central.s + end.s;
}
