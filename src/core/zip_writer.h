// A streaming ZIP writer: entries are added one after another, front to back,
// never seeking back; file data goes through zlib's raw Deflate at level 5,
// compressed on worker threads while the caller goes on adding data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/zip_layout.h"

// Where the archive's bytes go. write() returns false on failure. It is called only
// from the thread that calls the writer, inside the writer's own calls.
class ZipSink {
 public:
  virtual ~ZipSink() = default;
  virtual bool write(const void* data, std::size_t size) = 0;
};

class ZipWriter {
 public:
  // Every write to the sink is one full block, but for the last one of finish().
  static constexpr std::size_t kBlockSize = 4096;
  // A file's data is compressed in blocks of this many bytes, each on its own worker;
  // a file up to this size is one whole Deflate stream.
  static constexpr std::size_t kDeflateBlockSize = std::size_t{1} << 20;

  // The writer buffers its output in blocks of 4096 bytes before handing them to the sink.
  // startOffset: bytes the sink already holds before the archive's first byte
  // (offsets inside the archive count from the start of the sink's file).
  // workers: threads that compress; 0 means one per processor the process may use. The archive's
  // bytes are the same whatever their number.
  explicit ZipWriter(ZipSink& sink, uint64_t startOffset = 0, unsigned workers = 0);
  // Does not finish the archive; without finish() the output is incomplete. Joins the workers.
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Starts a Deflate file entry; the previous entry is closed first.
  // modified: the file's modification time in seconds since 1970 UTC; without it the
  // entry's time and date fields are zero and it has no timestamp field.
  // Refuses (false, without failing the writer) an empty name, a name ending
  // with "/" and a name longer than 65535 bytes; no entry is open afterwards.
  // permissions: the file's Unix permission bits (0777 at most); with them the central
  // header says "made by Unix" and carries the mode in the external attributes.
  bool beginFile(std::string_view name, std::optional<int64_t> modified = std::nullopt,
                 std::optional<uint16_t> permissions = std::nullopt);
  // Adds uncompressed bytes to the current file entry; false when none is open.
  // Waits while too many blocks are still being compressed.
  bool write(const void* data, std::size_t size);
  // Starts a Deflate file entry whose compressed data comes as it is from elsewhere (an earlier
  // archive of the same compressor): `size` and `crc` are those of the content it inflates to.
  // Its records are what beginFile() and write() would make of that content. Refuses names as
  // beginFile does. Waits until every earlier entry's data is out.
  bool beginCopiedFile(std::string_view name, std::optional<int64_t> modified, std::optional<uint16_t> permissions,
                       uint64_t size, uint32_t crc);
  // Adds compressed bytes to the entry begun by beginCopiedFile(); false when none is open.
  bool writeCopied(const void* data, std::size_t size);
  // Adds a stored, empty folder entry (name ends with "/"; appended when missing),
  // with its own modification time and permissions as beginFile has them.
  // The previous entry is closed first; refuses names as beginFile does.
  bool addFolder(std::string_view name, std::optional<int64_t> modified = std::nullopt,
                 std::optional<uint16_t> permissions = std::nullopt);
  // Closes the last entry, waits for its data, writes the central directory and end
  // records with `comment` (cut to the format's 65535 bytes), flushes. Later calls of any adding function fail; finish() again returns
  // the same result.
  bool finish(std::string_view comment = {});

  // True once any write to the sink has failed (or zlib reported an error, or no
  // worker could start); every later call then fails too and nothing more reaches the sink.
  bool failed() const;
  // The archive's length so far: bytes handed to the sink plus those still
  // waiting in the block buffer (startOffset not included); data still being
  // compressed is not counted. After a failure it stays where it was when the
  // failure happened.
  uint64_t bytesWritten() const;

  // Entries 0 to entriesInSink() - 1 have all their bytes (header, data, descriptor) handed to
  // the sink, which holds bytesInSink() bytes of the archive (startOffset not included); their
  // records are final. For the check of each entry as soon as it is in the file.
  std::size_t entriesInSink() const;
  uint64_t bytesInSink() const;
  const ZipEntryInfo& entry(std::size_t index) const;

  // What the writer meant to write, recorded as it went: every entry's record (name, flags,
  // method, times, permissions, CRC, sizes, offset), and after finish() the central
  // directory's place and the comment. The check after writing holds the archive against it.
  struct Intent {
    std::vector<ZipEntryInfo> entries;
    uint64_t directoryOffset = 0, directorySize = 0;
    std::string comment;
  };
  const Intent& intent() const;
  // The intent itself, moved out (after finish(); the writer then holds none).
  Intent takeIntent();

 private:
  struct Impl;
  Impl* impl_;
};

// True when bit 11 (UTF-8 name) must be set for this name.
bool zipNameNeedsUtf8Flag(std::string_view name);
