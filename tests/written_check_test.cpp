// Entries checked in the file while the rest of the archive is still being written: which
// entries count as wholly in the file, what such a check finds, and what the check of the
// finished archive may take from it.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <random>

#include "core/written_check.h"
#include "core/zip_writer.h"
#include "test_support.h"

namespace {

// Straight into a file, unbuffered, so that what the writer handed on is what the file holds;
// the byte at `damageAt`, when set, is changed on its way (a disk that stores a wrong byte).
class UnbufferedSink : public ZipSink {
 public:
  UnbufferedSink(const fs::path& path, std::optional<uint64_t> damageAt) : damageAt_(damageAt) {
    std::string error;
    EXPECT_TRUE(file_.create(path.string(), 0600, error)) << error;
  }
  ~UnbufferedSink() override {
    std::string ignored;
    file_.close(ignored);
  }
  bool write(const void* data, std::size_t size) override {
    std::string bytes(static_cast<const char*>(data), size), error;
    if (damageAt_ && *damageAt_ >= written_ && *damageAt_ < written_ + size) bytes[*damageAt_ - written_] ^= 0x20;
    written_ += size;
    return file_.write(bytes.data(), size, error);
  }

 private:
  plat::OutputFile file_;
  std::optional<uint64_t> damageAt_;
  uint64_t written_ = 0;
};

std::string noise(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

void flipByte(const fs::path& path, uint64_t at) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(static_cast<std::streamoff>(at));
  const char c = static_cast<char>(f.get());
  f.seekp(static_cast<std::streamoff>(at));
  f.put(static_cast<char>(c ^ 0x20));
}

struct Written {
  std::vector<CheckedEntry> checked;
  ZipWriter::Intent intent;
};

// Files of these sizes, each entry handed to the check as soon as it is wholly in the file.
Written writeAndCheck(const fs::path& path, const std::vector<std::size_t>& sizes,
                      std::optional<uint64_t> damageAt = std::nullopt) {
  Written out;
  UnbufferedSink sink(path, damageAt);
  WrittenCheck check(path.string(), 2);
  ZipWriter zip(sink, 0, 2);
  std::size_t handed = 0;
  const auto handOver = [&] {
    for (const std::size_t n = zip.entriesInSink(); handed < n; ++handed) {
      // Every byte of an entry said to be in the file lies before the sink's end.
      EXPECT_LE(zip.entry(handed).offset + zip.entry(handed).compressedSize, zip.bytesInSink());
      check.add(handed, zip.entry(handed), zip.bytesInSink());
    }
  };
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_TRUE(zip.beginFile("f" + std::to_string(i) + ".bin"));
    const std::string data = noise(sizes[i], static_cast<unsigned>(i));
    EXPECT_TRUE(zip.write(data.data(), data.size()));
    if (i % 3 == 2) {
      EXPECT_TRUE(zip.addFolder("d" + std::to_string(i)));
    }
    handOver();
  }
  EXPECT_TRUE(zip.finish());
  EXPECT_EQ(zip.entriesInSink(), zip.intent().entries.size()) << "after finish every entry is in the file";
  handOver();
  out.checked = check.results();
  out.intent = zip.intent();
  return out;
}

TEST(WrittenCheck, EntriesAreCheckedOnceInTheFileAndTheFinalCheckTakesTheirResults) {
  TempDir dir;
  const fs::path path = dir.path() / "a.zip";
  // Small entries finish at once; large ones span many of the writer's blocks.
  const Written w = writeAndCheck(path, {10, 300000, 5, 3 << 20, 0, 70000, 2 << 20, 1});
  ASSERT_EQ(w.checked.size(), w.intent.entries.size());
  for (std::size_t i = 0; i < w.checked.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(w.checked[i].done);
    EXPECT_EQ(w.checked[i].error, "");
    EXPECT_GT(w.checked[i].end, w.checked[i].record.offset);
  }
  const auto verified = verifyArchive(path.string(), 2, [](int64_t) {}, nullptr, &w.checked);
  EXPECT_TRUE(verified.ok()) << verified.error;
  EXPECT_EQ(verified.value.entries, w.intent.entries.size());
}

TEST(WrittenCheck, DamageInTheFileBeforeAnEntrysCheckIsFoundAndNamed) {
  TempDir dir;
  const fs::path path = dir.path() / "a.zip";
  // Noise stays about its size when compressed: the second entry's data holds byte 300 000.
  const Written w = writeAndCheck(path, {200000, 200000, 200000}, 300000);
  ASSERT_GE(w.checked.size(), 3u);
  ASSERT_LT(w.intent.entries[1].offset, 300000u);
  ASSERT_GT(w.intent.entries[2].offset, 300000u);
  EXPECT_EQ(w.checked[0].error, "");
  EXPECT_NE(w.checked[1].error, "");
  EXPECT_EQ(w.checked[2].error, "");
  const auto verified = verifyArchive(path.string(), 2, [](int64_t) {}, nullptr, &w.checked);
  ASSERT_FALSE(verified.ok());
  EXPECT_NE(verified.error.find("entry 2 \"f1.bin\""), std::string::npos) << verified.error;
}

TEST(WrittenCheck, AResultHeldAgainstAnotherRecordThanTheDirectorysIsReadAgain) {
  TempDir dir;
  const fs::path path = dir.path() / "a.zip";
  Written w = writeAndCheck(path, {200000, 200000});
  ASSERT_EQ(w.checked.size(), 2u);
  // The entry is damaged after its check; a result for another CRC than the directory's
  // cannot stand for it, so the final check reads it and finds the damage.
  flipByte(path, w.intent.entries[1].offset + 40 + w.intent.entries[1].compressedSize / 2);
  w.checked[1].record.crc ^= 1;
  const auto verified = verifyArchive(path.string(), 2, [](int64_t) {}, nullptr, &w.checked);
  ASSERT_FALSE(verified.ok());
  EXPECT_NE(verified.error.find("entry 2"), std::string::npos) << verified.error;
}

}  // namespace
