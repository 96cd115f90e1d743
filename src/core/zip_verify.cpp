// Reads a finished ZIP archive back from its file and checks all of it, sharing no code with the writer.
#include "core/zip_verify.h"

#include <string_view>
#include <vector>

#include "core/archive_readback.h"

namespace {

// The check starts from the central directory and tests everything else in the file against it.
// verifyArchive reads the directory and screens each header with checkCentralHeader; checkEntries
// then has the entries read on worker threads, where verifyEntry compares local header, data and
// descriptor with the central values and notes where the entry ends. Those ends feed a last pass
// on the calling thread, which can only run once the entries have passed. Failures travel as false
// plus a text in `error`, mostly set in one comma expression.
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kDescriptorSignature = 0x08074B50;
// A size equal to this value already counts as too large for 4 bytes, since all ones is the ZIP64
// marker.
constexpr uint64_t kOnes32 = 0xFFFFFFFF;
constexpr std::size_t kLocalSize = 30;
constexpr uint64_t kZip64Version = 45;  // the highest feature level a reader needs for these archives
constexpr uint64_t kFlagDescriptor = 1u << 3;
// Deflate options (bits 1, 2), the data descriptor and the UTF-8 name; encryption and the rest are refused.
constexpr uint64_t kKnownFlags = (1u << 1) | (1u << 2) | kFlagDescriptor | (1u << 11);
constexpr auto* le = &zipLe;
constexpr auto* hex = &zipHex;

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
  // The lengths must be equal, so a field with surplus bytes is refused as well as a short one.
  if (e.zip64 && e.zip64Length != e.zip64Needed) {
    return error = start + "the ZIP64 extra field holds " + std::to_string(e.zip64Length) + " bytes instead of " +
                   std::to_string(e.zip64Needed), false;
  }
  // This has to come before the folder test below, because back() on an empty string is undefined.
  if (e.rawName.empty()) return error = start + "an empty name", false;
  if (e.disk != 0) return error = start + "the entry lies on disk " + std::to_string(e.disk), false;
  // Without ZIP64 anything up to 45 passes, such as 20; with it only exactly 45 does.
  if (e.versionNeeded > kZip64Version || (e.zip64 && e.versionNeeded < kZip64Version)) {
    return error = start + "version needed " + std::to_string(e.versionNeeded) + " does not fit the entry", false;
  }
  // The known bits add up to 0x80E. Flags 0x809, say, leave 0x1 after masking and are refused.
  if (e.flags & ~kKnownFlags) return error = start + "unexpected flag bits " + hex(e.flags), false;
  if (e.method != 0 && e.method != 8) return error = start + "compression method " + std::to_string(e.method), false;
  if (e.method == 0 && e.compressedSize != e.size) {
    return error = start + "a stored entry whose two sizes differ", false;
  }
  // The stored-size test above has already made both sizes equal, so size 0 here means no
  // compressed bytes either.
  if (e.rawName.back() == '/' && (e.method != 0 || e.size != 0)) {
    return error = start + "a folder entry with data", false;
  }
  return true;
}

// Inflates (or, stored, reads) `e`'s data from `offset` on, never reading at or past `limit`.
// Tells each compressed byte consumed to `step`. Sets the measured values.
bool readData(ArchiveFile& file, const ArchiveEntry& e, uint64_t offset, uint64_t limit,
              const std::function<bool(uint64_t)>& step, EntryData& measured, std::string& error) {
  // UINT64_MAX sets no practical cap on the inflated size; a wrong size is caught when verifyEntry
  // compares it with the central header.
  switch (inflateEntryData(file, e, offset, limit, UINT64_MAX, {nullptr, step, nullptr}, measured)) {
    case DataFault::None: return true;
    case DataFault::Stopped: return error = "stopped", false;
    case DataFault::Seek: return error = "cannot seek to the data", false;
    case DataFault::ZlibStart: return error = "zlib cannot start inflating", false;
    case DataFault::ReadError: return error = "a read error in the data", false;
    case DataFault::FileEnd:
    case DataFault::RanOut: return error = "the data runs into the central directory or the file's end", false;
    case DataFault::Damaged:
      return error = "the Deflate data is damaged about " + std::to_string(measured.consumed) + " bytes in", false;
    case DataFault::TooLarge: return error = "the data inflates beyond any size", false;
  }
  // A value that no case names still counts as a failure.
  return false;
}

// Checks the entries on `workers` threads; the error of the lowest entry found wins.
// Reports progress from the calling thread.
bool checkEntries(const std::string& path, std::vector<CentralEntry>& entries, uint64_t limit, unsigned workers,
                  const std::function<void(int64_t)>& progress, const std::function<bool()>& stopped,
                  const std::vector<CheckedEntry>* checked, int64_t& lastPercent, std::string& error) {
  // The total is in compressed bytes because that is what the steps report as consumed; inflated
  // sizes would not match them.
  uint64_t total = 0;
  for (const auto& e : entries) total += e.compressedSize;
  ReadBackOptions options;
  options.workers = workers;
  // A damaged entry keeps new ones from starting, so that the lowest damaged entry is always the one told.
  options.stopAtDamage = true;
  options.stopped = stopped;
  // Repeated percents are dropped: 1 of 3 bytes gives 33, told once. 100 is held back because the
  // entries' positions are still to be checked. With only empty data the total is 0, and the
  // percent stays 0 instead of dividing by zero.
  options.progress = [&](uint64_t done) {
    const int64_t percent = total ? static_cast<int64_t>(done * 100 / total) : 0;
    if (percent != lastPercent && percent < 100) progress(lastPercent = percent);
  };
  const ReadBack read = readEntriesBack(path, entries.size(), options,
                                        [&](ArchiveFile& file, std::size_t i, ReadBackRun& run, std::string& failure) {
    // An earlier result counts only if it was completed, its record equals the present central
    // values and its end does not pass the directory's start. Otherwise the entry is read afresh.
    if (checked && i < checked->size() && (*checked)[i].done && (*checked)[i].record == CheckedEntry::Record::of(entries[i]) &&
        (*checked)[i].end <= limit) {
      // The skipped bytes still count as done, or progress would lag behind the total. Damage
      // found earlier is passed on as this entry's failure.
      run.done += entries[i].compressedSize;
      entries[i].end = (*checked)[i].end;
      return (failure = (*checked)[i].error).empty();
    }
    // Returning false once the run is abandoned ends the inflating partway through an entry, so a
    // large one does not hold up the end.
    return verifyEntry(file, entries[i], limit, entries[i].end, failure, [&run](uint64_t consumed) {
      run.done += consumed;
      return !run.abandoned;
    });
  });
  // A stop is looked at before the entries' own errors, so an interrupted check is reported as
  // such and not as damage in some entry.
  if (read.stopped) return error = "the check was stopped", false;
  if (!read.openError.empty()) return error = read.openError, false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!read.errors[i].empty()) return error = where(i, entries[i]) + read.errors[i], false;
  }
  return true;
}

}  // namespace

// The order is local header, data, descriptor, each step relying on the one before for its
// position. `end` is set only once the data has matched, so it means nothing after an earlier
// failure.
bool verifyEntry(ArchiveFile& file, const ArchiveEntry& e, uint64_t limit, uint64_t& end, std::string& error,
                 const std::function<bool(uint64_t consumed)>& step) {
  unsigned char h[kLocalSize];
  // Testing the offset first keeps the unsigned subtraction from wrapping. With limit 100 and
  // offset 80, only 20 bytes remain and the 30-byte header is refused.
  if (e.offset > limit || limit - e.offset < kLocalSize || !file.readAt(e.offset, h, kLocalSize) ||
      le(h, 4) != kLocalSignature) {
    return error = "no local header there", false;
  }
  const uint64_t version = le(h + 4, 2);
  const std::size_t nameLength = le(h + 26, 2), extraLength = le(h + 28, 2);
  std::vector<unsigned char> rest(nameLength + extraLength);
  // The check above guarantees at least 30 bytes before the limit, so this subtraction cannot
  // wrap. Name and extra fields are read together, at most 131070 bytes.
  if (limit - e.offset - kLocalSize < rest.size() || !file.readAt(e.offset + kLocalSize, rest.data(), rest.size())) {
    return error = "the local header runs into the central directory", false;
  }
  if (le(h + 6, 2) != e.flags || le(h + 8, 2) != e.method || le(h + 10, 2) != e.dosTime.time || le(h + 12, 2) != e.dosTime.date) {
    return error = "the local header's flags, method, time or date differ from the central header's", false;
  }
  if (std::string_view(reinterpret_cast<const char*>(rest.data()), nameLength) != e.rawName) {
    return error = "the local header holds another name", false;
  }
  // These are provisional: a ZIP64 field below may replace the two sizes before they are compared.
  uint64_t crc = le(h + 14, 4), compressedSize = le(h + 18, 4), size = le(h + 22, 4);
  bool zip64 = false;
  if (!walkExtraFields(rest.data() + nameLength, extraLength, error, [&](uint16_t id, const unsigned char* p, std::size_t length) {
        if (id != 1) return true;
        zip64 = true;
        // Both sizes may stand in the local ZIP64 field even when only one overflows.
        if (length == 16) return size = le(p, 8), compressedSize = le(p + 8, 8), true;
        std::size_t used = 0;
        // The pointers follow the field's own order, uncompressed size first. Bytes left over
        // after resolving are refused.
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
  // Each value is judged by itself. With a descriptor, a local CRC-32 of 0 passes against any
  // central one, but 5 against 7 fails; without one, 0 passes only against 0.
  const auto fits = [descriptor](uint64_t local, uint64_t central) { return local == central || (descriptor && local == 0); };
  if (!fits(crc, e.crc) || !fits(compressedSize, e.compressedSize) || !fits(size, e.size)) {
    return error = "the local header's CRC-32 or sizes differ from the central header's", false;
  }

  // An entry at offset 0 with a 5-byte name and 9 bytes of extra fields has its data at 30 + 14 =
  // 44.
  const uint64_t dataStart = e.offset + kLocalSize + rest.size();
  EntryData measured;
  if (!readData(file, e, dataStart, limit, step, measured, error)) return false;
  const uint64_t consumed = measured.consumed, measuredSize = measured.size, measuredCrc = measured.crc;
  // A Deflate stream marks its own end, so the bytes consumed are a measurement independent of the
  // size the header claims.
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
  end = dataStart + consumed;
  if (!descriptor) return true;
  // The central header's ZIP64 field is deliberately not consulted: a small entry at an offset
  // past 4 GiB has one there, yet its descriptor keeps 4-byte sizes.
  const bool wide = zip64 || e.compressedSize >= kOnes32 || e.size >= kOnes32;
  const std::size_t width = wide ? 8 : 4;
  unsigned char d[24];
  // The descriptor takes 16 bytes, or 24 when wide, which just fills `d`. The data was never read
  // past `limit`, so `limit - end` cannot wrap.
  if (limit - end < 8 + 2 * width || !file.readAt(end, d, 8 + 2 * width) || le(d, 4) != kDescriptorSignature) {
    return error = "no data descriptor at " + std::to_string(end), false;
  }
  if (le(d + 4, 4) != e.crc || le(d + 8, static_cast<int>(width)) != e.compressedSize ||
      le(d + 8 + width, static_cast<int>(width)) != e.size) {
    return error = "the data descriptor at " + std::to_string(end) + " differs from the central header", false;
  }
  end += 8 + 2 * width;
  return true;
}


// The values are matched to Record's fields by position, so both lists must keep the same order. A
// field added to Record but not here would stay 0 on both sides and compare equal.
CheckedEntry::Record CheckedEntry::Record::of(const ArchiveEntry& e) {
  return {e.flags, e.method, e.dosTime.time, e.dosTime.date, e.crc, e.offset, e.compressedSize, e.size};
}

// `progress` is called without a test, so it must hold a function; `stopped` and `checked` may be
// null.
Result<VerifiedArchive> verifyArchive(const std::string& path, unsigned workers,
                                      const std::function<void(int64_t percent)>& progress,
                                      const std::function<bool()>& stopped,
                                      const std::vector<CheckedEntry>* checked) {
  using Failure = Result<VerifiedArchive>;
  int64_t lastPercent = 0;
  progress(0);
  auto dir = readArchiveDirectory(path);
  if (!dir.ok()) return Failure::failure(dir.error);
  std::vector<CentralEntry> entries;
  std::string error;
  // All headers are screened before any data is read, so a bad last header fails the check without
  // inflating the entries before it. Each entry is moved out of the directory only after it
  // passes.
  for (auto& e : dir.value.entries) {
    if (!checkCentralHeader(e, error)) return Failure::failure(error);
    entries.push_back({std::move(e), 0});
  }
  if (!checkEntries(path, entries, dir.value.offset, workers, progress, stopped, checked, lastPercent, error)) {
    return Failure::failure(error);
  }
  // Streamed entries lie back to back from the file's start up to the central directory.
  uint64_t expected = 0;
  VerifiedArchive summary;
  // Directory order must equal file order. If the first entry ends at 100, the second must begin
  // at exactly 100; a gap and an overlap both fail.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].offset != expected) {
      return Failure::failure(where(i, entries[i]) + "it should begin at " + std::to_string(expected));
    }
    expected = entries[i].end;
    summary.dataBytes += entries[i].size;
  }
  // This closes the chain after the last entry. An archive without entries passes only if its
  // directory begins at 0.
  if (expected != dir.value.offset) {
    return Failure::failure("the central directory begins at " + std::to_string(dir.value.offset) +
                            ", the last entry ends at " + std::to_string(expected));
  }
  summary.entries = entries.size();
  progress(100);
  return {summary, ""};
}
