// A streaming ZIP writer: entries are added one after another, front to back,
// never seeking back; file data goes through zlib's raw Deflate at level 5.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where the archive's bytes go. write() returns false on failure.
class ZipSink {
 public:
  virtual ~ZipSink() = default;
  virtual bool write(const void* data, std::size_t size) = 0;
};

class ZipWriter {
 public:
  // The writer buffers its output in blocks of 4096 bytes before handing them to the sink.
  explicit ZipWriter(ZipSink& sink);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Starts a Deflate file entry; the previous entry is closed first.
  bool beginFile(std::string_view name);
  // Adds uncompressed bytes to the current file entry.
  bool write(const void* data, std::size_t size);
  // Adds a stored, empty folder entry (name ends with "/").
  bool addFolder(std::string_view name);
  // Closes the last entry, writes the central directory and end records, flushes.
  bool finish();

  // True once any write to the sink has failed; every later call then fails too.
  bool failed() const;
  uint64_t bytesWritten() const;

 private:
  struct Impl;
  Impl* impl_;
};

// True when bit 11 (UTF-8 name) must be set for this name.
bool zipNameNeedsUtf8Flag(std::string_view name);
