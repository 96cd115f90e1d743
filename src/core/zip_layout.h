// The archive's records byte for byte: local and central headers, data descriptors
// and the end records, each built whole before the writer emits it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

// What the records say of one entry. The sizes, CRC and offset are known only once
// the entry's data has been emitted; the local header never needs them.
struct ZipEntryInfo {
  std::string name;
  uint16_t flags = 0;
  uint16_t method = 0;
  plat::DosTime dosTime;              // zero without a modification time
  std::optional<int64_t> modified;    // seconds since 1970 UTC, for the extended timestamp
  std::optional<uint16_t> unixPermissions;  // with them, "made by Unix" and the mode
  uint64_t offset = 0;
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint32_t crc = 0;
};

inline constexpr uint16_t kZipFlagDescriptor = 1u << 3;
inline constexpr uint16_t kZipFlagUtf8 = 1u << 11;
inline constexpr uint16_t kZipMethodStored = 0;
inline constexpr uint16_t kZipMethodDeflate = 8;
inline constexpr uint16_t kZipMax16 = 0xFFFF;

// The central header's "version made by" and external attributes.
uint16_t zipMadeBy(const ZipEntryInfo& e);
uint32_t zipExternalAttributes(const ZipEntryInfo& e);
// The local header; CRC and sizes stay 0 (a file's values follow in its descriptor).
std::string zipLocalHeader(const ZipEntryInfo& e);
// The data descriptor after a file's data, with 8-byte sizes where 4 bytes cannot hold them.
std::string zipDataDescriptor(const ZipEntryInfo& e);
// The central directory's header; a ZIP64 field where a size or the offset needs one.
std::string zipCentralHeader(const ZipEntryInfo& e);
// What follows the central directory: the ZIP64 end record and its locator where a
// count, size or offset needs them, then the end record with its comment (at most 65535 bytes).
std::string zipEndRecords(uint64_t count, uint64_t directoryOffset, uint64_t directorySize,
                          std::string_view comment = {});
