// The ZIP writer's archives, read back byte by byte and by other tools
// (unzip, Python's zipfile, 7z).
#include "core/zip_writer.h"
#include "platform/platform.h"
#include "test_support.h"
#include "zip_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Default size of one write() call in these tests. The item "exactly-one-chunk.txt" is built from
// it as well, so a file that ends exactly on a chunk edge stays covered if the value changes.
constexpr std::size_t kChunk = 32 * 1024;
// Taken from the writer so that file sizes, expected block counts and sync flush offsets below
// follow its block size. The dictionary arithmetic further down steps back kWindow bytes from a
// block start, so a block must be at least 32 KiB.
constexpr std::size_t kDeflateBlock = ZipWriter::kDeflateBlockSize;
// The farthest a Deflate match can reach back, and so the length of the dictionary that a later
// block may need. It equals kChunk only by value; the two can change independently.
constexpr std::size_t kWindow = 32 * 1024;
constexpr uint64_t kFourGiB = uint64_t{1} << 32;

// ---- Sinks -----------------------------------------------------------------

struct MemorySink : ZipSink {
  std::string bytes;
  // One element per write() call, so a test can check how the writer groups its output and not
  // only which bytes come out.
  std::vector<std::size_t> writeSizes;
  bool write(const void* data, std::size_t size) override {
    bytes.append(static_cast<const char*>(data), size);
    writeSizes.push_back(size);
    return true;
  }
};

// Accepts writes until they would pass `budget` bytes, then refuses every call.
struct FailingSink : ZipSink {
  // A budget of UINT64_MAX makes a sink that does not refuse in practice, while it still counts
  // what it accepts.
  explicit FailingSink(uint64_t budget) : budget(budget) {}
  uint64_t budget;
  uint64_t accepted = 0;
  bool refused = false;
  // Stays 0 as long as the writer stops calling its sink after the first refusal, which the tests
  // below require.
  int callsAfterRefusal = 0;
  bool write(const void*, std::size_t size) override {
    if (refused) {
      ++callsAfterRefusal;
      return false;
    }
    // A write is taken whole or refused whole. With a budget of 5000 and writes of 4096 bytes, the
    // first is accepted and the second refused, leaving `accepted` at 4096.
    if (accepted + size > budget) {
      refused = true;
      return false;
    }
    accepted += size;
    return true;
  }
};

// Writes into a file; `skip` leaves a hole of that many bytes in front (sparse on disk).
class FileSink : public ZipSink {
 public:
  explicit FileSink(const fs::path& path, uint64_t skip = 0)
      : out_(path, std::ios::binary | std::ios::trunc) {
    // Seeking past the end of the fresh file writes nothing yet; the first write then lands there
    // and the gap reads as zeros. The same number has to be given to the ZipWriter as its start
    // offset, or the offsets in the archive would not match the file.
    if (skip > 0) out_.seekp(static_cast<std::streamoff>(skip));
  }
  bool write(const void* data, std::size_t size) override {
    out_.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // The stream keeps its error state, so after one failed write the later ones report failure
    // too.
    return static_cast<bool>(out_);
  }
  // The stream buffers, so an error in the last bytes may only show when closing flushes them.
  // Call this after finish() and check the result before a tool opens the file.
  bool close() {
    out_.close();
    return !out_.fail();
  }

 private:
  std::ofstream out_;
};


// ---- Content ---------------------------------------------------------------

std::string randomBytes(std::size_t size, uint64_t seed) {
  // The standard fixes this generator's sequence, so a seed gives the same bytes in each run and
  // on each platform. Random bytes hardly compress, which keeps the Deflate output about as long
  // as the input.
  std::mt19937_64 rng(seed);
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// A random pattern of `period` bytes, repeated.
std::string periodicBytes(std::size_t size, std::size_t period, uint64_t seed) {
  // `period` must be above zero, because an empty pattern would never let the loop below reach
  // `size`. With a period of 1000, each byte after the first 1000 has its match within Deflate's
  // 32 KiB window.
  const std::string pattern = randomBytes(period, seed);
  std::string s;
  while (s.size() < size) s += pattern;
  s.resize(size);
  return s;
}

std::string textBytes(std::size_t size) {
  std::string s;
  // The running line number keeps the text compressible without making it strictly periodic. The
  // loop overshoots by up to one line and the resize cuts it, so the last line may end in the
  // middle.
  for (int line = 0; s.size() < size; ++line) s += "line " + std::to_string(line) + " of plain text\n";
  s.resize(size);
  return s;
}

uint32_t crcOf(std::string_view data) {
  // crc32_z takes a size_t length, where crc32 takes a uInt, so the size needs no narrowing. Empty
  // data gives 0, which is also what a folder entry is expected to hold.
  return static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// Serves both as input for the writer and as the expectation for what is read back. A trailing
// slash alone decides how an item is written, and the content of a folder item is not handed over.
struct Item {
  std::string name;  // folders end with "/"
  std::string content;
  std::optional<int64_t> modified = std::nullopt;
  bool folder() const { return !name.empty() && name.back() == '/'; }
};

// Hands each file's content over in chunks, 32 KiB as the backup run does unless told.
void writeItems(ZipWriter& writer, const std::vector<Item>& items, std::size_t chunk = kChunk) {
  // No call closes a file: the next beginFile(), addFolder() or finish() ends the open one. The
  // ASSERT macros return from this function only, so after a failure the caller still runs on.
  for (const Item& item : items) {
    if (item.folder()) {
      ASSERT_TRUE(writer.addFolder(item.name, item.modified)) << item.name;
      continue;
    }
    ASSERT_TRUE(writer.beginFile(item.name, item.modified)) << item.name;
    // `chunk` must be above zero. A file of 200,007 bytes goes over as six chunks of 32,768 and
    // one of 3,399; an empty file gets no write() call and still has to become a valid entry.
    for (std::size_t at = 0; at < item.content.size(); at += chunk) {
      const std::size_t n = std::min(chunk, item.content.size() - at);
      ASSERT_TRUE(writer.write(item.content.data() + at, n));
    }
  }
}

// Builds the archive at offset 0 of its file. The last two parameters change only how the work is
// done, which lets the block tests compare archives made with different values.
std::string archiveOf(const std::vector<Item>& items, unsigned workers = 0, std::size_t chunk = kChunk) {
  MemorySink sink;
  ZipWriter writer(sink, 0, workers);
  writeItems(writer, items, chunk);
  // EXPECT and not ASSERT, because ASSERT macros need a function that returns void.
  EXPECT_TRUE(writer.finish());
  // The bytes are copied while the writer still exists, so finish() itself must have delivered the
  // last partial block; nothing here can depend on the destructor.
  return sink.bytes;
}

// Mixes folders and files, ASCII and Chinese names, a file in a folder that has no entry of its
// own, and a tilde, which needs the UTF-8 flag although it is ASCII. No item has a time.
std::vector<Item> mixedItems() {
  return {
      {"桌面/sub/", ""},
      {"桌面/sub/a.txt", textBytes(300 * 1000)},
      {"桌面/sub/random.bin", randomBytes(200 * 1000 + 7, 1)},
      {"plan.txt/plan.txt", ""},
      {"notes/", ""},
      {"notes/~draft.txt", "tilde\n"},
      {"notes/exactly-one-chunk.txt", textBytes(kChunk)},
      {"Chrome 书签/Chrome_bookmarks.html", "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"},
  };
}

// Files around and across the Deflate block size, random and compressible.
const std::vector<Item>& blockItems() {
  // Built once and returned by reference, since the content is large and several tests use it. The
  // sizes give one block for the empty, the small and the exact-block file, two for one byte more,
  // four for three and a half blocks, three for "many.bin" and four for "periodic.bin".
  static const std::vector<Item> items = {
      {"blocks/", ""},
      {"blocks/empty.txt", ""},
      {"blocks/small.txt", textBytes(10 * 1000)},
      {"blocks/one-block.bin", randomBytes(kDeflateBlock, 2)},
      {"blocks/one-block-and-a-byte.txt", textBytes(kDeflateBlock + 1)},
      {"blocks/many.txt", textBytes(3 * kDeflateBlock + kDeflateBlock / 2)},
      {"blocks/many.bin", randomBytes(2 * kDeflateBlock + 12345, 3)},
      {"blocks/periodic.bin", periodicBytes(3 * kDeflateBlock + 77, 1000, 4)},
  };
  return items;
}

// Times on files and folders, with and without the extended timestamp's 32 bits.
std::vector<Item> timedItems() {
  // The undated file shares the archive with dated ones, so a time carried over from the entry
  // before would show. The negative time checks that the field is signed, and 1 << 32 is just the
  // kind of value that would turn into 0 if cut to 32 bits.
  return {
      {"dated/", "", 1600000000},
      {"dated/a.txt", "text", 1700000000},
      {"dated/undated.txt", "none"},
      {"dated/1970.txt", "", 0},                      // DOS fields clamp to 1980
      {"dated/1969.txt", "", -86400},
      {"dated/2106.txt", "", int64_t{1} << 32},       // beyond the timestamp: DOS fields only
  };
}

// The extended timestamp's 32 bits hold the time.
bool hasTimestamp(const Item& item) {
  // The field is signed, so its range ends at 2,147,483,647, in January 2038. From timedItems(), 0
  // and -86400 pass and 1 << 32 does not. The optional is tested first, as it may only be
  // dereferenced when it holds a value.
  return item.modified && *item.modified >= INT32_MIN && *item.modified <= INT32_MAX;
}

// Each entry's fields as the archive's readers expect them, for an archive
// whose offsets all stay below 4 GiB; times in the local zone.
void expectPlainEntry(const Entry& e, const Item& item) {
  SCOPED_TRACE(item.name);
  // Bit 11 of the flags tells readers that the name is UTF-8. The expectation uses the writer's
  // own rule; Utf8FlagFollowsTheCharacterRule tests that rule against fixed cases.
  const uint64_t utf8 = zipNameNeedsUtf8Flag(item.name) ? 0x800 : 0;
  const LocalHeader& l = e.local;
  const CentralHeader& c = e.central;
  EXPECT_EQ(l.name, item.name);
  EXPECT_EQ(c.name, item.name);
  // The conversion runs in the local zone at the time of the check, so the zone must be the same
  // as when the archive was written. An entry without a time gets the default DosTime.
  const plat::DosTime dos = item.modified ? plat::localDosTime(*item.modified) : plat::DosTime{};
  const std::optional<int64_t> timestamp = hasTimestamp(item) ? item.modified : std::nullopt;
  EXPECT_EQ(l.version, 20u);
  EXPECT_EQ(l.time, dos.time);
  EXPECT_EQ(l.date, dos.date);
  // The local header goes out before the content is known, so a file has zeros here and its real
  // values in the descriptor behind the data. For a folder the zeros are the real values.
  EXPECT_EQ(l.crc, 0u);
  EXPECT_EQ(l.compressedSize, 0u);
  EXPECT_EQ(l.size, 0u);
  // Nine bytes: a 2-byte id, a 2-byte length, one flags byte and a 4-byte time.
  EXPECT_EQ(l.extraLength, timestamp ? 9u : 0u);
  EXPECT_EQ(l.modified, timestamp);
  // The low byte is the format version, 2.0; the high byte is the host system, where 0 means
  // MS-DOS. With that host the external attributes are not read as Unix permissions.
  EXPECT_EQ(c.madeBy, 20u);
  EXPECT_EQ(c.version, 20u);
  EXPECT_EQ(c.flags, l.flags);
  EXPECT_EQ(c.method, l.method);
  EXPECT_EQ(c.time, dos.time);
  EXPECT_EQ(c.date, dos.date);
  EXPECT_EQ(c.extraLength, timestamp ? 9u : 0u);
  EXPECT_EQ(c.modified, timestamp);
  EXPECT_EQ(c.commentLength, 0u);
  EXPECT_EQ(c.diskStart, 0u);
  EXPECT_EQ(c.internalAttributes, 0u);
  EXPECT_EQ(c.externalAttributes, 0u);
  if (item.folder()) {
    // A folder has no data, so it is stored with method 0 and without the descriptor bit. The
    // return below skips the file checks, which would fail on it.
    EXPECT_EQ(l.flags, utf8);
    EXPECT_EQ(l.method, 0u);
    EXPECT_FALSE(e.descriptor.present);
    EXPECT_EQ(c.crc, 0u);
    EXPECT_EQ(c.compressedSize, 0u);
    EXPECT_EQ(c.size, 0u);
    return;
  }
  // Bit 3 announces the descriptor after the data. Without it, readers would believe the zero
  // sizes in the local header.
  EXPECT_EQ(l.flags, 0x8 | utf8);
  EXPECT_EQ(l.method, 8u);
  EXPECT_EQ(e.content, item.content);
  // Stops here when there is no descriptor, because the comparisons below would only repeat the
  // failure with meaningless values.
  ASSERT_TRUE(e.descriptor.present);
  EXPECT_FALSE(e.descriptor.wide);
  EXPECT_EQ(e.descriptor.crc, crcOf(item.content));
  // The descriptor is compared with the data itself and the central header with the descriptor, so
  // an error points to the place where the wrong value first appears.
  EXPECT_EQ(e.descriptor.compressedSize, e.rawData.size());
  EXPECT_EQ(e.descriptor.size, item.content.size());
  EXPECT_EQ(c.crc, e.descriptor.crc);
  EXPECT_EQ(c.compressedSize, e.descriptor.compressedSize);
  EXPECT_EQ(c.size, e.descriptor.size);
}

// Raw Deflate of the whole content in one call, with the writer's parameters.
std::string referenceDeflate(std::string_view content) {
  z_stream zs{};
  // The window bits of -15 select a 32 KiB window without zlib header or trailer. Level, memory
  // level and strategy all influence which of many valid streams comes out, so each has to agree
  // with the writer for a byte comparison to work.
  EXPECT_EQ(deflateInit2(&zs, 5, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound() gives the worst case for these parameters, so one Z_FINISH call has enough room
  // and must return Z_STREAM_END. It needs the initialised stream, hence the order.
  std::string out(deflateBound(&zs, content.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  zs.avail_in = static_cast<uInt>(content.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

#ifndef _WIN32
// ---- Other tools -----------------------------------------------------------

struct CommandResult {
  // Zero means success. The value 1 matters for unzip, which uses it for warnings.
  int status;
  std::string output;
};

CommandResult run(const std::string& command) {
  std::string output;
  const int status = runCommand(command, &output);
  return {status, output};
}

// Looks at the exit status only; `command -v` succeeds when the shell can find the tool.
bool haveTool(const std::string& name) { return run("command -v " + name).status == 0; }

// One line per entry: name, flag bits, sizes, header offset, the length and CRC-32 of
// the content as zipfile reads it (it checks the stored CRC on the way), date and time.
constexpr const char* kPythonLister = R"(import sys, zipfile, zlib
with zipfile.ZipFile(sys.argv[1]) as archive:
    bad = archive.testzip() if sys.argv[2] == "test" else None
    if bad is not None:
        sys.exit("bad entry: " + bad)
    for info in archive.infolist():
        length, crc = 0, 0
        if sys.argv[2] == "test" or info.file_size < (1 << 20):
            with archive.open(info) as entry:
                while chunk := entry.read(1 << 20):
                    length += len(chunk)
                    crc = zlib.crc32(chunk, crc)
        line = "%s\t%d\t%d\t%d\t%d\t%d\t%d\t%04d-%02d-%02d %02d:%02d:%02d\n" % ((info.filename,
            info.flag_bits, info.file_size, info.compress_size, info.header_offset, length, crc)
            + info.date_time)
        sys.stdout.buffer.write(line.encode("utf-8"))
)";

// Fields in the order in which the Python script prints them. In "small" mode the script does not
// read entries of 1 MiB or more, so their readLength and readCrc are 0.
struct ListedEntry {
  std::string name;
  uint64_t flags, size, compressedSize, offset, readLength, readCrc;
  std::string dateTime;
};

std::vector<ListedEntry> listWithPython(const fs::path& dir, const fs::path& archive, bool testAll) {
  EXPECT_TRUE(haveTool("python3")) << "python3 is needed";
  const fs::path script = dir / "list.py";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before Python opens it.
  std::ofstream(script) << kPythonLister;
  // The single quotes keep spaces in the paths together, but a path that contains a single quote
  // would break the command.
  const CommandResult r = run("python3 '" + script.string() + "' '" + archive.string() + "' " +
                              (testAll ? "test" : "small"));
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<ListedEntry> entries;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    ListedEntry e{};
    std::istringstream fields(line);
    // Names may contain spaces, so the name is split off at the tab first and the numbers are read
    // after it. A tab or line break within a name would upset this format.
    std::getline(fields, e.name, '\t');
    // std::ws removes the tab before the date; the date has a space in it and is therefore read as
    // the rest of the line.
    fields >> e.flags >> e.size >> e.compressedSize >> e.offset >> e.readLength >> e.readCrc >> std::ws;
    std::getline(fields, e.dateTime);
    entries.push_back(e);
  }
  return entries;
}

// Info-ZIP's unzip reads the names of MS-DOS-made entries that carry a ZIP64
// field through its code page conversion and then warns (status 1) that the
// local name differs; it still tests every entry against its CRC. Only that
// warning may be tolerated, and only where the caller expects it.
void expectUnzipAccepts(const fs::path& archive, bool tolerateLocalNameNote = false) {
  ASSERT_TRUE(haveTool("unzip")) << "unzip is needed";
  // -t tests each entry against its CRC without extracting, and -qq leaves little but complaints
  // in the output, which lets the loop below treat each line as one.
  const CommandResult unzip = run("unzip -tqq '" + archive.string() + "'");
  // Tolerated status 1 still needs each line to be one of the two known notes. Status 0 passes and
  // anything above 1 fails in the check at the end, whether or not the note is tolerated.
  if (tolerateLocalNameNote && unzip.status == 1) {
    std::istringstream lines(unzip.output);
    for (std::string line; std::getline(lines, line);) {
      const bool note = line.empty() || line.find("mismatching \"local\" filename") != std::string::npos ||
                        line.find("continuing with \"central\" filename version") != std::string::npos;
      EXPECT_TRUE(note) << line;
    }
    return;
  }
  EXPECT_EQ(unzip.status, 0) << unzip.output;
}

void expect7zAccepts(const fs::path& archive) {
  ASSERT_TRUE(haveTool("7z")) << "7z is needed";
  const CommandResult sevenZip = run("7z t -bd '" + archive.string() + "'");
  EXPECT_EQ(sevenZip.status, 0) << sevenZip.output;
  EXPECT_NE(sevenZip.output.find("Everything is Ok"), std::string::npos) << sevenZip.output;
  // The text is searched in addition to the status, so a complaint printed beside a success also
  // fails. 7z prints the archive's path too, so file and directory names must not contain these
  // words.
  for (const char* complaint : {"Warning", "WARNING", "Error", "ERROR"}) {
    EXPECT_EQ(sevenZip.output.find(complaint), std::string::npos) << sevenZip.output;
  }
}

void expectToolsAccept(const fs::path& archive) {
  expectUnzipAccepts(archive);
  expect7zAccepts(archive);
}
#endif

// ---- Layout ----------------------------------------------------------------

TEST(ZipWriterLayout, ArchiveWithoutEntriesIsTheBareEndRecord) {
  MemorySink sink;
  ZipWriter writer(sink);
  ASSERT_TRUE(writer.finish());
  // The end record is a 4-byte signature followed by disk numbers, entry counts, directory size,
  // directory offset and comment length, 18 bytes that are zero when there are no entries.
  const std::string expected = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  EXPECT_EQ(sink.bytes, expected);
  EXPECT_EQ(writer.bytesWritten(), 22u);
}

TEST(ZipWriterLayout, EntriesCarryTheirFieldsInOrder) {
  const std::vector<Item> items = mixedItems();
  const std::string bytes = archiveOf(items);
  const Archive a = readArchive(bytes);
  // Checked with ASSERT because the loop indexes both vectors with the same counter.
  ASSERT_EQ(a.entries.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) expectPlainEntry(a.entries[i], items[i]);
  EXPECT_FALSE(a.zip64);
  EXPECT_EQ(a.end.disk, 0u);
  EXPECT_EQ(a.end.directoryDisk, 0u);
  EXPECT_EQ(a.end.diskEntries, items.size());
  EXPECT_EQ(a.end.totalEntries, items.size());
  EXPECT_EQ(a.end.commentLength, 0u);
}

// Larger files are cut into blocks (ZipWriterBlocks below), so their bytes differ.
TEST(ZipWriterLayout, FileUpToOneBlockIsOneLevelFiveRawDeflateStream) {
  // The mixed items go in unfiltered, so their largest file, 300,000 bytes, has to fit into one
  // block for the comparison to hold.
  std::vector<Item> items = mixedItems();
  for (const Item& item : blockItems()) {
    // The limit is inclusive: a file of exactly one block must end its stream there, without a
    // sync flush and an empty second block behind it.
    if (item.content.size() <= kDeflateBlock) items.push_back(item);
  }
  for (const Item& item : items) {
    if (item.folder()) continue;
    SCOPED_TRACE(item.name);
    const Archive a = readArchive(archiveOf({item}));
    ASSERT_EQ(a.entries.size(), 1u);
    // Content arrives in 32 KiB chunks while the reference compresses it in one call. Equal bytes
    // therefore also show that no chunk edge causes a flush.
    EXPECT_EQ(a.entries[0].rawData, referenceDeflate(item.content));
  }
}

TEST(ZipWriterLayout, BytesWrittenIsTheArchiveLength) {
  MemorySink sink;
  ZipWriter writer(sink);
  ASSERT_TRUE(writer.beginFile("a.txt"));
  ASSERT_TRUE(writer.write("abc", 3));
  EXPECT_EQ(sink.bytes.size(), 0u);  // still in the block buffer
  // 30 fixed header bytes plus the 5 of "a.txt"; there is no time and so no extra field. The count
  // runs ahead of the sink because it includes bytes that are still buffered.
  EXPECT_EQ(writer.bytesWritten(), 30u + 5u);  // the header; Deflate holds the content back
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(writer.bytesWritten(), sink.bytes.size());
}

// ---- Blocks ----------------------------------------------------------------

TEST(ZipWriterBlocks, BytesDependOnTheDataAloneNotOnWorkersOrChunks) {
  const std::vector<Item>& items = blockItems();
  const std::string first = archiveOf(items, 1);
  const Archive a = readArchive(first);
  ASSERT_EQ(a.entries.size(), items.size());
  // The one-worker archive is checked in full here, so the runs below need only equal it to be
  // correct too.
  for (std::size_t i = 0; i < items.size(); ++i) expectPlainEntry(a.entries[i], items[i]);
  // Chunks of 4099 bytes are just larger than the sink's 4096-byte writes. A chunk of eight blocks
  // passes each file in a single call, as the largest has about three and a half, so one write()
  // must be cut into several blocks.
  const struct {
    unsigned workers;
    std::size_t chunk;
  } runs[] = {{2, kChunk}, {4, kChunk}, {4, 4099}, {2, kDeflateBlock}, {3, 8 * kDeflateBlock}};
  for (const auto& run : runs) {
    SCOPED_TRACE(::testing::Message() << run.workers << " workers, chunks of " << run.chunk);
    const std::string bytes = archiveOf(items, run.workers, run.chunk);
    EXPECT_EQ(bytes.size(), first.size());
    // Compared through EXPECT_TRUE so that a mismatch does not print both archives; the size check
    // before it gives a first hint.
    EXPECT_TRUE(bytes == first) << "the archives differ";
  }
}

// Where a raw Deflate stream holds an empty stored block, the mark of a sync flush:
// the compressed offset right after it and the data offset there.
struct SyncMark {
  // Both offsets count from the start of the stream. `compressed` is where the next block's bytes
  // begin, so a stretch can be cut there and inflated alone.
  uint64_t compressed, data;
};

std::vector<SyncMark> syncMarks(std::string_view raw) {
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, -15), Z_OK);
  // The inflated bytes are thrown away and the buffer is reused each round; only the stream's
  // running totals matter.
  std::vector<unsigned char> out(1 << 16);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  zs.avail_in = static_cast<uInt>(raw.size());
  std::vector<SyncMark> marks;
  // No data offset can have this value, so the first boundary is not mistaken for a repeat of an
  // earlier one.
  uint64_t dataAtLastBoundary = UINT64_MAX;
  for (;;) {
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    // Z_BLOCK stops before each block header; 128 in data_type says it stopped there.
    const int rc = inflate(&zs, Z_BLOCK);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) {
      ADD_FAILURE() << "inflate: " << rc;
      break;
    }
    // inflate() also returns when the output buffer is full. That is no boundary, so the loop just
    // goes on with a fresh buffer.
    if (!(zs.data_type & 128)) continue;
    // The low three bits count unused bits in the last input byte; a stored block ends on a byte
    // edge, so they must be 0. The length check keeps the subtraction below from wrapping.
    const bool aligned = (zs.data_type & 7) == 0 && zs.total_in >= 4;
    // An unchanged data offset means the block that just ended was empty. Together with its length
    // 0 and the complement FFFF this identifies the flush; the four bytes alone could also occur
    // inside compressed data.
    if (aligned && zs.total_out == dataAtLastBoundary &&
        raw.substr(zs.total_in - 4, 4) == std::string_view("\0\0\xFF\xFF", 4))
      marks.push_back({zs.total_in, zs.total_out});
    // Updated at each boundary, marked or not. A flush shows as two boundaries with one data
    // offset: the end of the data block, then the end of the empty one.
    dataAtLastBoundary = zs.total_out;
  }
  inflateEnd(&zs);
  return marks;
}

// Inflates a stretch of a raw Deflate stream primed with `dictionary`; nullopt when refused.
std::optional<std::string> inflateStretch(std::string_view stretch, std::string_view dictionary) {
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, -15), Z_OK);
  if (!dictionary.empty()) {
    // Raw streams carry no dictionary id, so the dictionary has to be set before the first
    // inflate() call. A match that reaches back before the stretch finds its bytes there.
    EXPECT_EQ(inflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(dictionary.data()),
                                   static_cast<uInt>(dictionary.size())), Z_OK);
  }
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stretch.data()));
  zs.avail_in = static_cast<uInt>(stretch.size());
  std::string result;
  std::vector<char> out(1 << 16);
  int rc;
  // Goes on while input is left or the output buffer came back full, since a full buffer may hide
  // more pending data. A match that reaches further back than the known data ends the loop with a
  // data error.
  do {
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&zs, Z_NO_FLUSH);
    result.append(out.data(), out.size() - zs.avail_out);
  } while (rc == Z_OK && (zs.avail_in > 0 || zs.avail_out == 0));
  inflateEnd(&zs);
  // Z_BUF_ERROR: a stretch that ends in a sync flush has no more to give.
  if ((rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) || zs.avail_in > 0) return std::nullopt;
  return result;
}

// Each block after a file's first ends the one before with a sync flush at a fixed data
// offset, and is primed with the 32 KiB before it: it inflates from there with those
// bytes as its dictionary, and the periodic file's blocks need them.
TEST(ZipWriterBlocks, BlocksEndInSyncFlushesAndStartFromTheDataBeforeThem) {
  const std::vector<Item>& items = blockItems();
  const Archive a = readArchive(archiveOf(items, 4));
  ASSERT_EQ(a.entries.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    if (item.folder()) continue;
    SCOPED_TRACE(item.name);
    const std::string& raw = a.entries[i].rawData;
    const std::vector<SyncMark> marks = syncMarks(raw);
    // Division rounded up: one block gives 1, one block and a byte gives 2. The empty file would
    // give 0 but still has one stream, hence the minimum of 1.
    const std::size_t blocks = std::max<std::size_t>(1, (item.content.size() + kDeflateBlock - 1) / kDeflateBlock);
    ASSERT_EQ(marks.size(), blocks - 1);
    for (std::size_t k = 1; k < blocks; ++k) {
      SCOPED_TRACE(k);
      const uint64_t start = marks[k - 1].compressed;
      // A stretch ends at the next mark, so it includes its own closing sync flush; the last one
      // runs to the end of the stream.
      const uint64_t end = k + 1 < blocks ? marks[k].compressed : raw.size();
      EXPECT_EQ(marks[k - 1].data, k * kDeflateBlock);
      const std::string_view content = item.content;
      const std::string_view stretch = std::string_view(raw).substr(start, end - start);
      const std::optional<std::string> inflated =
          inflateStretch(stretch, content.substr(k * kDeflateBlock - kWindow, kWindow));
      ASSERT_TRUE(inflated.has_value());
      // substr() clamps at the end of the content, so the shorter last block needs no special
      // case.
      EXPECT_TRUE(*inflated == content.substr(k * kDeflateBlock, kDeflateBlock)) << "block differs";
      if (item.name == "blocks/periodic.bin") {
        // The pattern repeats every 1000 bytes, so the block's first matches point before its
        // start and are refused without a dictionary. For random data such a match is not to be
        // expected, so the other files are not asserted.
        EXPECT_FALSE(inflateStretch(stretch, "").has_value());
      }
    }
  }
}

// A writer that goes before finish() leaves no thread behind, with blocks in flight or
// after its sink has failed.
TEST(ZipWriterBlocks, WriterGoneMidStreamJoinsItsWorkers) {
  // Random data compresses to about its own size, so a budget of three blocks runs out in the
  // middle of the six.
  const std::string data = randomBytes(6 * kDeflateBlock, 5);
  for (const uint64_t budget : {uint64_t{0}, uint64_t{3} * kDeflateBlock, UINT64_MAX}) {
    SCOPED_TRACE(budget);
    // Declared outside the inner scope, so the sink outlives the writer and calls made by its
    // destructor are counted as well.
    FailingSink sink(budget);
    {
      ZipWriter writer(sink, 0, 4);
      ASSERT_TRUE(writer.beginFile("big.bin"));
      // The results are ignored because writes may fail here once the budget is spent. Each call
      // passes a full kChunk, so the data size must be a multiple of it.
      for (std::size_t at = 0; at < data.size(); at += kChunk) writer.write(data.data() + at, kChunk);
    }
    EXPECT_EQ(sink.callsAfterRefusal, 0);
  }
}

// ---- Names -----------------------------------------------------------------

TEST(ZipWriterNames, Utf8FlagFollowsTheCharacterRule) {
  // A false has two meanings: the name needs no flag, or it is not valid UTF-8 and must not claim
  // to be. Backslash is printable ASCII yet needs the flag. The invalid cases sit on the edges of
  // the encoding: F4 90 80 80, for instance, would decode to 0x110000, one above the last code
  // point.
  const struct {
    std::string name;
    bool flag;
  } cases[] = {
      {"plan.txt/plan.txt", false},
      {" !#$%&'()+,-.;=@[]^_`{}", false},  // printable ASCII up to U+007D
      {"", false},
      {"a~b", true},                 // U+007E is above U+007D
      {"a\x7F", true},               // DEL
      {"back\\slash", true},
      {"tab\there", true},
      {std::string("nul\0", 4), true},
      {"桌面/sub/a.txt", true},
      {"caf\xC3\xA9", true},                  // two-byte form
      {"\xF0\x9F\x98\x80", true},             // four-byte form
      {"\xF4\x8F\xBF\xBF", true},             // U+10FFFF, the last code point
      {"\xEF\xBF\xBF", true},                 // U+FFFF
      {"\xF4\x90\x80\x80", false},            // above U+10FFFF
      {"\xED\xA0\x80", false},                // a surrogate
      {"\xC0\xAF", false},                    // overlong "/"
      {"\xE0\x80\xAF", false},                // overlong, three bytes
      {"\xF0\x80\x80\xAF", false},            // overlong, four bytes
      {"\xE6\xA1", false},                    // cut short
      {"\x80", false},                        // a lone continuation byte
      {"\xFF", false},
      {"ok\\\xE6\xA1", false},                // needs the flag but is not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(zipNameNeedsUtf8Flag(c.name), c.flag) << '"' << c.name << '"';
}

TEST(ZipWriterNames, RefusedNamesAddNothingAndLeaveTheWriterWorking) {
  MemorySink sink;
  ZipWriter writer(sink);
  // The name length is a 16-bit field, so 65,535 bytes is the longest name that fits.
  const std::string longest(65535, 'n');
  ASSERT_TRUE(writer.beginFile("kept.txt"));
  // The refusal still ends the open entry: "kept.txt" is complete from here on and the write below
  // has nowhere to go.
  EXPECT_FALSE(writer.beginFile(""));
  EXPECT_FALSE(writer.write("x", 1)) << "no entry is open after a refusal";
  EXPECT_FALSE(writer.beginFile("folder/"));
  EXPECT_FALSE(writer.beginFile(longest + "n"));
  EXPECT_FALSE(writer.addFolder(""));
  EXPECT_FALSE(writer.addFolder(longest));  // with its "/" one byte too long
  // The writer appends the missing slash, which is why the entry reads back as "no-slash/". The
  // same slash made the longest name too long for a folder above.
  EXPECT_TRUE(writer.addFolder("no-slash"));
  EXPECT_TRUE(writer.beginFile(longest));
  // A refused name is the caller's problem and is kept apart from a sink failure, which would make
  // the writer refuse everything after it.
  EXPECT_FALSE(writer.failed());
  ASSERT_TRUE(writer.finish());
  const Archive a = readArchive(sink.bytes);
  ASSERT_EQ(a.entries.size(), 3u);
  expectPlainEntry(a.entries[0], {"kept.txt", ""});
  expectPlainEntry(a.entries[1], {"no-slash/", ""});
  expectPlainEntry(a.entries[2], {longest, ""});
}

// ---- The sink --------------------------------------------------------------

TEST(ZipWriterSink, BytesReachTheSinkInFullBlocks) {
  MemorySink sink;
  ZipWriter writer(sink);
  writeItems(writer, mixedItems());
  ASSERT_TRUE(writer.finish());
  // Makes sure that the loop below has something to check. The random file alone, about 200,000
  // bytes, fills some 48 blocks.
  ASSERT_GT(sink.writeSizes.size(), 10u);
  // The last write is left out because it carries the remainder. Adding 1 to the index avoids
  // subtracting from an unsigned size.
  for (std::size_t i = 0; i + 1 < sink.writeSizes.size(); ++i) ASSERT_EQ(sink.writeSizes[i], 4096u) << i;
  EXPECT_GT(sink.writeSizes.back(), 0u);
  EXPECT_LE(sink.writeSizes.back(), 4096u);
}

TEST(ZipWriterSink, CallsAfterFinishFailWithoutWriting) {
  MemorySink sink;
  ZipWriter writer(sink);
  ASSERT_TRUE(writer.addFolder("a/"));
  ASSERT_TRUE(writer.finish());
  const std::size_t length = sink.bytes.size();
  EXPECT_FALSE(writer.beginFile("b"));
  EXPECT_FALSE(writer.write("x", 1));
  EXPECT_FALSE(writer.addFolder("c/"));
  // A second finish() repeats the success and adds nothing; the length check at the end would show
  // a second directory.
  EXPECT_TRUE(writer.finish());
  EXPECT_FALSE(writer.failed());
  EXPECT_EQ(sink.bytes.size(), length);
}

// A sink that gives up after a budget: at the first block, in the middle of a
// file's data, during finish()'s last flush, and never (the control); with blocks
// still being compressed at the moment it gives up.
TEST(ZipWriterSink, FailingSinkFailsEveryLaterCall) {
  const struct {
    const char* what;
    // A reference, so the block items are not copied. The temporary from mixedItems() lives as
    // long as the array because the struct is initialised directly with braces; a constructor in
    // the struct would end that and leave the reference dangling.
    const std::vector<Item>& items;
    unsigned workers;
    int spread;  // budgets at evenly spread points in between
  } cases[] = {{"mixed", mixedItems(), 0, 0}, {"blocks", blockItems(), 1, 7}, {"blocks", blockItems(), 4, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.what << ", " << c.workers << " workers");
    const uint64_t fullLength = archiveOf(c.items, c.workers).size();
    // If the length were a multiple of 4096, the final flush could not be tested as a partial
    // block, and the budget of one byte less would no longer single it out.
    ASSERT_NE(fullLength % 4096, 0u) << "the last flush must be a partial block";
    std::vector<uint64_t> budgets = {0, 4096, 40960, fullLength - 1, fullLength};
    // With a spread of 7 the budgets fall at each eighth of the archive, so the sink gives up at
    // varied points of the block pipeline.
    for (int k = 1; k <= c.spread; ++k) budgets.push_back(fullLength * k / (c.spread + 1));
    for (const uint64_t budget : budgets) {
      SCOPED_TRACE(budget);
      FailingSink sink(budget);
      ZipWriter writer(sink, 0, c.workers);
      bool everyCallSucceeded = true;
      for (const Item& item : c.items) {
        if (item.folder()) {
          // &= does not short-circuit, so the calls go on after the first failure and show whether
          // the writer leaves the sink alone from then on.
          everyCallSucceeded &= writer.addFolder(item.name);
          continue;
        }
        everyCallSucceeded &= writer.beginFile(item.name);
        for (std::size_t at = 0; at < item.content.size(); at += kChunk)
          everyCallSucceeded &= writer.write(item.content.data() + at, std::min(kChunk, item.content.size() - at));
        // The two must agree after each file: a refusal may not stay unnoticed, and nothing but a
        // refusal may count as failure.
        EXPECT_EQ(writer.failed(), sink.refused);
        if (writer.failed()) { EXPECT_FALSE(everyCallSucceeded); }
      }
      const bool finished = writer.finish();
      // A caller that ignores earlier results still learns of the failure here, since finish()
      // succeeds only when the budget covers the complete archive.
      EXPECT_EQ(finished, budget == fullLength);
      EXPECT_EQ(writer.failed(), budget != fullLength);
      // Which call meets an earlier failure depends on when the workers finish.
      if (budget >= fullLength - 1) {
        EXPECT_TRUE(everyCallSucceeded);
      }
      EXPECT_EQ(sink.callsAfterRefusal, 0);
      if (writer.failed()) {
        EXPECT_FALSE(writer.beginFile("late.txt"));
        EXPECT_FALSE(writer.write("x", 1));
        EXPECT_FALSE(writer.addFolder("late/"));
        // After a failure finish() keeps returning false, in contrast to its repeated success
        // after a good end.
        EXPECT_FALSE(writer.finish());
        EXPECT_EQ(sink.callsAfterRefusal, 0);
      }
    }
  }
}

// ---- ZIP64 in memory -------------------------------------------------------

// The archive starts just below 4 GiB in its file: the second entry's local
// header lies exactly at 0xFFFFFFFF, so it and all after it need the ZIP64 field.
TEST(ZipWriterZip64, OffsetsFromTheLimitOnUseTheZip64Field) {
  const std::vector<Item> items = {{"a/", ""}, {"b.txt", "bee"}, {"c/", ""}};
  // The first entry takes 30 fixed bytes plus 2 for the name "a/" and has no data, so the next
  // header lies at start + 32, which is 0xFFFFFFFF. That value marks an overflowed field and so
  // cannot be stored as a plain offset.
  const uint64_t start = kMax32 - (30 + 2);
  MemorySink sink;
  ZipWriter writer(sink, start);
  writeItems(writer, items);
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(writer.bytesWritten(), sink.bytes.size());
  const Archive a = readArchive(sink.bytes, start);
  ASSERT_EQ(a.entries.size(), 3u);
  expectPlainEntry(a.entries[0], items[0]);
  EXPECT_EQ(a.entries[0].central.offset32, start);
  EXPECT_EQ(a.entries[1].offset, kMax32);
  for (std::size_t i = 1; i < 3; ++i) {
    SCOPED_TRACE(items[i].name);
    const Entry& e = a.entries[i];
    // Only the central header stores an offset, so the local header keeps version 2.0 and no extra
    // field.
    EXPECT_EQ(e.local.version, 20u);
    EXPECT_EQ(e.local.extraLength, 0u);
    EXPECT_TRUE(e.central.zip64);
    EXPECT_EQ(e.central.version, 45u);
    // 4 bytes of id and length, then three 8-byte values: size, compressed size and offset. The
    // writer moves all three there although only the offset overflows, so the 32-bit fields below
    // hold all ones.
    EXPECT_EQ(e.central.extraLength, 28u);
    EXPECT_EQ(e.central.size32, kMax32);
    EXPECT_EQ(e.central.compressedSize32, kMax32);
    EXPECT_EQ(e.central.offset32, kMax32);
    EXPECT_EQ(e.central.size, items[i].content.size());
    EXPECT_EQ(e.central.offset, e.offset);
  }
  EXPECT_EQ(a.entries[1].central.compressedSize, a.entries[1].rawData.size());
  EXPECT_FALSE(a.entries[1].descriptor.wide) << "small sizes keep 4-byte descriptor fields";
  EXPECT_EQ(a.entries[1].content, "bee");

  ASSERT_TRUE(a.zip64);
  const Zip64End& z = *a.zip64;
  // The size field does not count the signature and itself: the record has 56 bytes, less 12.
  EXPECT_EQ(z.recordSize, 44u);
  EXPECT_EQ(z.version, 45u);
  EXPECT_EQ(z.disk, 0u);
  EXPECT_EQ(z.directoryDisk, 0u);
  EXPECT_EQ(z.diskEntries, 3u);
  EXPECT_EQ(z.totalEntries, 3u);
  EXPECT_EQ(z.locatorDisk, 0u);
  EXPECT_EQ(z.totalDisks, 1u);
  EXPECT_EQ(a.end.totalEntries, 3u) << "only the overflowing fields hold all ones";
  EXPECT_EQ(a.end.directorySize, z.directorySize);
  EXPECT_EQ(a.end.directoryOffset, kMax32);
}

TEST(ZipWriterZip64, EndRecordsFollowTheEntryCount) {
  // 65,534 is the last count that the 16-bit field can state. 65,535 would fit as a number but is
  // the overflow mark, so ZIP64 starts there.
  for (const uint64_t count : {uint64_t{65534}, uint64_t{65535}}) {
    SCOPED_TRACE(count);
    MemorySink sink;
    ZipWriter writer(sink);
    for (uint64_t i = 0; i < count; ++i) ASSERT_TRUE(writer.addFolder(std::to_string(i)));
    ASSERT_TRUE(writer.finish());
    const Archive a = readArchive(sink.bytes);
    EXPECT_EQ(a.entries.size(), count);
    EXPECT_EQ(a.entries.back().central.name, std::to_string(count - 1) + "/");
    EXPECT_EQ(a.end.diskEntries, std::min<uint64_t>(count, 0xFFFF));
    EXPECT_EQ(a.end.totalEntries, std::min<uint64_t>(count, 0xFFFF));
    EXPECT_EQ(a.zip64.has_value(), count >= 0xFFFF);
    if (a.zip64) {
      EXPECT_EQ(a.zip64->totalEntries, count);
      // Only the count overflows in this archive, so the ordinary end record keeps the real
      // directory size and offset next to its all-ones counts.
      EXPECT_EQ(a.end.directorySize, a.zip64->directorySize);
      EXPECT_EQ(a.end.directoryOffset, a.zip64->directoryOffset);
    }
  }
}

// ---- Times -----------------------------------------------------------------

TEST(ZipWriterTimes, EntriesCarryTheirTimes) {
  const std::vector<Item> items = timedItems();
  const Archive a = readArchive(archiveOf(items));
  ASSERT_EQ(a.entries.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) expectPlainEntry(a.entries[i], items[i]);
  // Its id "UT", 5 bytes: flags 1 (a modification time), then 1700000000 = 0x6553F100.
  const std::string field("UT\x05\x00\x01\x00\xF1\x53\x65", 9);
  // The explicit length keeps the zero bytes, at which a plain literal would end. The time is
  // stored with its lowest byte first.
  EXPECT_EQ(a.entries[1].central.extra, field);
}

// The archive starts so that the second entry's local header lies at 0xFFFFFFFF.
TEST(ZipWriterTimes, TimestampFollowsTheZip64Field) {
  const std::vector<Item> items = {{"a/", "", 1700000000}, {"b.txt", "bee", 1700000000}};
  // As in the ZIP64 test above, but the first entry's local header also carries the 9-byte
  // timestamp, so it takes 41 bytes in all.
  const uint64_t start = kMax32 - (30 + 2 + 9);
  MemorySink sink;
  ZipWriter writer(sink, start);
  writeItems(writer, items);
  ASSERT_TRUE(writer.finish());
  const Archive a = readArchive(sink.bytes, start);
  ASSERT_EQ(a.entries.size(), 2u);
  const Entry& b = a.entries[1];
  EXPECT_EQ(b.offset, kMax32);
  EXPECT_TRUE(b.central.zip64);
  EXPECT_EQ(b.central.extraLength, 28u + 9u);
  EXPECT_EQ(b.central.extra.substr(0, 2), std::string("\x01\x00", 2));
  // The ZIP64 field fills the first 28 bytes, so the timestamp begins at offset 28.
  EXPECT_EQ(b.central.extra.substr(28, 2), "UT");
  EXPECT_EQ(b.central.modified, 1700000000);
  EXPECT_EQ(b.local.extraLength, 9u);
  EXPECT_EQ(b.local.modified, 1700000000);
  EXPECT_EQ(b.content, "bee");
}

// The suite's reader takes the timestamp in its one form only, alike in both headers.
TEST(ZipReaderStrictness, RefusesOtherTimestampForms) {
  const std::string good = archiveOf({{"a.txt", "text", 1700000000}});
  // The control: the unchanged archive must be accepted, or the refusals below would prove
  // nothing.
  ASSERT_NO_THROW(readArchive(good));
  const std::size_t local = good.find("UT\x05\x00");
  const std::size_t central = good.find("UT\x05\x00", local + 1);
  // One check covers both searches: if the first finds nothing, its npos plus 1 wraps to 0 and the
  // second search fails as well.
  ASSERT_NE(central, std::string::npos);
  // Offsets count from the start of a timestamp field: 0 and 1 are the id, 4 is the flags byte and
  // 5 the lowest byte of the time. That byte is 0x00 in 0x6553F100, so writing 1 shifts the
  // central time by a second.
  const struct {
    const char* what;
    std::size_t at;
    char value;
  } faults[] = {
      {"another local field", local, 'V'},
      {"local flags beyond the modification time", local + 4, 3},
      {"central time differs", central + 5, 1},
      {"another central field", central + 1, 'V'},
  };
  for (const auto& f : faults) {
    // Each fault starts from a fresh copy, so exactly one byte differs from the good archive.
    std::string bad = good;
    bad[f.at] = f.value;
    EXPECT_THROW(readArchive(bad), std::runtime_error) << f.what;
  }
}

#ifndef _WIN32
// ---- Other tools -----------------------------------------------------------

void expectListedAsWritten(const std::vector<ListedEntry>& listed, const std::vector<Item>& items) {
  ASSERT_EQ(listed.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i].name);
    EXPECT_EQ(listed[i].name, items[i].name);
    EXPECT_EQ(listed[i].flags, (items[i].folder() ? 0u : 8u) | (zipNameNeedsUtf8Flag(items[i].name) ? 0x800u : 0u));
    EXPECT_EQ(listed[i].size, items[i].content.size());
    // Needs a listing made with testAll, or the read length and CRC of larger entries would be 0.
    // Folders pass as well, since empty content has length 0 and CRC 0.
    EXPECT_EQ(listed[i].readLength, items[i].content.size());
    EXPECT_EQ(listed[i].readCrc, crcOf(items[i].content));
  }
}

fs::path writeArchiveFile(const fs::path& dir, const std::vector<Item>& items) {
  const fs::path path = dir / "archive.zip";
  FileSink sink(path);
  ZipWriter writer(sink);
  writeItems(writer, items);
  EXPECT_TRUE(writer.finish());
  // Closed before the path is returned, so the tools find the complete file. The name is fixed, so
  // a directory holds one such archive at a time.
  EXPECT_TRUE(sink.close());
  return path;
}

TEST(ZipWriterTools, ToolsReadMixedEntries) {
  TempDir dir;
  const std::vector<Item> items = mixedItems();
  const fs::path archive = writeArchiveFile(dir.path(), items);
  expectToolsAccept(archive);
  expectListedAsWritten(listWithPython(dir.path(), archive, true), items);
}

TEST(ZipWriterTools, ToolsReadMoreThan65535Entries) {
  TempDir dir;
  std::vector<Item> items;
  // Each round adds ten entries and the condition still holds at exactly 70,000, so the loop ends
  // with 70,010.
  for (int folder = 0; items.size() <= 70000; ++folder) {
    const std::string top = "d" + std::to_string(folder) + "/";
    items.push_back({top, ""});
    for (int file = 0; file < 9; ++file)
      items.push_back({top + "f" + std::to_string(file), std::to_string(folder * file)});
  }
  const fs::path archive = writeArchiveFile(dir.path(), items);
  expectToolsAccept(archive);
  expectListedAsWritten(listWithPython(dir.path(), archive, true), items);
}

// Every entry lies beyond 4 GiB: a sparse hole precedes the archive in its file.
// 7z is left out: it does not look that far for an archive's start.
TEST(ZipWriterTools, ToolsReadAnArchiveThatStartsBeyondFourGiB) {
  TempDir dir;
  const std::vector<Item> items = mixedItems();
  const fs::path path = dir.path() / "archive.zip";
  {
    // Hole and start offset are the same number, which makes the stored offsets count from the
    // start of the file and not of the archive.
    FileSink sink(path, kFourGiB);
    ZipWriter writer(sink, kFourGiB);
    writeItems(writer, items);
    ASSERT_TRUE(writer.finish());
    ASSERT_TRUE(sink.close());
  }
  // Each entry here carries a ZIP64 field for its offset, which is the case where unzip prints its
  // note about names.
  expectUnzipAccepts(path, true);
  const std::vector<ListedEntry> listed = listWithPython(dir.path(), path, true);
  expectListedAsWritten(listed, items);
  for (const ListedEntry& e : listed) {
    // The first entry starts exactly at 4 GiB, hence greater or equal.
    EXPECT_GE(e.offset, kFourGiB) << e.name;
  }
}

// Large files of many blocks, compressible and random, through every tool.
TEST(ZipWriterTools, ToolsReadLargeBlockedEntries) {
  TempDir dir;
  const std::vector<Item> items = {
      {"large/", ""},
      {"large/text.txt", textBytes(24 * kDeflateBlock + 321)},
      {"large/random.bin", randomBytes(20 * kDeflateBlock + 123, 6)},
  };
  const fs::path archive = writeArchiveFile(dir.path(), items);
  expectToolsAccept(archive);
  expectListedAsWritten(listWithPython(dir.path(), archive, true), items);
}

// zipfile reads the DOS fields; zipinfo and 7z prefer the timestamp field. All in UTC+8.
TEST(ZipWriterTools, ToolsReadEntryTimes) {
  // POSIX zone strings count hours west of Greenwich, so -8 means UTC+8. The zone has to be set
  // before the archive is written, because the DOS fields hold local time.
  LocalZone zone("CST-8");
  TempDir dir;
  const std::vector<Item> items = {
      {"dated/", "", 1600000000},             // 2020-09-13 20:26:40 in UTC+8
      {"dated/a.txt", "text", 1700000001},    // 2023-11-15 06:13:21
      {"dated/undated.txt", "none"},
  };
  const fs::path archive = writeArchiveFile(dir.path(), items);
  expectToolsAccept(archive);
  const std::vector<ListedEntry> listed = listWithPython(dir.path(), archive, true);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].dateTime, "2020-09-13 20:26:40");
  EXPECT_EQ(listed[1].dateTime, "2023-11-15 06:13:20");  // DOS times count in 2-second steps
  EXPECT_EQ(listed[2].dateTime, "1980-00-00 00:00:00");

  // -Z switches unzip to its zipinfo listing and -T prints times as sortable digits.
  const CommandResult zipinfo = run("unzip -Z -T '" + archive.string() + "'");
  EXPECT_EQ(zipinfo.status, 0) << zipinfo.output;
  EXPECT_NE(zipinfo.output.find("20200913.202640 dated/\n"), std::string::npos) << zipinfo.output;
  // The odd second shows that the timestamp field was used; the DOS fields would give 20.
  EXPECT_NE(zipinfo.output.find("20231115.061321 dated/a.txt\n"), std::string::npos) << zipinfo.output;

  const CommandResult sevenZip = run("7z l -slt '" + archive.string() + "'");
  EXPECT_EQ(sevenZip.status, 0) << sevenZip.output;
  // The four letters need 6 bytes as a Deflate stream. The search text ends at the seconds, so
  // anything that 7z prints after them does not matter.
  EXPECT_NE(sevenZip.output.find("Path = dated/a.txt\nFolder = -\nSize = 4\nPacked Size = 6\nModified = 2023-11-15 06:13:21"),
            std::string::npos) << sevenZip.output;
}

// More than 4 GiB of zeros, streamed in 32 KiB chunks, then two small entries.
TEST(ZipWriterTools, ToolsReadAnEntryLargerThanFourGiB) {
  TempDir dir;
  // 4,295,065,605 bytes. The 5 extra bytes make the last write a short one.
  const uint64_t bigSize = kFourGiB + 3 * kChunk + 5;
  const std::vector<Item> after = {{"after/", ""}, {"after/small.txt", "small"}};
  const fs::path path = dir.path() / "archive.zip";
  {
    FileSink sink(path);
    ZipWriter writer(sink);
    ASSERT_TRUE(writer.beginFile("zeros.bin"));
    const std::string zeros(kChunk, '\0');
    // The step is clamped like the write below, so `left` reaches exactly 0 and does not wrap
    // around.
    for (uint64_t left = bigSize; left > 0; left -= std::min<uint64_t>(left, kChunk))
      ASSERT_TRUE(writer.write(zeros.data(), std::min<uint64_t>(left, kChunk)));
    writeItems(writer, after);
    ASSERT_TRUE(writer.finish());
    ASSERT_TRUE(sink.close());
  }
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    // Reading the file whole is affordable because zeros shrink to roughly a thousandth, a few
    // megabytes here.
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const Archive a = readArchive(bytes, 0, false);
  ASSERT_EQ(a.entries.size(), 3u);
  const Entry& big = a.entries[0];
  EXPECT_EQ(big.inflatedSize, bigSize);
  // The header was written before the size was known, so it cannot announce ZIP64; the wide
  // descriptor and the central header do that afterwards.
  EXPECT_EQ(big.local.version, 20u);
  EXPECT_EQ(big.local.extraLength, 0u);
  EXPECT_TRUE(big.descriptor.wide);
  EXPECT_EQ(big.descriptor.size, bigSize);
  EXPECT_EQ(big.descriptor.crc, big.inflatedCrc);
  EXPECT_TRUE(big.central.zip64);
  EXPECT_EQ(big.central.version, 45u);
  EXPECT_EQ(big.central.size, bigSize);
  EXPECT_EQ(big.central.offset, 0u);
  EXPECT_EQ(big.central.compressedSize, big.descriptor.compressedSize);
  EXPECT_EQ(big.central.crc, big.inflatedCrc);
  // ZIP64 is decided per entry. These two are small, and the compressed zeros before them leave
  // their offsets far below the limit.
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_FALSE(a.entries[i].central.zip64) << a.entries[i].central.name;
    EXPECT_EQ(a.entries[i].central.version, 20u);
  }
  // Entry count, directory size and directory offset all fit their ordinary fields, so one large
  // entry does not bring in the ZIP64 end records.
  EXPECT_FALSE(a.zip64);

  expectToolsAccept(path);
  // Without testAll Python does not inflate the zeros again, which unzip and 7z have just done.
  // The small file is still read, so its CRC can be checked below.
  const std::vector<ListedEntry> listed = listWithPython(dir.path(), path, false);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].size, bigSize);
  EXPECT_EQ(listed[0].compressedSize, big.central.compressedSize);
  EXPECT_EQ(listed[2].name, "after/small.txt");
  EXPECT_EQ(listed[2].readCrc, crcOf("small"));
}
#endif

}  // namespace
