// The streaming ZIP writer: a queue of pieces in archive order (local headers ready at
// once, file data blocks completed by the workers, data descriptors made when their
// file's blocks are out), emitted on the caller's thread as soon as the front one is ready.
#include "core/zip_writer.h"

#include <zlib.h>

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "core/deflate_blocks.h"
#include "core/zip_layout.h"
#include "platform/machine.h"

namespace {

// Two blocks' worth of data per worker keep every worker busy while the caller reads and
// emits; the cap bounds memory (a full block holds about 2 MiB) on machines with many threads.
constexpr std::size_t kMaxBlockBytesInFlight = std::size_t{8} << 20;
// Small files make small blocks: many may be in flight, so that the workers take them in
// runs instead of waking for each.
constexpr std::size_t kMaxBlocksInFlight = 256;
// Blocks kept for reuse once out: a block that once held a large file keeps its memory.
constexpr std::size_t kMaxSpareBlocks = 4;
// Raw Deflate's most beyond compressBound: the sync flush's empty stored block and no header saved.
constexpr std::size_t kOutputSlack = 64;
// Headers may queue behind a block still being compressed, up to this many bytes.
constexpr std::size_t kMaxQueuedHeaderBytes = std::size_t{1} << 20;

unsigned workerCount(unsigned asked) {
  return asked > 0 ? asked : plat::processorCount();
}

}  // namespace

bool zipNameNeedsUtf8Flag(std::string_view name) {
  const bool outsidePlainAscii = std::any_of(name.begin(), name.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b > 0x7D || b == '\\';
  });
  return outsidePlainAscii && simdjson::validate_utf8(name.data(), name.size());
}

struct ZipWriter::Impl {
  enum class Kind { kLocalHeader, kBlock, kDescriptor };
  struct Piece {
    Kind kind;
    std::size_t entry;
    std::string header;                   // kLocalHeader
    std::unique_ptr<DeflateBlock> block;  // kBlock
  };

  Impl(ZipSink& s, uint64_t start, unsigned workers)
      : sink(s),
        startOffset(start),
        compressor(workerCount(workers)),
        maxBytesInFlight(std::min((2 * compressor.workers() + 2) * kDeflateBlockSize, kMaxBlockBytesInFlight)) {
    broken = compressor.workers() == 0;
  }

  ZipSink& sink;
  const uint64_t startOffset;
  uint64_t produced = 0;
  std::array<unsigned char, kBlockSize> staging{};
  std::size_t used = 0;
  std::vector<ZipEntryInfo> entries;
  std::vector<uint64_t> ends;  // where each entry's last byte went, once it went (0 before)
  std::size_t inSink = 0;      // leading entries whose every byte the sink has
  std::deque<Piece> pieces;
  std::size_t blocksInFlight = 0;  // block pieces in the queue
  std::size_t bytesInFlight = 0;   // the data they hold
  std::size_t queuedHeaderBytes = 0;
  std::vector<std::unique_ptr<DeflateBlock>> spare;
  std::unique_ptr<DeflateBlock> filling;  // the open file's block, still taking data
  bool broken = false;
  bool finished = false;
  bool finishResult = false;
  bool copying = false;  // the open entry's data comes compressed already
  // After everything its workers touch: its threads are joined before the blocks go.
  BlockCompressor compressor;
  const std::size_t maxBytesInFlight;

  bool fail() {
    broken = true;
    return false;
  }
  bool usable() const { return !broken && !finished; }
  uint64_t position() const { return startOffset + produced; }

  bool flushStaging() {
    if (used == 0) return true;
    if (!sink.write(staging.data(), used)) return fail();
    used = 0;
    return true;
  }

  bool emit(const void* data, std::size_t size) {
    auto p = static_cast<const unsigned char*>(data);
    while (size > 0) {
      const std::size_t n = std::min(size, kBlockSize - used);
      std::memcpy(staging.data() + used, p, n);
      used += n;
      produced += n;
      p += n;
      size -= n;
      if (used == kBlockSize && !flushStaging()) return false;
    }
    return true;
  }
  bool emit(const std::string& bytes) { return emit(bytes.data(), bytes.size()); }

  // A file's sizes and CRC grow block by block, in order, as its blocks go out.
  bool emitPiece(Piece& p) {
    ZipEntryInfo& e = entries[p.entry];
    switch (p.kind) {
      case Kind::kLocalHeader: {
        queuedHeaderBytes -= p.header.size();
        e.offset = position();
        const bool ok = emit(p.header);
        if (e.name.back() == '/') ends[p.entry] = position();  // a folder has nothing more
        return ok;
      }
      case Kind::kDescriptor:
        return emitDescriptor(p.entry);
      case Kind::kBlock: {
        --blocksInFlight;
        DeflateBlock& b = *p.block;
        bytesInFlight -= b.dataSize();
        if (!b.ok) return fail();
        e.compressedSize += b.output.size();
        e.crc = static_cast<uint32_t>(crc32_combine(e.crc, b.crc, static_cast<z_off_t>(b.dataSize())));
        const bool ok = emit(b.output.data(), b.output.size());
        if (spare.size() < kMaxSpareBlocks) spare.push_back(std::move(p.block));
        return ok;
      }
    }
    return fail();
  }

  bool emitDescriptor(std::size_t entry) {
    const bool ok = emit(zipDataDescriptor(entries[entry]));
    ends[entry] = position();
    return ok;
  }

  // Emits the ready pieces at the front, without waiting.
  bool emitReady() {
    while (!pieces.empty()) {
      Piece& p = pieces.front();
      if (p.block && !compressor.isDone(*p.block)) return true;
      const bool ok = emitPiece(p);
      pieces.pop_front();
      if (!ok) return false;
    }
    return true;
  }

  // Waits for the front piece, then emits it and the ready ones behind it.
  bool emitFront() {
    if (pieces.front().block) compressor.waitFor(*pieces.front().block);
    return emitReady();
  }

  bool makeRoom() {
    while (blocksInFlight >= kMaxBlocksInFlight || bytesInFlight >= maxBytesInFlight ||
           queuedHeaderBytes > kMaxQueuedHeaderBytes) {
      if (!emitFront()) return false;
    }
    return true;
  }

  bool drain() {
    while (!pieces.empty()) {
      if (!emitFront()) return false;
    }
    return true;
  }

  std::unique_ptr<DeflateBlock> takeBlock() {
    std::unique_ptr<DeflateBlock> b;
    if (spare.empty()) {
      b = std::make_unique<DeflateBlock>();
    } else {
      b = std::move(spare.back());
      spare.pop_back();
    }
    b->input.resize(0);
    b->dictionary = 0;
    b->last = false;
    return b;
  }

  // Hands the filling block to the workers, once fewer than the most blocks are in flight.
  bool dispatch(bool last) {
    if (!makeRoom()) return false;
    filling->last = last;
    // Its output's room is made here rather than on a worker, so that the memory comes from
    // one place and goes back there, instead of staying behind with each worker's allocator.
    filling->output.reserve(compressBound(static_cast<uLong>(filling->dataSize())) + kOutputSlack);
    compressor.submit(*filling);
    bytesInFlight += filling->dataSize();
    pieces.push_back(Piece{Kind::kBlock, entries.size() - 1, {}, std::move(filling)});
    ++blocksInFlight;
    return true;
  }

  // A full block goes only once more data comes: a file that ends exactly there
  // keeps one stream end instead of an empty block after a sync flush.
  bool startNextBlock() {
    const DeflateBlock& full = *filling;
    if (!dispatch(false)) return false;
    filling = takeBlock();
    const std::size_t dictionary = std::min(kDeflateWindow, full.dataSize());
    filling->input.append(full.input.data() + full.input.size() - dictionary, dictionary);
    filling->dictionary = dictionary;
    return true;
  }

  bool closeFile() {
    if (copying) {
      copying = false;
      return emitDescriptor(entries.size() - 1);
    }
    if (!filling) return true;
    if (!dispatch(true)) return false;
    pieces.push_back(Piece{Kind::kDescriptor, entries.size() - 1, {}, nullptr});
    return emitReady();
  }

  bool startEntry(std::string name, uint16_t method, uint16_t flags, std::optional<int64_t> modified,
                  std::optional<uint16_t> permissions) {
    if (zipNameNeedsUtf8Flag(name)) flags |= kZipFlagUtf8;
    ZipEntryInfo e;
    e.name = std::move(name);
    e.flags = flags;
    e.method = method;
    e.modified = modified;
    if (permissions) e.unixPermissions = static_cast<uint16_t>(*permissions & 0777);
    if (modified) e.dosTime = plat::localDosTime(*modified);
    entries.push_back(std::move(e));
    ends.push_back(0);
    std::string header = zipLocalHeader(entries.back());
    queuedHeaderBytes += header.size();
    pieces.push_back(Piece{Kind::kLocalHeader, entries.size() - 1, std::move(header), nullptr});
    return emitReady() && makeRoom();
  }

  bool writeDirectoryAndEnd(std::string_view comment) {
    const uint64_t directoryOffset = position();
    for (const ZipEntryInfo& e : entries) {
      if (!emit(zipCentralHeader(e))) return false;
    }
    intent.directoryOffset = directoryOffset;
    intent.directorySize = position() - directoryOffset;
    intent.comment = std::string(comment);
    return emit(zipEndRecords(entries.size(), directoryOffset, position() - directoryOffset, comment)) &&
           flushStaging();
  }
  ZipWriter::Intent intent;
};

ZipWriter::ZipWriter(ZipSink& sink, uint64_t startOffset, unsigned workers)
    : impl_(new Impl(sink, startOffset, workers)) {}

ZipWriter::~ZipWriter() { delete impl_; }

bool ZipWriter::beginFile(std::string_view name, std::optional<int64_t> modified,
                          std::optional<uint16_t> permissions) {
  Impl& w = *impl_;
  if (!w.usable() || !w.closeFile()) return false;
  if (name.empty() || name.back() == '/' || name.size() > kZipMax16) return false;
  if (!w.startEntry(std::string(name), kZipMethodDeflate, kZipFlagDescriptor, modified, permissions)) return false;
  w.filling = w.takeBlock();
  return true;
}

bool ZipWriter::write(const void* data, std::size_t size) {
  Impl& w = *impl_;
  if (!w.usable() || !w.filling) return false;
  auto p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    if (w.filling->dataSize() == kDeflateBlockSize && !w.startNextBlock()) return false;
    const std::size_t n = std::min(size, kDeflateBlockSize - w.filling->dataSize());
    // A block grows as its file does, by doubling up to a whole block: small files, the most
    // blocks in flight, take little memory, and a large file's data is copied a few times at most.
    ByteBuffer& input = w.filling->input;
    if (input.size() + n > input.capacity()) {
      input.reserve(std::min(kDeflateWindow + kDeflateBlockSize, std::max(input.size() + n, 2 * input.capacity())));
    }
    input.append(p, n);
    w.entries.back().size += n;
    p += n;
    size -= n;
  }
  return w.emitReady();
}

bool ZipWriter::beginCopiedFile(std::string_view name, std::optional<int64_t> modified,
                                std::optional<uint16_t> permissions, uint64_t size, uint32_t crc) {
  Impl& w = *impl_;
  if (!w.usable() || !w.closeFile()) return false;
  if (name.empty() || name.back() == '/' || name.size() > kZipMax16) return false;
  if (!w.startEntry(std::string(name), kZipMethodDeflate, kZipFlagDescriptor, modified, permissions)) return false;
  // The copied bytes go straight out, so everything before them must be out first.
  if (!w.drain()) return false;
  w.entries.back().size = size;
  w.entries.back().crc = crc;
  w.copying = true;
  return true;
}

bool ZipWriter::writeCopied(const void* data, std::size_t size) {
  Impl& w = *impl_;
  if (!w.usable() || !w.copying) return false;
  w.entries.back().compressedSize += size;
  return w.emit(data, size);
}

bool ZipWriter::addFolder(std::string_view name, std::optional<int64_t> modified,
                          std::optional<uint16_t> permissions) {
  Impl& w = *impl_;
  if (!w.usable() || !w.closeFile()) return false;
  std::string folder(name);
  if (folder.empty()) return false;
  if (folder.back() != '/') folder.push_back('/');
  if (folder.size() > kZipMax16) return false;
  return w.startEntry(std::move(folder), kZipMethodStored, 0, modified, permissions);
}

bool ZipWriter::finish(std::string_view comment) {
  Impl& w = *impl_;
  if (w.finished) return w.finishResult;
  w.finishResult = !w.broken && w.closeFile() && w.drain() && w.writeDirectoryAndEnd(comment.substr(0, kZipMax16));
  w.finished = true;
  // The records are final: the intent holds them from now on, without a copy.
  w.intent.entries = std::move(w.entries);
  return w.finishResult;
}

bool ZipWriter::failed() const { return impl_->broken; }

uint64_t ZipWriter::bytesWritten() const { return impl_->produced; }

uint64_t ZipWriter::bytesInSink() const { return impl_->produced - impl_->used; }

std::size_t ZipWriter::entriesInSink() const {
  Impl& w = *impl_;
  const uint64_t inSink = w.position() - w.used;
  while (w.inSink < w.ends.size() && w.ends[w.inSink] != 0 && w.ends[w.inSink] <= inSink) ++w.inSink;
  return w.inSink;
}

const ZipEntryInfo& ZipWriter::entry(std::size_t index) const {
  return impl_->finished ? impl_->intent.entries.at(index) : impl_->entries.at(index);
}

const ZipWriter::Intent& ZipWriter::intent() const {
  if (!impl_->finished) impl_->intent.entries = impl_->entries;
  return impl_->intent;
}

ZipWriter::Intent ZipWriter::takeIntent() {
  intent();
  return std::move(impl_->intent);
}
