// The parts of the platform layer that are built on its primitives alone.
#include "platform/platform.h"
#include "platform/drives.h"

#include <atomic>
#include <mutex>

namespace plat {

namespace {

// Closes and removes a new file whose content failed; the first error is kept.
void abandon(OutputFile& out, const std::string& path) {
  std::string ignored;
  out.close(ignored);
  removeFile(path);
}

std::mutex cloudHookMutex;
std::function<bool(const std::string&)> cloudHook;
std::atomic<bool> cloudHookSet{false};  // spares every walked entry the lock in the programs

}  // namespace

bool isCloudOnly(uint32_t attributes) {
  return (attributes & (kAttributeOffline | kAttributeRecallOnOpen | kAttributeRecallOnDataAccess)) != 0;
}

void setCloudOnlyHook(std::function<bool(const std::string& path)> hook) {
  std::lock_guard lock(cloudHookMutex);
  cloudHook = std::move(hook);
  cloudHookSet = static_cast<bool>(cloudHook);
}

bool cloudOnlyByHook(const std::string& path) {
  if (!cloudHookSet) return false;
  std::lock_guard lock(cloudHookMutex);
  return cloudHook && cloudHook(path);
}

bool listFolder(const std::string& path, std::vector<ListEntry>& out) {
  std::vector<WalkEntry> children;
  if (path.empty() || !walk::listChildren(path, children)) return false;
  for (auto& child : children) out.push_back({std::move(child.name), child.isFolder});
  return true;
}

bool copyFile(const std::string& from, const std::string& to, std::string& error) {
  InputFile in;
  if (!in.open(from)) {
    error = "open " + from + ": " + lastErrorMessage();
    return false;
  }
  OutputFile out;
  if (!out.create(to, 0600, error)) return false;
  char buf[65536];
  for (;;) {
    auto n = in.read(buf, sizeof buf);
    if (n < 0) {
      error = "read " + from + ": " + lastErrorMessage();
      abandon(out, to);
      return false;
    }
    if (n == 0) break;
    if (!out.write(buf, static_cast<std::size_t>(n), error)) {
      abandon(out, to);
      return false;
    }
  }
  if (out.close(error)) return true;
  removeFile(to);
  return false;
}

bool writeNewFile(const std::string& path, std::string_view text, std::string& error) {
  OutputFile out;
  if (!out.create(path, 0644, error)) return false;
  if (!out.write(text.data(), text.size(), error)) {
    abandon(out, path);
    return false;
  }
  if (out.close(error)) return true;
  removeFile(path);
  return false;
}

bool readWholeFile(const std::string& path, std::string& out, std::string& error,
                   std::size_t slack) {
  InputFile in;
  if (!in.open(path)) {
    error = "open " + path + ": " + lastErrorMessage();
    return false;
  }
  out.clear();
  // Read straight into the text; a file that grows meanwhile still ends up whole.
  const auto st = statPath(path);
  std::size_t expected = st.ok && st.size > 0 ? static_cast<std::size_t>(st.size) : 0;
  // One byte more than the file holds lets the read that finds its end need no more room.
  out.reserve(expected + 1 + slack);
  for (;;) {
    if (out.capacity() < out.size() + 1 + slack) out.reserve(out.size() * 2 + 65536 + slack);
    std::size_t had = out.size();
    out.resize(out.capacity() - slack);
    auto n = in.read(out.data() + had, out.size() - had);
    out.resize(had + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n < 0) {
      error = "read " + path + ": " + lastErrorMessage();
      return false;
    }
    if (n == 0) return true;
  }
}

DosTime localDosTime(int64_t unixSeconds) {
  constexpr DosTime kFirst{0, 1 << 5 | 1};
  constexpr DosTime kLast{23 << 11 | 59 << 5 | 29, 127 << 9 | 12 << 5 | 31};
  zone::Calendar c{};
  if (!zone::localCalendar(unixSeconds, c)) return unixSeconds < 0 ? kFirst : kLast;
  if (c.year < 1980) return kFirst;
  if (c.year > 2107) return kLast;
  // A leap second (60) is still the last second of its minute.
  const int second = c.second > 59 ? 59 : c.second;
  return DosTime{static_cast<uint16_t>(c.hour << 11 | c.minute << 5 | second / 2),
                 static_cast<uint16_t>((c.year - 1980) << 9 | c.month << 5 | c.day)};
}

}  // namespace plat

std::string driveKindText(unsigned code) {
  switch (code) {
    case 2: return "removable";
    case 4: return "remote";
    case 5: return "cdrom";
    default: return "fixed";
  }
}
