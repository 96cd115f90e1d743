// Folders that restored files go into, held open while they are used: every name below one
// is reached through it and never through a link, so that nothing an archive names, and no
// link already present, can lead a write outside.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace plat {

// What stands at a name, the name itself examined (a link is not followed).
struct PlacedEntry {
  bool exists = false;
  bool isFolder = false;
  bool isRegular = false;
  bool isLink = false;  // a symbolic link, junction or other reparse point
  int64_t size = 0;
  std::string error;  // when it could not be examined
};

class PlacedFile;

class PlacedFolder {
 public:
  PlacedFolder() = default;
  PlacedFolder(const PlacedFolder&) = delete;
  PlacedFolder& operator=(const PlacedFolder&) = delete;
  PlacedFolder(PlacedFolder&& other) noexcept;
  PlacedFolder& operator=(PlacedFolder&& other) noexcept;
  ~PlacedFolder();

  // The folder the user chose at `path`, made with its missing parents when `create`.
  bool open(const std::string& path, bool create, std::string& error);
  // The child folder `name` of `parent`, made with the permission bits `mode` when missing
  // (`made` then set); fails when `name` is a link or no folder. `mode` counts on POSIX only.
  bool openChild(const PlacedFolder& parent, const std::string& name, bool& made, std::string& error,
                 uint32_t mode = 0755);

  PlacedEntry look(const std::string& name) const;
  // A new file `name` (it must not exist) for writing, with the permission bits `mode` less the
  // process's creation mask (on POSIX).
  bool createFile(const std::string& name, PlacedFile& file, std::string& error, uint32_t mode = 0644) const;
  // An existing plain file `name` for reading; false for a link or anything else.
  bool openRead(const std::string& name, InputFile& file) const;
  // `from` becomes `to`. An existing `to` is replaced only when `replace` (a link there is
  // replaced itself, never followed); otherwise the call fails with `taken` set.
  bool rename(const std::string& from, const std::string& to, bool replace, bool& taken, std::string& error) const;
  bool remove(const std::string& name) const;
  // The folder's own modification time.
  bool setModified(int64_t unixSeconds) const;
  const std::string& path() const { return path_; }

 private:
  intptr_t handle_ = -1;
  std::string path_;
};

class PlacedFile {
 public:
  PlacedFile() = default;
  PlacedFile(const PlacedFile&) = delete;
  PlacedFile& operator=(const PlacedFile&) = delete;
  ~PlacedFile();
  bool write(const void* data, std::size_t size, std::string& error);
  bool setModified(int64_t unixSeconds);
  bool close(std::string& error);

 private:
  friend class PlacedFolder;
  intptr_t handle_ = -1;
  std::string path_;
  bool holeAtEnd_ = false;  // the last bytes were zeros, skipped rather than written
};

}  // namespace plat
