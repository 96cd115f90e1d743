// The ZIP writer against the verifier: entries with names, sizes and contents drawn from
// the input are written to a file; the verifier must accept it whole, with the right count
// and sizes, and must refuse every cut of it.
#include <random>
#include <string>
#include <vector>

#include "core/zip_verify.h"
#include "core/zip_writer.h"
#include "harness.h"
#include "platform/platform.h"

namespace {

class FileSink : public ZipSink {
 public:
  plat::OutputFile file;
  std::string error;
  bool write(const void* data, std::size_t size) override { return file.write(data, size, error); }
};

// Content of one file: literal input bytes, one piece repeated, or seeded noise.
std::string content(fuzz::Input& in) {
  const uint8_t kind = in.byte() % 3;
  if (kind == 0) return in.text(in.number(2));
  if (kind == 1) {
    const std::string piece = in.text(1 + in.byte() % 16);
    std::string out;
    for (uint32_t n = in.number(2) % 4096; n > 0; --n) out += piece;
    return out;
  }
  std::mt19937_64 rng(in.number(4));
  std::string out(in.number(2), '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::string path = fuzz::sandbox() + "/roundtrip.zip";
  plat::removeFile(path);
  FileSink sink;
  if (!sink.file.create(path, 0600, sink.error)) fuzz::fail(sink.error);
  uint64_t entries = 0, dataBytes = 0;
  {
    ZipWriter writer(sink);
    for (int n = in.byte() % 12; n > 0 && in.left() > 0; --n) {
      const bool folder = in.byte() % 4 == 0;
      std::string name = in.text(in.byte() % 40);
      if (folder) {
        entries += writer.addFolder(name);
        continue;
      }
      const bool refused = name.empty() || name.back() == '/';
      if (writer.beginFile(name) == refused) fuzz::fail("a name refused or taken against the rule: " + name);
      if (refused) continue;
      ++entries;
      const std::string bytes = content(in);
      // Handed over in slices of input-chosen sizes, as a file is read.
      for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t slice = std::min<std::size_t>(bytes.size() - at, 1 + in.number(2) % 70000);
        if (!writer.write(bytes.data() + at, slice)) fuzz::fail("a write failed");
        at += slice;
      }
      dataBytes += bytes.size();
    }
    if (!writer.finish()) fuzz::fail("finish failed");
  }
  std::string error;
  if (!sink.file.close(error)) fuzz::fail(error);

  const auto verified = verifyArchive(path, 1 + in.byte() % 3, [](int64_t) {});
  if (!verified.ok()) fuzz::fail("a sound archive refused: " + verified.error);
  if (verified.value.entries != entries || verified.value.dataBytes != dataBytes) {
    fuzz::fail("the verifier counts other entries or sizes");
  }
  // Any cut is found.
  std::string bytes = fuzz::readWhole(path);
  bytes.resize(bytes.size() - 1 - in.number(3) % bytes.size());
  fuzz::writeWhole(path, bytes);
  if (verifyArchive(path, 2, [](int64_t) {}).ok()) fuzz::fail("a cut archive accepted");
  plat::removeFile(path);
  return 0;
}
