// The archive verifier: it accepts what the writer writes, and finds the faults a lying
// disk adds after the writer has finished (flipped bytes, dropped blocks, cut files).
#include "core/archive_readback.h"
#include "core/zip_verify.h"
#include "core/zip_writer.h"
#include "test_support.h"
#include "zip_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

namespace {

// `written` picks the writer call from the trailing slash alone; a folder's `content` is not
// written.
struct Item {
  std::string name;  // folders end with "/"
  std::string content;
};

// The same seed gives the same bytes on every run, and such noise hardly compresses, so an entry's
// data stays about as long as its content.
std::string randomBytes(std::size_t size, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

struct MemorySink : ZipSink {
  std::string bytes;
  std::vector<std::size_t> blocks;  // where each write began
  bool write(const void* data, std::size_t size) override {
    // Noted before the append, so block k runs from blocks[k] to blocks[k + 1], and the last one
    // to the end of `bytes`.
    blocks.push_back(bytes.size());
    bytes.append(static_cast<const char*>(data), size);
    return true;
  }
};

// The writer's archive of `items` and where each of its sink writes began.
MemorySink written(const std::vector<Item>& items) {
  MemorySink sink;
  ZipWriter writer(sink);
  for (const Item& item : items) {
    if (item.name.ends_with("/")) {
      EXPECT_TRUE(writer.addFolder(item.name));
      continue;
    }
    EXPECT_TRUE(writer.beginFile(item.name));
    EXPECT_TRUE(writer.write(item.content.data(), item.content.size()));
  }
  // The sink holds a whole archive only after finish, so this has to come before the return.
  EXPECT_TRUE(writer.finish());
  return sink;
}

// Covers a folder, repetitive text, a non-ASCII name with noise, and an empty file. Tests address
// these entries by position and by name length, so a change here shifts their expected offsets and
// messages.
std::vector<Item> smallItems() {
  return {{"d/", ""}, {"d/a.txt", "hello hello hello hello"}, {"桌面/b.bin", randomBytes(200, 7)}, {"e", ""}};
}

// The line numbers jump about (0, 919, 838, ...), so the text compresses less than a plain
// repetition would and the archive spans several sink writes. Other tests rely on the text being
// entry 1 and the noise entry 2, counted from zero.
std::vector<Item> multiBlockItems() {
  std::string text;
  for (int i = 0; text.size() < 60000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
  return {{"docs/", ""}, {"docs/text.txt", text}, {"docs/noise.bin", randomBytes(30000, 3)}, {"z.txt", "z"}};
}

// Overwrites `file` on each call, so a test can run many variants through one path.
Result<VerifiedArchive> verifyBytes(const fs::path& file, const std::string& bytes, unsigned workers = 1) {
  writeFile(file, bytes);
  return verifyArchive(file.string(), workers, [](int64_t) {});
}

// What a strict reader makes of the archive: each entry's name and content.
std::vector<Item> readBack(const std::string& bytes) {
  std::vector<Item> items;
  for (const Entry& e : readArchive(bytes).entries) items.push_back({e.central.name, e.content});
  return items;
}

// Lets EXPECT_EQ compare whole vectors of items, order included.
bool operator==(const Item& a, const Item& b) { return a.name == b.name && a.content == b.content; }

TEST(ZipVerify, AcceptsWhatTheWriterWrites) {
  TempDir dir;
  std::vector<Item> many;
  // Even numbers become empty files and odd ones folders. 70000 exceeds 65535, the most a 16-bit
  // entry count can hold.
  for (int i = 0; i < 70000; ++i) many.push_back({std::to_string(i) + (i % 2 ? "/" : ".txt"), ""});
  const struct {
    const char* what;
    std::vector<Item> items;
  } cases[] = {
      {"no entries", {}},
      {"small", smallItems()},
      {"several blocks", multiBlockItems()},
      {"more than 65535 entries: ZIP64 end records", many},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = written(c.items).bytes;
    for (unsigned workers : {1u, 3u}) {
      const auto result = verifyBytes(dir.path() / "a.zip", bytes, workers);
      ASSERT_EQ(result.error, "");
      EXPECT_EQ(result.value.entries, c.items.size());
      // `dataBytes` is expected to count uncompressed content, so compression must not affect the
      // sum.
      uint64_t dataBytes = 0;
      for (const Item& item : c.items) dataBytes += item.content.size();
      EXPECT_EQ(result.value.dataBytes, dataBytes);
    }
  }
}

TEST(ZipVerify, EveryCutOrDroppedBlockIsFound) {
  TempDir dir;
  const std::string small = written(smallItems()).bytes;
  // Stops one short of the full length, which would be the sound archive; length 0 tests an empty
  // file.
  for (std::size_t length = 0; length < small.size(); ++length) {
    EXPECT_NE(verifyBytes(dir.path() / "a.zip", small.substr(0, length)).error, "") << "cut to " << length;
  }
  const MemorySink multi = written(multiBlockItems());
  // Guards the loop below: with too few writes, dropping each of them would show little.
  ASSERT_GT(multi.blocks.size(), 5u);
  for (std::size_t k = 0; k < multi.blocks.size(); ++k) {
    std::string bytes = multi.bytes;
    const std::size_t end = k + 1 < multi.blocks.size() ? multi.blocks[k + 1] : bytes.size();
    // Erasing closes the gap, so everything after the dropped block moves forward and no longer
    // lies where the stored offsets say.
    bytes.erase(multi.blocks[k], end - multi.blocks[k]);
    EXPECT_NE(verifyBytes(dir.path() / "a.zip", bytes).error, "") << "block " << k << " dropped";
  }
}

// A flipped bit is found, or it lies where no reader looks (such as the attributes or
// "version made by") and the archive still gives back every name and content.
TEST(ZipVerify, EveryFlippedByteIsFoundOrHarmless) {
  TempDir dir;
  const std::vector<Item> items = smallItems();
  const std::string good = written(items).bytes;
  for (std::size_t at = 0; at < good.size(); ++at) {
    // The lowest and the highest bit of each byte, so both a small and a large change of every
    // stored number are tried.
    for (const unsigned char mask : {0x01, 0x80}) {
      std::string bytes = good;
      bytes[at] = static_cast<char>(bytes[at] ^ mask);
      // A reported error settles the case. Only an archive that passed goes on to the second
      // reader, which must then give back the original items.
      if (!verifyBytes(dir.path() / "a.zip", bytes).error.empty()) continue;
      std::vector<Item> back;
      try {
        back = readBack(bytes);
      } catch (const std::exception& e) {
        // An archive that the verifier accepts but the strict reader cannot read is a failure in
        // its own right; the loop goes on so that every such byte is listed.
        ADD_FAILURE() << "byte " << at << " ^ " << int(mask) << " passed but breaks the archive: " << e.what();
        continue;
      }
      EXPECT_EQ(back, items) << "byte " << at << " ^ " << int(mask) << " passed but changes the archive";
    }
  }
}

// Counts from zero: n = 0 gives the first match and n = 2 the third. Returns npos when there are
// fewer.
std::size_t nth(const std::string& bytes, std::string_view needle, int n) {
  std::size_t at = bytes.find(needle);
  while (n-- > 0 && at != std::string::npos) at = bytes.find(needle, at + 1);
  return at;
}

TEST(ZipVerify, ErrorsTellWhatAndWhere) {
  TempDir dir;
  const std::string good = written(smallItems()).bytes;
  const std::string local("PK\x03\x04", 4), central("PK\x01\x02", 4), end("PK\x05\x06", 4);
  // Each offset is a record's start plus a distance within it. For the data case, 30 bytes of
  // fixed header and the 7 of "d/a.txt" are passed, then 3 more into the data. In a central header
  // the CRC-32 stands at 16, and in the end record the directory offset does too.
  const struct {
    const char* what;
    std::size_t at;  // the byte flipped
    std::string expected;
  } cases[] = {
      {"data of the second entry", nth(good, local, 1) + 30 + 7 + 3,
       "entry 2 \"d/a.txt\" (local header at " + std::to_string(nth(good, local, 1)) + "): "},
      {"CRC-32 in the third central header", nth(good, central, 2) + 16,
       "entry 3 \"桌面/b.bin\" (local header at " + std::to_string(nth(good, local, 2)) +
           "): the data's CRC-32 is 0x"},
      {"name in the fourth local header", nth(good, local, 3) + 30, "entry 4 \"e\""},
      {"directory offset in the end record", nth(good, end, 0) + 16,
       "end record at " + std::to_string(nth(good, end, 0)) + ": the central directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    bytes[c.at] = static_cast<char>(bytes[c.at] ^ 0x01);
    const std::string error = verifyBytes(dir.path() / "a.zip", bytes).error;
    // Only the beginning is compared, so the wording after it may change without breaking the
    // test.
    EXPECT_TRUE(error.starts_with(c.expected)) << error;
  }
  const std::string missing = (dir.path() / "missing.zip").string();
  EXPECT_TRUE(verifyArchive(missing, 2, [](int64_t) {}).error.starts_with("open " + missing + ": "));
}

TEST(ZipVerify, ParallelWorkersReportTheFirstDamagedEntryAndProgressOnTheCallingThread) {
  TempDir dir;
  std::vector<Item> items;
  for (int i = 0; i < 40; ++i) items.push_back({"f" + std::to_string(i), randomBytes(20000, i)});
  std::string bytes = written(items).bytes;
  for (int damaged : {31, 12, 25}) {
    // Passes the 30-byte header and a three-character name such as "f12", then goes 100 bytes into
    // the data. The indices are given out of order on purpose: the lowest, 12, is entry 13 when
    // counted from one, and that one must be reported for every number of workers.
    const std::size_t at = nth(bytes, std::string("PK\x03\x04", 4), damaged) + 30 + 3 + 100;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
  }
  writeFile(dir.path() / "a.zip", bytes);
  for (unsigned workers : {1u, 2u, 8u}) {
    SCOPED_TRACE(workers);
    std::vector<int64_t> seen;
    const auto caller = std::this_thread::get_id();
    const auto result = verifyArchive((dir.path() / "a.zip").string(), workers, [&](int64_t p) {
      // Progress has to arrive on the thread that called verifyArchive; `seen` is filled without a
      // lock on that ground.
      EXPECT_EQ(std::this_thread::get_id(), caller);
      seen.push_back(p);
    });
    EXPECT_TRUE(result.error.starts_with("entry 13 \"f12\"")) << result.error;
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_LT(seen.back(), 100) << "100 only for a sound archive";
  }
  // The same items undamaged, to show that progress does reach 100 when the check succeeds.
  writeFile(dir.path() / "a.zip", written(items).bytes);
  std::vector<int64_t> seen;
  ASSERT_EQ(verifyArchive((dir.path() / "a.zip").string(), 2, [&](int64_t p) { seen.push_back(p); }).error, "");
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);
}

// A stop asked for while every worker is inside an entry ends those entries too, and none
// starts after it; the question comes on the calling thread, between progress reports.
TEST(ReadBack, ParallelWorkersEndTheEntriesUnderWayWhenStopped) {
  TempDir dir;
  // The entry function below never reads the archive, so its content does not matter; the file
  // only has to open.
  writeFile(dir.path() / "a.zip", written({{"a", "a"}}).bytes);
  for (unsigned workers : {1u, 3u}) {
    SCOPED_TRACE(workers);
    const auto caller = std::this_thread::get_id();
    uint64_t reported = 0;
    ReadBackOptions options;
    options.workers = workers;
    options.progress = [&](uint64_t done) { reported = done; };
    options.stopped = [&] {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      // Asks for a stop only after some progress was reported, so at least one entry is under way
      // by then.
      return reported > 0;
    };
    // Atomic because several workers may enter the function at the same time.
    std::atomic<unsigned> begun{0};
    const ReadBack read = readEntriesBack(dir.str("a.zip"), 10, options,
                                          [&](ArchiveFile&, std::size_t, ReadBackRun& run, std::string&) {
      ++begun;
      // Ends only when the run is abandoned, so a stop that failed to reach a worker would hang
      // the test. Raising `done` gives the progress report something above zero, which in turn
      // triggers the stop.
      while (!run.abandoned) {
        ++run.done;
        std::this_thread::yield();
      }
      return true;
    });
    EXPECT_TRUE(read.stopped);
    EXPECT_EQ(read.openError, "");
    // Ten entries were on offer, so equality shows that each worker began one and that none took
    // another after the stop.
    EXPECT_EQ(begun, workers);
  }
}

// The check of one entry, as a run that checks each entry once it is written calls it.
TEST(ZipVerify, OneEntryIsCheckedOnItsOwn) {
  TempDir dir;
  const std::string good = written(multiBlockItems()).bytes;
  writeFile(dir.path() / "a.zip", good);
  const auto read = readArchiveDirectory(dir.str("a.zip"));
  ASSERT_EQ(read.error, "");
  const auto& entries = read.value.entries;
  ArchiveFile file;
  std::string error;
  ASSERT_TRUE(file.open(dir.str("a.zip"), error)) << error;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    uint64_t end = 0, seen = 0;
    // The step function adds up the bytes it is told of and returns true to go on; false stops the
    // check, as a case below uses.
    ASSERT_TRUE(verifyEntry(file, entries[i], read.value.offset, end, error, [&](uint64_t n) { return seen += n, true; }))
        << error;
    EXPECT_EQ(seen, entries[i].compressedSize);
    // `end` must lie where the next local header starts, thus past any data descriptor; for the
    // last entry that is the start of the directory.
    EXPECT_EQ(end, i + 1 < entries.size() ? entries[i + 1].offset : read.value.offset);
  }
  const ArchiveEntry& text = entries[1];
  uint64_t end = 0;
  const struct {
    const char* what;
    // 100 bytes after the local header's start falls inside the compressed text, so the data
    // cannot end before this limit.
    uint64_t limit;
    std::function<bool(uint64_t)> step;
    std::string expected;
  } cases[] = {
      {"the limit before the data's end", text.offset + 100, nullptr, "the data runs into the central directory"},
      {"stopped", read.value.offset, [](uint64_t) { return false; }, "stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared so that a message left by the previous case cannot satisfy this one.
    error.clear();
    EXPECT_FALSE(verifyEntry(file, text, c.limit, end, error, c.step));
    EXPECT_TRUE(error.starts_with(c.expected)) << error;
  }
  std::string bytes = good;
  // Changes one bit 500 bytes past the header and name. The directory is untouched, so the entries
  // read from a.zip still describe b.zip.
  bytes[text.offset + 30 + text.rawName.size() + 500] ^= 0x10;
  writeFile(dir.path() / "b.zip", bytes);
  ArchiveFile damaged;
  ASSERT_TRUE(damaged.open(dir.str("b.zip"), error)) << error;
  error.clear();
  EXPECT_FALSE(verifyEntry(damaged, text, read.value.offset, end, error));
  EXPECT_NE(error, "");
  EXPECT_TRUE(verifyEntry(damaged, entries[2], read.value.offset, end, error)) << "the others stay sound";
}

// ---- Extra fields, laid out by hand -----------------------------------------

struct Bytes {
  // Builds records by chaining: each call appends to `s` and returns the same object.
  std::string s;
  Bytes& u16(uint64_t v) { return put(v, 2); }
  Bytes& u32(uint64_t v) { return put(v, 4); }
  Bytes& u64(uint64_t v) { return put(v, 8); }
  Bytes& text(std::string_view t) { s += t; return *this; }
  Bytes& put(uint64_t v, int n) {
    // Low byte first, as ZIP wants it: u16(0x5455) appends 55 54. Bits above the chosen width are
    // dropped.
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
  }
};

// Id, length, then data: an empty field with id 0xCAFE is the four bytes FE CA 00 00.
std::string extraField(uint16_t id, std::string_view data) { return Bytes().u16(id).u16(data.size()).text(data).s; }

// One stored entry without a data descriptor.
struct HandEntry {
  std::string localExtra, centralExtra;
  uint16_t version = 20, flags = 0, method = 0;
  bool zip64 = false;  // the central sizes and offset hold all ones, their values stand in a ZIP64 field
};

// Lays out local header, data, central header and end record by hand, giving control over fields
// that the tests want malformed. The content is 12 bytes and stored, so both sizes are 12, and the
// local header's offset is 0. The extra areas are copied as given, without any check.
std::string handMade(const HandEntry& e) {
  const std::string name = "hand.txt", content = "made by hand";
  const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()));
  Bytes b;
  b.u32(0x04034B50).u16(e.version).u16(e.flags).u16(e.method).u16(0).u16(0).u32(crc);
  b.u32(content.size()).u32(content.size()).u16(name.size()).u16(e.localExtra.size());
  b.text(name).text(e.localExtra).text(content);
  const uint64_t directory = b.s.size();
  std::string extra = e.centralExtra;
  // Appended after the caller's own fields, so a case that already passes a ZIP64 field ends up
  // with two. The order is size, compressed size, offset.
  if (e.zip64) extra += extraField(1, Bytes().u64(content.size()).u64(content.size()).u64(0).s);
  const uint64_t size32 = e.zip64 ? 0xFFFFFFFF : content.size();
  b.u32(0x02014B50).u16(20).u16(e.version).u16(e.flags).u16(e.method).u16(0).u16(0).u32(crc);
  b.u32(size32).u32(size32).u16(name.size()).u16(extra.size()).u16(0).u16(0).u16(0).u32(0);
  b.u32(e.zip64 ? 0xFFFFFFFF : 0).text(name).text(extra);
  const uint64_t directorySize = b.s.size() - directory;
  b.u32(0x06054B50).u16(0).u16(0).u16(1).u16(1).u32(directorySize).u32(directory).u16(0);
  return b.s;
}

TEST(ZipVerify, AnyWellFormedExtraFieldIsAcceptedAndTheZip64OneChecked) {
  TempDir dir;
  // One flags byte and four of time make 5 bytes of data, 9 with the field's head. Cutting off the
  // last byte leaves a field that claims more than is there; keeping only 3 bytes does not even
  // leave a whole head.
  const std::string stamp = extraField(0x5455, Bytes().put(1, 1).u32(1700000000).s);
  // Eight bytes of value in an entry whose 32-bit fields are not all ones, so none should be
  // present.
  const std::string zip64Small = extraField(1, Bytes().u64(12).s);
  const std::string zip64Whole = extraField(1, Bytes().u64(12).u64(12).u64(0).s);
  const struct {
    const char* what;
    HandEntry entry;
    std::string error;  // "" for a sound archive, else the start of what follows the entry's name
  } cases[] = {
      {"extended timestamps in both headers", {stamp, stamp}, ""},
      {"an unknown empty field", {"", extraField(0xCAFE, "")}, ""},
      {"ZIP64 field for small values", {"", "", 45, 0, 0, true}, ""},
      {"ZIP64 field and timestamp", {stamp, stamp, 45, 0, 0, true}, ""},
      {"a field longer than the extra area", {"", stamp.substr(0, stamp.size() - 1)}, "central header 0 bytes"},
      {"a field cut short in the local header", {stamp.substr(0, 3), ""}, "local header: an extra field is cut short"},
      {"two ZIP64 fields", {"", zip64Whole, 45, 0, 0, true}, "central header 0 bytes into the directory: two ZIP64"},
      {"a ZIP64 field where no value overflows", {"", zip64Small}, "central header 0 bytes into the directory: the ZIP64 extra field holds 8 bytes instead of 0"},
      {"ZIP64 without version 45", {"", "", 20, 0, 0, true}, "central header 0 bytes into the directory: version needed 20"},
      {"encrypted", {"", "", 20, 1}, "central header 0 bytes into the directory: unexpected flag bits 0x1"},
      {"another method", {"", "", 20, 0, 12}, "central header 0 bytes into the directory: compression method 12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = verifyBytes(dir.path() / "a.zip", handMade(c.entry));
    if (c.error.empty()) {
      EXPECT_EQ(result.error, "");
      EXPECT_EQ(result.value.dataBytes, 12u);
    } else {
      // Searched for anywhere in the message, because the text naming the entry may come before
      // it.
      EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    }
  }
}

#ifndef _WIN32
// An entry of more than 4 GiB: ZIP64 field, wide data descriptor (left to Linux: Wine is slow at it).
TEST(ZipVerify, EntryLargerThanFourGiB) {
  TempDir dir;
  // Cut to 32 bits this size would read as 12345, so a lost upper half shows up in the byte count.
  const uint64_t bigSize = (uint64_t{1} << 32) + 12345;
  {
    // Writes straight to disk instead of keeping the archive in memory. The enclosing block
    // destroys writer and sink, which closes the file before it is verified.
    struct FileSink : ZipSink {
      std::ofstream out;
      bool write(const void* data, std::size_t size) override {
        return static_cast<bool>(out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size)));
      }
    } sink;
    sink.out.open(dir.path() / "big.zip", std::ios::binary);
    ZipWriter writer(sink);
    ASSERT_TRUE(writer.beginFile("zeros.bin"));
    const std::string zeros(1 << 20, '\0');
    // 4096 full chunks of 1 MiB and a last one of 12345 bytes. Zeros compress to a few megabytes,
    // so only the uncompressed size passes the 32-bit limit.
    for (uint64_t left = bigSize; left > 0; left -= std::min<uint64_t>(left, zeros.size()))
      ASSERT_TRUE(writer.write(zeros.data(), std::min<uint64_t>(left, zeros.size())));
    // A second entry shows that the check finds its way past the large one's wide descriptor.
    ASSERT_TRUE(writer.beginFile("after.txt"));
    ASSERT_TRUE(writer.write("after", 5));
    ASSERT_TRUE(writer.finish());
  }
  const auto result = verifyArchive((dir.path() / "big.zip").string(), 2, [](int64_t) {});
  ASSERT_EQ(result.error, "");
  EXPECT_EQ(result.value.entries, 2u);
  EXPECT_EQ(result.value.dataBytes, bigSize + 5);
}

#endif

}  // namespace
