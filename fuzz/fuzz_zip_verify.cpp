// Arbitrary bytes as an archive to verify, as a failing disk may hand back: the verifier
// must answer, never crash or read out of bounds, and give a reason when it refuses.
#include <string>

#include "core/zip_verify.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzz::sandbox() + "/verify.zip";
  fuzz::writeWhole(path, std::string_view(reinterpret_cast<const char*>(data), size));
  int64_t last = -1;
  const auto result = verifyArchive(path, 2, [&](int64_t percent) {
    if (percent < last || percent > 100) fuzz::fail("progress goes back or past 100");
    last = percent;
  });
  if (result.ok() && last != 100) fuzz::fail("a sound archive without 100 %");
  if (result.ok() && result.value.entries > size / 46) fuzz::fail("more entries than the bytes can hold");
  return 0;
}
