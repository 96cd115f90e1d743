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

#include "platform/platform.h"

namespace {

constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kDescriptorSignature = 0x08074B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kZip64EndSignature = 0x06064B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint64_t kOnes32 = 0xFFFFFFFF;
constexpr uint64_t kOnes16 = 0xFFFF;
constexpr std::size_t kEndSize = 22, kLocatorSize = 20, kZip64EndSize = 56;
constexpr std::size_t kCentralSize = 46, kLocalSize = 30;
constexpr uint64_t kMaxComment = 0xFFFF;
constexpr uint16_t kZip64Id = 0x0001;
constexpr uint64_t kZip64Version = 45;  // the highest feature level a reader needs for these archives
constexpr uint64_t kFlagDescriptor = 1u << 3;
// Deflate options (bits 1, 2), the data descriptor and the UTF-8 name; encryption and the rest are refused.
constexpr uint64_t kKnownFlags = (1u << 1) | (1u << 2) | kFlagDescriptor | (1u << 11);
constexpr std::size_t kReadSize = 256 * 1024;

uint64_t le(const unsigned char* p, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

std::string hex(uint64_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  do out.insert(out.begin(), digits[v & 0xF]);
  while (v >>= 4);
  return "0x" + out;
}

// A file read at chosen offsets; every read must deliver all bytes asked for.
class Source {
 public:
  bool open(const std::string& path, std::string& error) {
    if (file_.open(path)) return true;
    error = "open " + path + ": " + plat::lastErrorMessage();
    return false;
  }
  int64_t length() const { return file_.length(); }
  bool seek(uint64_t offset) { return file_.seek(offset); }
  bool readAt(uint64_t offset, void* buffer, std::size_t size) {
    return seek(offset) && readOn(buffer, size) == static_cast<std::ptrdiff_t>(size);
  }
  // Reads on from the current position; fewer bytes only at the file's end, -1 on an error.
  std::ptrdiff_t readOn(void* buffer, std::size_t size) {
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

 private:
  plat::InputFile file_;
};

struct CentralEntry {
  std::string name;
  uint64_t flags = 0, method = 0, time = 0, date = 0, crc = 0;
  uint64_t compressedSize = 0, size = 0, offset = 0;
  uint64_t end = 0;  // where the entry's bytes end, found by reading it
};

struct Directory {
  uint64_t offset = 0, size = 0, count = 0;
};

std::string where(std::size_t index, const CentralEntry& e) {
  return "entry " + std::to_string(index + 1) + " \"" + e.name + "\" (local header at " +
         std::to_string(e.offset) + "): ";
}

// Walks the extra fields of one header. Each must be well formed; the ZIP64 field may
// appear once and is handed to `zip64` as (data, length). False with `error` set otherwise.
template <typename Zip64>
bool walkExtra(const unsigned char* p, std::size_t length, std::string& error, Zip64&& zip64) {
  bool seen = false;
  for (std::size_t at = 0; at < length;) {
    if (length - at < 4) return error = "an extra field is cut short", false;
    const uint64_t id = le(p + at, 2), size = le(p + at + 2, 2);
    if (size > length - at - 4) return error = "extra field " + hex(id) + " runs past its header", false;
    if (id == kZip64Id) {
      if (seen) return error = "two ZIP64 extra fields", false;
      seen = true;
      if (!zip64(p + at + 4, static_cast<std::size_t>(size))) return false;
    }
    at += 4 + static_cast<std::size_t>(size);
  }
  return true;
}

// Reads the ZIP64 field's values for the 32-bit fields that hold all ones, in the
// format's order; the field must hold exactly those.
bool resolveZip64(const unsigned char* p, std::size_t length, std::initializer_list<uint64_t*> fields,
                  std::string& error) {
  std::size_t at = 0;
  for (uint64_t* field : fields) {
    if (*field != kOnes32) continue;
    if (length - at < 8) return error = "the ZIP64 extra field is too short", false;
    *field = le(p + at, 8);
    at += 8;
  }
  if (at != length) return error = "the ZIP64 extra field holds " + std::to_string(length) +
                                   " bytes instead of " + std::to_string(at), false;
  return true;
}

bool readCentralHeader(const std::vector<unsigned char>& cd, std::size_t& at, CentralEntry& e,
                       std::string& error) {
  if (cd.size() - at < kCentralSize || le(&cd[at], 4) != kCentralSignature) {
    return error = "no central header", false;
  }
  const unsigned char* h = &cd[at];
  const uint64_t versionNeeded = le(h + 6, 2);
  e.flags = le(h + 8, 2);
  e.method = le(h + 10, 2);
  e.time = le(h + 12, 2);
  e.date = le(h + 14, 2);
  e.crc = le(h + 16, 4);
  e.compressedSize = le(h + 20, 4);
  e.size = le(h + 24, 4);
  const std::size_t nameLength = le(h + 28, 2), extraLength = le(h + 30, 2), commentLength = le(h + 32, 2);
  uint64_t disk = le(h + 34, 2);
  e.offset = le(h + 42, 4);
  if (cd.size() - at - kCentralSize < nameLength + extraLength + commentLength) {
    return error = "a central header runs past the central directory", false;
  }
  e.name.assign(reinterpret_cast<const char*>(h + kCentralSize), nameLength);
  const std::string start = "central header " + std::to_string(at) + " bytes into the directory: ";
  bool zip64 = false;
  std::string fieldError;
  const bool extraOk = walkExtra(h + kCentralSize + nameLength, extraLength, fieldError,
                                 [&](const unsigned char* p, std::size_t length) {
                                   zip64 = true;
                                   // The disk number (4 bytes) follows the three values when its field holds all ones.
                                   const std::size_t diskBytes = disk == kOnes16 ? 4 : 0;
                                   if (length < diskBytes) return fieldError = "the ZIP64 extra field is too short", false;
                                   if (diskBytes) disk = le(p + length - 4, 4);
                                   return resolveZip64(p, length - diskBytes,
                                                       {&e.size, &e.compressedSize, &e.offset}, fieldError);
                                 });
  at += kCentralSize + nameLength + extraLength + commentLength;
  if (!extraOk) return error = start + fieldError, false;
  for (const uint64_t value : {e.size, e.compressedSize, e.offset}) {
    if (value == kOnes32 && !zip64) return error = start + "a size or offset points to a missing ZIP64 field", false;
  }
  if (e.name.empty()) return error = start + "an empty name", false;
  if (disk != 0) return error = start + "the entry lies on disk " + std::to_string(disk), false;
  if (versionNeeded > kZip64Version || (zip64 && versionNeeded < kZip64Version)) {
    return error = start + "version needed " + std::to_string(versionNeeded) + " does not fit the entry", false;
  }
  if (e.flags & ~kKnownFlags) return error = start + "unexpected flag bits " + hex(e.flags), false;
  if (e.method != 0 && e.method != 8) return error = start + "compression method " + std::to_string(e.method), false;
  if (e.method == 0 && e.compressedSize != e.size) {
    return error = start + "a stored entry whose two sizes differ", false;
  }
  if (e.name.back() == '/' && (e.method != 0 || e.size != 0)) {
    return error = start + "a folder entry with data", false;
  }
  return true;
}

// The classic end record's fields.
struct EndFields {
  uint64_t disk = 0, directoryDisk = 0, diskEntries = 0;
  Directory dir;
  bool needsZip64() const {
    return diskEntries == kOnes16 || dir.count == kOnes16 || dir.size == kOnes32 || dir.offset == kOnes32;
  }
};

// The ZIP64 locator right before the end record and the ZIP64 end record it points to;
// replaces the fields they widen. False with `error` when they are missing or damaged.
bool readZip64End(Source& file, uint64_t endOffset, EndFields& f, uint64_t& directoryEnd, std::string& error) {
  unsigned char locator[kLocatorSize];
  if (endOffset < kLocatorSize || !file.readAt(endOffset - kLocatorSize, locator, kLocatorSize) ||
      le(locator, 4) != kZip64LocatorSignature) {
    return error = "no ZIP64 locator before it", false;
  }
  const uint64_t locatorOffset = endOffset - kLocatorSize;
  const uint64_t recordOffset = le(locator + 8, 8);
  if (le(locator + 4, 4) != 0 || le(locator + 16, 4) != 1) return error = "the ZIP64 locator names other disks", false;
  unsigned char r[kZip64EndSize];
  if (recordOffset > locatorOffset || locatorOffset - recordOffset < kZip64EndSize ||
      !file.readAt(recordOffset, r, kZip64EndSize) || le(r, 4) != kZip64EndSignature) {
    return error = "no ZIP64 end record at " + std::to_string(recordOffset), false;
  }
  if (recordOffset + 12 + le(r + 4, 8) != locatorOffset) {
    return error = "the ZIP64 end record's size does not reach its locator", false;
  }
  if (le(r + 14, 2) > kZip64Version) return error = "the ZIP64 end record needs version " + std::to_string(le(r + 14, 2)), false;
  EndFields wide{le(r + 16, 4), le(r + 20, 4), le(r + 24, 8), {le(r + 48, 8), le(r + 40, 8), le(r + 32, 8)}};
  // Each classic field holds either all ones or the same value.
  const auto agrees = [](uint64_t classic, uint64_t value, uint64_t ones) { return classic == ones || classic == value; };
  if (!agrees(f.disk, wide.disk, kOnes16) || !agrees(f.directoryDisk, wide.directoryDisk, kOnes16) ||
      !agrees(f.diskEntries, wide.diskEntries, kOnes16) || !agrees(f.dir.count, wide.dir.count, kOnes16) ||
      !agrees(f.dir.size, wide.dir.size, kOnes32) || !agrees(f.dir.offset, wide.dir.offset, kOnes32)) {
    return error = "it disagrees with the ZIP64 end record", false;
  }
  f = wide;
  directoryEnd = recordOffset;
  return true;
}

// The end record, the ZIP64 records when present, and where the central directory lies.
bool readEnd(Source& file, uint64_t fileSize, Directory& dir, std::string& error) {
  if (fileSize < kEndSize) return error = "the file holds " + std::to_string(fileSize) + " bytes, too few for an end record", false;
  const uint64_t tailSize = std::min<uint64_t>(fileSize, kEndSize + kMaxComment);
  const uint64_t tailStart = fileSize - tailSize;
  std::vector<unsigned char> tail(tailSize);
  if (!file.readAt(tailStart, tail.data(), tail.size())) return error = "cannot read the end of the file", false;
  // The end record is the one whose comment reaches exactly to the end of the file.
  std::size_t at = tail.size() - kEndSize;
  while (le(&tail[at], 4) != kEndSignature || le(&tail[at + 20], 2) != tail.size() - at - kEndSize) {
    if (at == 0) return error = "no end record at the end of the file", false;
    --at;
  }
  const unsigned char* end = &tail[at];
  const uint64_t endOffset = tailStart + at;
  const std::string start = "end record at " + std::to_string(endOffset) + ": ";
  EndFields f{le(end + 4, 2), le(end + 6, 2), le(end + 8, 2), {le(end + 16, 4), le(end + 12, 4), le(end + 10, 2)}};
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
  if (dir.offset > directoryEnd || directoryEnd - dir.offset != dir.size) {
    return error = start + "the central directory (" + std::to_string(dir.size) + " bytes at " +
                   std::to_string(dir.offset) + ") does not end where the end records begin (" +
                   std::to_string(directoryEnd) + ")", false;
  }
  if (dir.count > dir.size / kCentralSize) {
    return error = start + std::to_string(dir.count) + " entries cannot fit in the central directory", false;
  }
  return true;
}

bool readDirectory(Source& file, const Directory& dir, std::vector<CentralEntry>& entries, std::string& error) {
  std::vector<unsigned char> cd(static_cast<std::size_t>(dir.size));
  if (!file.readAt(dir.offset, cd.data(), cd.size())) return error = "cannot read the central directory", false;
  entries.resize(static_cast<std::size_t>(dir.count));
  std::size_t at = 0;
  for (auto& e : entries) {
    if (!readCentralHeader(cd, at, e, error)) return false;
  }
  if (at != cd.size()) return error = "the central directory holds more than its " + std::to_string(dir.count) + " entries", false;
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
              uint64_t& consumed, uint64_t& size, uint64_t& crc, std::string& error) {
  consumed = size = crc = 0;
  Source& file = w.file;
  std::vector<unsigned char>&in = w.in, &out = w.out;
  if (!file.seek(offset)) return error = "cannot seek to the data", false;
  z_stream zs{};
  if (e.method == 8 && inflateInit2(&zs, -15) != Z_OK) return error = "zlib cannot start inflating", false;
  bool ended = e.method == 0 && e.compressedSize == 0, damaged = false;
  while (!ended) {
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
bool checkEntry(Worker& w, CentralEntry& e, uint64_t limit, std::atomic<uint64_t>& done, std::string& error) {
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
  if (le(h + 6, 2) != e.flags || le(h + 8, 2) != e.method || le(h + 10, 2) != e.time || le(h + 12, 2) != e.date) {
    return error = "the local header's flags, method, time or date differ from the central header's", false;
  }
  if (std::string_view(reinterpret_cast<const char*>(rest.data()), nameLength) != e.name) {
    return error = "the local header holds another name", false;
  }
  uint64_t crc = le(h + 14, 4), compressedSize = le(h + 18, 4), size = le(h + 22, 4);
  bool zip64 = false;
  if (!walkExtra(rest.data() + nameLength, extraLength, error, [&](const unsigned char* p, std::size_t length) {
        zip64 = true;
        // Both sizes may stand in the local ZIP64 field even when only one overflows.
        if (length == 16) return size = le(p, 8), compressedSize = le(p + 8, 8), true;
        return resolveZip64(p, length, {&size, &compressedSize}, error);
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
  if (!readData(w, e, dataStart, limit, done, consumed, measuredSize, measuredCrc, error)) return false;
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
                  const std::function<void(int64_t)>& progress, int64_t& lastPercent, std::string& error) {
  uint64_t total = 0;
  for (const auto& e : entries) total += e.compressedSize;
  std::vector<std::string> errors(entries.size());
  std::string openError;
  std::atomic<std::size_t> next{0};
  std::atomic<uint64_t> done{0};
  std::atomic<bool> stop{false};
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
        if (!checkEntry(worker, entries[i], limit, done, errors[i])) stop = true;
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
      finished.wait_for(lock, std::chrono::milliseconds(100));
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
  if (!openError.empty()) return error = openError, false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!errors[i].empty()) return error = where(i, entries[i]) + errors[i], false;
  }
  return true;
}

}  // namespace

Result<VerifiedArchive> verifyArchive(const std::string& path, unsigned workers,
                                      const std::function<void(int64_t percent)>& progress) {
  using Failure = Result<VerifiedArchive>;
  int64_t lastPercent = 0;
  progress(0);
  std::vector<CentralEntry> entries;
  Directory dir;
  std::string error;
  {
    Source file;
    if (!file.open(path, error)) return Failure::failure(error);
    const int64_t size = file.length();
    if (size < 0) return Failure::failure("cannot query the size of " + path);
    if (!readEnd(file, static_cast<uint64_t>(size), dir, error) || !readDirectory(file, dir, entries, error)) {
      return Failure::failure(error);
    }
  }
  if (!checkEntries(path, entries, dir.offset, workers, progress, lastPercent, error)) return Failure::failure(error);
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
  if (expected != dir.offset) {
    return Failure::failure("the central directory begins at " + std::to_string(dir.offset) +
                            ", the last entry ends at " + std::to_string(expected));
  }
  summary.entries = entries.size();
  progress(100);
  return {summary, ""};
}
