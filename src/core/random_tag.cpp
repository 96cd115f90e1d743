// The random part of temporary files' names.
#include "core/random_tag.h"

#include <cstdio>
#include <random>

std::string randomTag() {
  // One generator per thread, seeded by the system once: a restore asks for a tag per file, on
  // every worker.
  static thread_local std::mt19937_64 generator = [] {
    std::random_device system;
    std::seed_seq seed{system(), system(), system(), system()};
    return std::mt19937_64(seed);
  }();
  char tag[17];
  std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(generator()));
  return tag;
}
