// Reads a finished ZIP archive back from its file and checks all of it, sharing no code with the writer.
#include "core/zip_verify.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/archive_reader.h"

namespace {

constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kDescriptorSignature = 0x08074B50;
constexpr uint64_t kOnes32 = 0xFFFFFFFF;
constexpr std::size_t kLocalSize = 30;
constexpr uint64_t kZip64Version = 45;  // the highest feature level a reader needs for these archives
constexpr uint64_t kFlagDescriptor = 1u << 3;
// Deflate options (bits 1, 2), the data descriptor and the UTF-8 name; encryption and the rest are refused.
constexpr uint64_t kKnownFlags = (1u << 1) | (1u << 2) | kFlagDescriptor | (1u << 11);
constexpr std::size_t kReadSize = 256 * 1024;
constexpr auto* le = &zipLe;
constexpr auto* hex = &zipHex;

using Source = ArchiveFile;

struct CentralEntry : ArchiveEntry {
  uint64_t end = 0;  // where the entry's bytes end, found by reading it
};

std::string where(std::size_t index, const CentralEntry& e) {
  return "entry " + std::to_string(index + 1) + " \"" + e.name + "\" (local header at " +
         std::to_string(e.offset) + "): ";
}

// What these archives hold beyond a well-formed directory: one disk, the versions, flags and
// methods the writer uses, exact ZIP64 fields, folders without data.
bool checkCentralHeader(const ArchiveEntry& e, std::string& error) {
  const std::string start = "central header " + std::to_string(e.centralAt) + " bytes into the directory: ";
  if (e.zip64 && e.zip64Length != e.zip64Needed) {
    return error = start + "the ZIP64 extra field holds " + std::to_string(e.zip64Length) + " bytes instead of " +
                   std::to_string(e.zip64Needed), false;
  }
  if (e.rawName.empty()) return error = start + "an empty name", false;
  if (e.disk != 0) return error = start + "the entry lies on disk " + std::to_string(e.disk), false;
  if (e.versionNeeded > kZip64Version || (e.zip64 && e.versionNeeded < kZip64Version)) {
    return error = start + "version needed " + std::to_string(e.versionNeeded) + " does not fit the entry", false;
  }
  if (e.flags & ~kKnownFlags) return error = start + "unexpected flag bits " + hex(e.flags), false;
  if (e.method != 0 && e.method != 8) return error = start + "compression method " + std::to_string(e.method), false;
  if (e.method == 0 && e.compressedSize != e.size) {
    return error = start + "a stored entry whose two sizes differ", false;
  }
  if (e.rawName.back() == '/' && (e.method != 0 || e.size != 0)) {
    return error = start + "a folder entry with data", false;
  }
  return true;
}

// One worker's file and buffers, made once for all its entries.
struct Worker {
  Source file;
  std::vector<unsigned char> in = std::vector<unsigned char>(kReadSize), out = std::vector<unsigned char>(kReadSize);
};

// Inflates (or, stored, reads) `e`'s data from `offset` on, never reading at or past `limit`.
// Adds each compressed byte consumed to `done`. Sets the measured values.
bool readData(Worker& w, const CentralEntry& e, uint64_t offset, uint64_t limit, std::atomic<uint64_t>& done,
              const std::atomic<bool>& stop, uint64_t& consumed, uint64_t& size, uint64_t& crc, std::string& error) {
  consumed = size = crc = 0;
  Source& file = w.file;
  std::vector<unsigned char>&in = w.in, &out = w.out;
  if (!file.seek(offset)) return error = "cannot seek to the data", false;
  z_stream zs{};
  if (e.method == 8 && inflateInit2(&zs, -15) != Z_OK) return error = "zlib cannot start inflating", false;
  bool ended = e.method == 0 && e.compressedSize == 0, damaged = false;
  while (!ended) {
    if (stop) {
      error = "stopped";
      break;
    }
    uint64_t want = std::min<uint64_t>(kReadSize, limit - std::min(limit, offset + consumed));
    if (e.method == 0) want = std::min(want, e.compressedSize - consumed);
    const std::ptrdiff_t got = want ? file.readOn(in.data(), static_cast<std::size_t>(want)) : 0;
    if (got <= 0) {
      error = got < 0 ? "a read error in the data" : "the data runs into the central directory or the file's end";
      break;
    }
    if (e.method == 0) {
      crc = crc32_z(crc, in.data(), static_cast<std::size_t>(got));
      consumed += got;
      size += got;
      ended = consumed == e.compressedSize;
    } else {
      zs.next_in = in.data();
      zs.avail_in = static_cast<uInt>(got);
      while (zs.avail_in > 0 && !ended) {
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        const uInt before = zs.avail_in;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const std::size_t made = out.size() - zs.avail_out;
        crc = crc32_z(crc, out.data(), made);
        size += made;
        if (rc == Z_STREAM_END) ended = true;
        // With input and a whole output buffer inflate always moves on; standing still is damage too.
        else if ((rc != Z_OK && rc != Z_BUF_ERROR) || (made == 0 && zs.avail_in == before)) damaged = true;
        if (damaged) break;
      }
      // Only what inflate took counts: the bytes after the stream's end belong to what follows.
      consumed += static_cast<uint64_t>(got) - zs.avail_in;
      if (damaged) {
        error = "the Deflate data is damaged about " + std::to_string(consumed) + " bytes in";
        break;
      }
    }
    done += static_cast<uint64_t>(got) - zs.avail_in;
  }
  if (e.method == 8) inflateEnd(&zs);
  return ended;
}

// Checks one entry: local header against the central one, the data, the descriptor.
bool checkEntry(Worker& w, CentralEntry& e, uint64_t limit, std::atomic<uint64_t>& done,
                const std::atomic<bool>& stop, std::string& error) {
  Source& file = w.file;
  unsigned char h[kLocalSize];
  if (e.offset > limit || limit - e.offset < kLocalSize || !file.readAt(e.offset, h, kLocalSize) ||
      le(h, 4) != kLocalSignature) {
    return error = "no local header there", false;
  }
  const uint64_t version = le(h + 4, 2);
  const std::size_t nameLength = le(h + 26, 2), extraLength = le(h + 28, 2);
  std::vector<unsigned char> rest(nameLength + extraLength);
  if (limit - e.offset - kLocalSize < rest.size() || !file.readAt(e.offset + kLocalSize, rest.data(), rest.size())) {
    return error = "the local header runs into the central directory", false;
  }
  if (le(h + 6, 2) != e.flags || le(h + 8, 2) != e.method || le(h + 10, 2) != e.dosTime.time || le(h + 12, 2) != e.dosTime.date) {
    return error = "the local header's flags, method, time or date differ from the central header's", false;
  }
  if (std::string_view(reinterpret_cast<const char*>(rest.data()), nameLength) != e.rawName) {
    return error = "the local header holds another name", false;
  }
  uint64_t crc = le(h + 14, 4), compressedSize = le(h + 18, 4), size = le(h + 22, 4);
  bool zip64 = false;
  if (!walkExtraFields(rest.data() + nameLength, extraLength, error, [&](uint16_t id, const unsigned char* p, std::size_t length) {
        if (id != 1) return true;
        zip64 = true;
        // Both sizes may stand in the local ZIP64 field even when only one overflows.
        if (length == 16) return size = le(p, 8), compressedSize = le(p + 8, 8), true;
        std::size_t used = 0;
        if (!resolveZip64(p, length, {&size, &compressedSize}, used, error)) return false;
        if (used != length) return error = "the ZIP64 extra field holds " + std::to_string(length) + " bytes instead of " + std::to_string(used), false;
        return true;
      })) {
    return error = "local header: " + error, false;
  }
  if (version > kZip64Version || (zip64 && version < kZip64Version)) {
    return error = "the local header's version needed " + std::to_string(version) + " does not fit", false;
  }
  // With a data descriptor the local values may be zeros; any other value must be the true one.
  const bool descriptor = e.flags & kFlagDescriptor;
  const auto fits = [descriptor](uint64_t local, uint64_t central) { return local == central || (descriptor && local == 0); };
  if (!fits(crc, e.crc) || !fits(compressedSize, e.compressedSize) || !fits(size, e.size)) {
    return error = "the local header's CRC-32 or sizes differ from the central header's", false;
  }

  const uint64_t dataStart = e.offset + kLocalSize + rest.size();
  uint64_t consumed = 0, measuredSize = 0, measuredCrc = 0;
  if (!readData(w, e, dataStart, limit, done, stop, consumed, measuredSize, measuredCrc, error)) return false;
  if (consumed != e.compressedSize) {
    return error = "the compressed data holds " + std::to_string(consumed) + " bytes, the central header says " +
                   std::to_string(e.compressedSize), false;
  }
  if (measuredSize != e.size) {
    return error = "the data inflates to " + std::to_string(measuredSize) + " bytes, the central header says " +
                   std::to_string(e.size), false;
  }
  if (measuredCrc != e.crc) {
    return error = "the data's CRC-32 is " + hex(measuredCrc) + ", the central header says " + hex(e.crc), false;
  }
  e.end = dataStart + consumed;
  if (!descriptor) return true;
  const bool wide = zip64 || e.compressedSize >= kOnes32 || e.size >= kOnes32;
  const std::size_t width = wide ? 8 : 4;
  unsigned char d[24];
  if (limit - e.end < 8 + 2 * width || !file.readAt(e.end, d, 8 + 2 * width) || le(d, 4) != kDescriptorSignature) {
    return error = "no data descriptor at " + std::to_string(e.end), false;
  }
  if (le(d + 4, 4) != e.crc || le(d + 8, static_cast<int>(width)) != e.compressedSize ||
      le(d + 8 + width, static_cast<int>(width)) != e.size) {
    return error = "the data descriptor at " + std::to_string(e.end) + " differs from the central header", false;
  }
  e.end += 8 + 2 * width;
  return true;
}

// Checks the entries on `workers` threads; the error of the lowest entry found wins.
// Reports progress from the calling thread.
bool checkEntries(const std::string& path, std::vector<CentralEntry>& entries, uint64_t limit, unsigned workers,
                  const std::function<void(int64_t)>& progress, const std::function<bool()>& stopped,
                  int64_t& lastPercent, std::string& error) {
  uint64_t total = 0;
  for (const auto& e : entries) total += e.compressedSize;
  std::vector<std::string> errors(entries.size());
  std::string openError;
  std::atomic<std::size_t> next{0};
  std::atomic<uint64_t> done{0};
  std::atomic<bool> stop{false};
  // A cancel ends even the entries under way; a damaged entry only keeps new ones from starting,
  // so that the lowest damaged entry is always the one told.
  std::atomic<bool> abandoned{false};
  std::mutex mutex;
  std::condition_variable finished;
  unsigned running = 0;
  const auto work = [&] {
    Worker worker;
    std::string failure;
    if (!worker.file.open(path, failure)) {
      std::lock_guard lock(mutex);
      openError = failure;
      stop = true;
    } else {
      while (!stop) {
        const std::size_t i = next++;
        if (i >= entries.size()) break;
        if (!checkEntry(worker, entries[i], limit, done, abandoned, errors[i])) stop = true;
      }
    }
    std::lock_guard lock(mutex);
    --running;
    finished.notify_all();
  };
  std::vector<std::thread> threads;
  workers = static_cast<unsigned>(std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(entries.size(), 1)));
  for (unsigned i = 0; i < workers; ++i) {
    {
      std::lock_guard lock(mutex);
      ++running;
    }
    try {
      threads.emplace_back(work);
    } catch (const std::exception&) {
      std::lock_guard lock(mutex);
      --running;
      if (threads.empty()) openError = "cannot start a thread to verify with";
      break;
    }
  }
  {
    std::unique_lock lock(mutex);
    while (running > 0) {
      finished.wait_for(lock, std::chrono::milliseconds(50));
      if (stopped && !abandoned) {
        lock.unlock();
        if (stopped()) abandoned = stop = true;
        lock.lock();
      }
      const int64_t percent = total ? static_cast<int64_t>(done * 100 / total) : 0;
      if (percent != lastPercent && percent < 100) {
        lastPercent = percent;
        lock.unlock();
        progress(percent);
        lock.lock();
      }
    }
  }
  for (auto& t : threads) t.join();
  if (abandoned) return error = "the check was stopped", false;
  if (!openError.empty()) return error = openError, false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!errors[i].empty()) return error = where(i, entries[i]) + errors[i], false;
  }
  return true;
}

}  // namespace

Result<VerifiedArchive> verifyArchive(const std::string& path, unsigned workers,
                                      const std::function<void(int64_t percent)>& progress,
                                      const std::function<bool()>& stopped) {
  using Failure = Result<VerifiedArchive>;
  int64_t lastPercent = 0;
  progress(0);
  auto dir = readArchiveDirectory(path);
  if (!dir.ok()) return Failure::failure(dir.error);
  std::vector<CentralEntry> entries;
  std::string error;
  for (auto& e : dir.value.entries) {
    if (!checkCentralHeader(e, error)) return Failure::failure(error);
    entries.push_back({std::move(e), 0});
  }
  if (!checkEntries(path, entries, dir.value.offset, workers, progress, stopped, lastPercent, error)) {
    return Failure::failure(error);
  }
  // Streamed entries lie back to back from the file's start up to the central directory.
  uint64_t expected = 0;
  VerifiedArchive summary;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].offset != expected) {
      return Failure::failure(where(i, entries[i]) + "it should begin at " + std::to_string(expected));
    }
    expected = entries[i].end;
    summary.dataBytes += entries[i].size;
  }
  if (expected != dir.value.offset) {
    return Failure::failure("the central directory begins at " + std::to_string(dir.value.offset) +
                            ", the last entry ends at " + std::to_string(expected));
  }
  summary.entries = entries.size();
  progress(100);
  return {summary, ""};
}
