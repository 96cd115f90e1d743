// Reading any tool's archive: names in every encoding, times, modes, and entries that are
// damaged or made to overlap.
#include <gtest/gtest.h>
#include <zlib.h>

#include "core/archive_check.h"
#include "core/archive_reader.h"
#include "hand_zip.h"
#include "test_support.h"

namespace {

// Feeds hand-built archives to the reader and the checker and compares what they report. A ZipPart
// describes one entry, handArchive turns the parts into bytes, and directoryOf writes these to a
// file and reads the directory back. Fields of a part can be set apart from its data, which yields
// entries that contradict themselves. crcOf gives the CRC-32 low byte first, as ZIP stores its
// numbers.
std::string crcOf(const std::string& text) {
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(crc >> (8 * i)));
  return out;
}

// Rewrites the same a.zip on each call, so one TempDir serves a whole table of cases. A read error
// fails the test without stopping it.
ArchiveDirectory directoryOf(const TempDir& dir, const std::string& bytes) {
  writeFile(dir.path() / "a.zip", bytes);
  auto read = readArchiveDirectory(dir.str("a.zip"));
  EXPECT_EQ(read.error, "");
  return read.value;
}

}  // namespace

TEST(ArchiveReader, NamesInEveryEncodingBecomeUtf8) {
  TempDir dir;
  const std::string gbk = "\xB1\xA8\xB8\xE6.txt";  // 报告.txt as Chinese Windows writes it
  auto flagged = ZipPart{"文档/a.txt", "x"};
  flagged.flags = 1u << 11;
  auto withUnicodePath = ZipPart{gbk, "x"};
  // The field holds a version byte, the CRC of the stored name and the UTF-8 name. It counts only
  // because this CRC matches the entry's raw name.
  withUnicodePath.extra = zipExtra(0x7075, std::string("\x01", 1) + crcOf(gbk) + "新名.txt");
  auto staleUnicodePath = ZipPart{"renamed.txt", "x"};
  staleUnicodePath.extra = zipExtra(0x7075, std::string("\x01", 1) + crcOf("old.txt") + "旧.txt");
  const struct {
    ZipPart part;
    std::string name;
  } cases[] = {
      {flagged, "文档/a.txt"},
      {{"照片/a.txt", "x"}, "照片/a.txt"},  // UTF-8 without the flag
      {{gbk, "x"}, "报告.txt"},
      {{"\xD5\xD5\xC6\xAC/\xD7\xC0\xC3\xE6.jpg", "x"}, "照片/桌面.jpg"},
      {withUnicodePath, "新名.txt"},
      {staleUnicodePath, "renamed.txt"},  // the field belongs to a name the entry no longer has
      {{"a\\b.txt", "x"}, "a\\b.txt"},     // kept as stored: restoring reads the backslash as a separator
  };
  for (const auto& c : cases) {
    const auto d = directoryOf(dir, handArchive({c.part}));
    ASSERT_EQ(d.entries.size(), 1u);
    EXPECT_EQ(d.entries[0].name, c.name) << c.name;
    EXPECT_EQ(d.entries[0].rawName, c.part.name);
  }
}

TEST(ArchiveReader, TimesModesFoldersAndTheComment) {
  TempDir dir;
  auto stamped = ZipPart{"t.txt", "x"};
  // A flags byte, then the seconds low byte first: 00 F1 53 65 reads as 0x6553F100. The length is
  // passed because the bytes include a zero.
  stamped.extra = zipExtra(0x5455, std::string("\x01\x00\xF1\x53\x65", 5));  // 1700000000
  stamped.dosTime = 0x1234;
  stamped.dosDate = 0x5678;
  const auto d = directoryOf(dir, handArchive({stamped, unixPart("link", "target", 0120777),
                                               unixPart("run.sh", "#!", 0100755), {"dir/", ""}, {"win\\", ""}},
                                              "a comment"));
  ASSERT_EQ(d.entries.size(), 5u);
  EXPECT_EQ(d.entries[0].modified, 1700000000);
  EXPECT_EQ(d.entries[0].dosTime.time, 0x1234);
  EXPECT_EQ(d.entries[0].dosTime.date, 0x5678);
  EXPECT_FALSE(d.entries[0].unixMode().has_value());
  EXPECT_TRUE(d.entries[1].isLink());
  EXPECT_FALSE(d.entries[2].isLink());
  EXPECT_EQ(d.entries[2].unixMode(), 0100755u);
  EXPECT_TRUE(d.entries[3].isFolder());
  EXPECT_TRUE(d.entries[4].isFolder());
  EXPECT_EQ(d.comment, "a comment");
  const auto tops = archiveTops(d.entries);
  ASSERT_EQ(tops.size(), 5u);
  // The top's name loses its trailing slash, and the folder entry itself is not counted as a file.
  EXPECT_EQ(tops[3].name, "dir");
  EXPECT_EQ(tops[3].files, 0u);
}

TEST(ArchiveCheck, EveryDamagedEntryIsNamedWithItsReason) {
  TempDir dir;
  const std::string text(5000, 'a');
  auto badCrc = ZipPart{"crc.txt", "hello"};
  badCrc.crc = 1;
  auto encrypted = ZipPart{"secret.txt", "hello"};
  encrypted.flags = 1;
  auto method = ZipPart{"bzip.txt", "hello"};
  method.method = 12;
  auto bomb = ZipPart{"bomb.txt", text, 8};
  bomb.size = 100;  // inflates far beyond what it declares
  auto overlap = ZipPart{"good.txt", "fine"};
  // Points this entry at the data of part 0, so both entries named good.txt are reported, the
  // first one included.
  overlap.sameDataAs = 0;
  auto cut = ZipPart{"cut.txt", text, 8};
  cut.data = std::string(10, '\x55');
  writeFile(dir.path() / "a.zip", handArchive({{"good.txt", "fine"}, {"deflated.txt", text, 8}, badCrc, encrypted,
                                               method, bomb, overlap, cut}));
  const auto check = checkArchive(dir.str("a.zip"), nullptr, nullptr);
  ASSERT_EQ(check.error, "");
  // Damage does not end the check: eight entries are counted and seven named, in archive order.
  // Only deflated.txt draws no complaint.
  EXPECT_EQ(check.value.entries, 8u);
  std::vector<std::string> damaged;
  for (const auto& d : check.value.damaged) damaged.push_back(d.name + ": " + d.reason);
  const std::vector<std::string> expected = {
      "good.txt: 数据与其他条目重叠", "crc.txt: CRC 校验不符", "secret.txt: 已加密",
      "bzip.txt: 不支持的压缩方法 12", "bomb.txt: 解压后超过声明的大小", "good.txt: 数据与其他条目重叠",
      "cut.txt: 压缩数据已损坏"};
  EXPECT_EQ(damaged, expected);

  writeFile(dir.path() / "b.zip", "not an archive at all");
  // Unlike damage within an archive, a file that is no archive, or no file at all, is reported
  // through error.
  EXPECT_NE(checkArchive(dir.str("b.zip"), nullptr, nullptr).error, "");
  EXPECT_NE(checkArchive(dir.str("missing.zip"), nullptr, nullptr).error, "");
}
