// Raw Deflate of file data on worker threads, in blocks each primed with the 32 KiB of
// data before it and ended by a sync flush (a file's last by the stream's end), so that
// one file's blocks joined in order are one Deflate stream whose bytes depend on the
// data alone, never on the worker that made them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Bytes in a buffer that grows without zero-filling what it will overwrite anyway.
class ByteBuffer {
 public:
  unsigned char* data() { return bytes_.get(); }
  const unsigned char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  // Keeps the content.
  void reserve(std::size_t capacity);
  void append(const void* data, std::size_t size);
  // Up to the capacity.
  void resize(std::size_t size) { size_ = size; }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

struct DeflateBlock {
  // The 32 KiB of the file that come before the block (less at the file's start), then the block's data.
  ByteBuffer input;
  std::size_t dictionary = 0;
  bool last = false;

  // Set by the worker.
  ByteBuffer output;
  uint32_t crc = 0;  // of the block's data
  bool ok = false;   // false when zlib refused

  std::size_t dataSize() const { return input.size() - dictionary; }

 private:
  friend class BlockCompressor;
  bool done_ = false;  // guarded by the compressor's lock
};

// Level 5, raw, memory level 8: the archive's one Deflate setting.
inline constexpr int kDeflateLevel = 5;
inline constexpr std::size_t kDeflateWindow = 32 * 1024;

class BlockCompressor {
 public:
  // Starts up to `workers` threads; workers() says how many did start.
  explicit BlockCompressor(unsigned workers);
  // Queued blocks are dropped, running ones finished, every thread joined.
  ~BlockCompressor();
  BlockCompressor(const BlockCompressor&) = delete;
  BlockCompressor& operator=(const BlockCompressor&) = delete;

  std::size_t workers() const { return threads_.size(); }
  // The block must stay in place, unchanged, until it is done or the compressor is gone.
  void submit(DeflateBlock& block);
  bool isDone(const DeflateBlock& block);
  void waitFor(const DeflateBlock& block);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::deque<DeflateBlock*> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};
