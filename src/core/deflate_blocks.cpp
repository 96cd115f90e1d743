// Raw Deflate of file data in blocks on worker threads, each worker with a zlib stream of its own.
#include "core/deflate_blocks.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace {

constexpr int kRawDeflateWindowBits = -15;
constexpr int kMemLevel = 8;
// Room beyond deflateBound for the sync flush's empty stored block.
constexpr std::size_t kFlushRoom = 16;

// deflateReset clears every trace of the previous block, so the output depends on the
// dictionary and the data alone.
bool compress(z_stream& zs, DeflateBlock& b) {
  if (deflateReset(&zs) != Z_OK) return false;
  const std::size_t n = b.dataSize();
  if (b.dictionary > 0 && deflateSetDictionary(&zs, b.input.data(), static_cast<uInt>(b.dictionary)) != Z_OK)
    return false;
  const unsigned char* data = b.input.data() + b.dictionary;
  b.crc = static_cast<uint32_t>(crc32_z(0, data, n));
  b.output.resize(0);
  b.output.reserve(deflateBound(&zs, static_cast<uLong>(n)) + kFlushRoom);
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(n);
  const int flush = b.last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    if (b.output.size() == b.output.capacity()) b.output.reserve(b.output.capacity() * 2);
    zs.next_out = b.output.data() + b.output.size();
    zs.avail_out = static_cast<uInt>(b.output.capacity() - b.output.size());
    const int rc = deflate(&zs, flush);
    b.output.resize(b.output.capacity() - zs.avail_out);
    if (rc == Z_STREAM_ERROR) return false;
    if (b.last && rc == Z_STREAM_END) return true;
    if (b.last && zs.avail_out > 0) return false;  // finishing stopped short of room
    // A sync flush is complete once deflate stops with output room to spare.
    if (!b.last && zs.avail_out > 0) return zs.avail_in == 0;
  }
}

}  // namespace

void ByteBuffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  std::unique_ptr<unsigned char[]> bigger(new unsigned char[capacity]);
  if (size_ > 0) std::memcpy(bigger.get(), bytes_.get(), size_);
  bytes_ = std::move(bigger);
  capacity_ = capacity;
}

void ByteBuffer::append(const void* data, std::size_t size) {
  reserve(size_ + size);
  std::memcpy(bytes_.get() + size_, data, size);
  size_ += size;
}

BlockCompressor::BlockCompressor(unsigned workers) {
  for (unsigned i = 0; i < workers; ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // the threads that did start carry the work
    }
  }
}

BlockCompressor::~BlockCompressor() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  queued_.notify_all();
  for (auto& t : threads_) t.join();
}

void BlockCompressor::submit(DeflateBlock& block) {
  {
    std::lock_guard lock(mutex_);
    block.done_ = false;
    queue_.push_back(&block);
  }
  queued_.notify_one();
}

bool BlockCompressor::isDone(const DeflateBlock& block) {
  std::lock_guard lock(mutex_);
  return block.done_;
}

void BlockCompressor::waitFor(const DeflateBlock& block) {
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return block.done_; });
}

void BlockCompressor::work() {
  z_stream zs{};
  const bool ready = deflateInit2(&zs, kDeflateLevel, Z_DEFLATED, kRawDeflateWindowBits, kMemLevel,
                                  Z_DEFAULT_STRATEGY) == Z_OK;
  for (;;) {
    DeflateBlock* block;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) break;
      block = queue_.front();
      queue_.pop_front();
    }
    try {
      block->ok = ready && compress(zs, *block);
    } catch (const std::bad_alloc&) {
      block->ok = false;  // the writer fails; the thread lives on to be joined
    }
    {
      std::lock_guard lock(mutex_);
      block->done_ = true;
    }
    finished_.notify_all();
  }
  if (ready) deflateEnd(&zs);
}
