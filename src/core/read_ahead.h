// Reads ahead of a backup run, on threads of its own, what the run will archive next: the
// files it will compress (opened, and small ones read whole) and the entries of an earlier
// archive it will take over (read and checked). The run's own thread then only hands bytes
// on, instead of waiting for each of many small files to open, read and close.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/earlier_archive.h"
#include "platform/platform.h"

class ReadAhead {
 public:
  // What the run will need for one of its entries.
  struct Want {
    enum class Kind { None, File, Earlier };
    Kind kind = Kind::None;
    // A file: below `root` (walked with its link followed) at `relative`, or at `root` itself
    // when `relative` is empty.
    std::string root, relative;
    int64_t size = 0;  // as the walk saw it: how much to read ahead
    const ArchiveEntry* earlier = nullptr;  // an earlier archive's entry to check and keep
  };
  // Tells what entry `key` (0 to count - 1, in the run's order) needs; called on the reader's thread.
  using Plan = std::function<Want(std::size_t key)>;

  // What was read for one entry.
  struct Slot {
    std::size_t key = 0;
    Want::Kind kind = Want::Kind::None;
    // A file: open (the rest to read from its position) or why not; its first bytes.
    plat::InputFile file;
    bool opened = false;
    std::string error;     // the system's message when it could not be opened or read
    bool readFailed = false;
    bool ended = false;    // `data` holds the whole file
    std::vector<char> data;
    // An earlier entry: whether its data is sound, and its compressed bytes when small enough.
    bool sound = false;
    bool kept = false;

   private:
    friend class ReadAhead;
    bool ready_ = false;
    std::size_t held_ = 0;  // bytes counted against the budget
    const ArchiveEntry* entry_ = nullptr;  // the earlier entry to check
  };

  // Starts reading for keys 0 to `count` - 1. `earlier` (may be null) is read through files of
  // its own. `checkers`: threads that check earlier entries.
  ReadAhead(std::size_t count, Plan plan, const EarlierArchive* earlier, unsigned checkers);
  // Stops reading, waits for the threads and closes every file still held.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // What was read for `key`, waiting for it if need be; null when the plan wanted nothing for
  // it. Keys must be asked in rising order; slots of keys passed over are dropped.
  std::unique_ptr<Slot> take(std::size_t key);

 private:
  void read();
  void check();
  void readFile(const Want& want, Slot& slot);
  void finish(Slot& slot);

  const std::size_t count_;
  const Plan plan_;
  const EarlierArchive* earlier_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Slot>> slots_;  // in key order, ready or not
  std::deque<Slot*> toCheck_;
  std::size_t held_ = 0;     // bytes the slots hold
  std::size_t planned_ = 0;  // keys the reader has passed
  bool stopping_ = false;
  bool readerDone_ = false;
  std::unique_ptr<plat::TreeFiles> tree_;  // the reader's, for the folder being read
  std::string treeRoot_;
  std::vector<std::thread> checkers_;
  std::thread reader_;
};
