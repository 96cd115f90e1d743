// Reading a backup run's next files and earlier entries ahead of it, within a fixed budget.
#include "core/read_ahead.h"

#include <algorithm>
#include <system_error>

namespace {

// A file's first bytes read ahead; a larger file's rest is read by the run as it goes.
constexpr std::size_t kFirstBytes = std::size_t{1} << 20;
// An earlier entry's compressed bytes kept from its check, so that they are read once.
constexpr std::size_t kKeptBytes = std::size_t{4} << 20;
// What the slots may hold at once: memory, and files left open, stay bounded.
constexpr std::size_t kHeldBytes = std::size_t{4} << 20;
constexpr std::size_t kMostSlots = 512;

}  // namespace

ReadAhead::ReadAhead(std::size_t count, Plan plan, const EarlierArchive* earlier, unsigned checkers)
    : count_(count), plan_(std::move(plan)), earlier_(earlier) {
  try {
    for (unsigned i = 0; earlier_ && i < std::max(1u, checkers); ++i) checkers_.emplace_back([this] { check(); });
    reader_ = std::thread([this] { read(); });
  } catch (const std::system_error&) {
    // Without a reader every take() finds nothing and the run reads for itself.
    std::lock_guard lock(mutex_);
    readerDone_ = true;
    planned_ = count_;
    changed_.notify_all();
  }
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (reader_.joinable()) reader_.join();
  for (auto& t : checkers_) t.join();
}

void ReadAhead::read() {
  for (std::size_t key = 0; key < count_; ++key) {
    const Want want = plan_(key);
    std::unique_lock lock(mutex_);
    if (stopping_) break;
    if (want.kind == Want::Kind::None) {
      planned_ = key + 1;
      changed_.notify_all();
      continue;
    }
    const uint64_t wanted = want.kind == Want::Kind::File ? static_cast<uint64_t>(std::max<int64_t>(want.size, 0))
                                                          : want.earlier->compressedSize;
    const auto held = static_cast<std::size_t>(std::min<uint64_t>(wanted, want.kind == Want::Kind::File ? kFirstBytes : kKeptBytes));
    // One slot always goes, however large, so that the run never waits on an empty queue.
    changed_.wait(lock, [&] {
      return stopping_ || slots_.empty() || (held_ + held <= kHeldBytes && slots_.size() < kMostSlots);
    });
    if (stopping_) break;
    auto owned = std::make_unique<Slot>();
    Slot& slot = *owned;
    slot.key = key;
    slot.kind = want.kind;
    slot.held_ = held;
    slot.entry_ = want.earlier;
    held_ += held;
    slots_.push_back(std::move(owned));
    planned_ = key + 1;
    if (want.kind == Want::Kind::Earlier) {
      toCheck_.push_back(&slot);
      changed_.notify_all();
      continue;
    }
    lock.unlock();
    readFile(want, slot);
    finish(slot);
  }
  tree_.reset();
  std::lock_guard lock(mutex_);
  readerDone_ = true;
  planned_ = count_;
  changed_.notify_all();
}

void ReadAhead::readFile(const Want& want, Slot& slot) {
  if (!want.relative.empty() && (!tree_ || treeRoot_ != want.root)) {
    tree_ = std::make_unique<plat::TreeFiles>(want.root);
    treeRoot_ = want.root;
  }
  slot.opened = want.relative.empty() ? slot.file.open(want.root) : tree_->open(want.relative, slot.file);
  if (!slot.opened) {
    slot.error = plat::lastErrorMessage();
    return;
  }
  // One byte more than the walk saw tells the file's end without another read.
  const std::size_t room = static_cast<std::size_t>(std::clamp<int64_t>(want.size + 1, 1, kFirstBytes));
  slot.data.resize(room);
  std::size_t got = 0;
  while (got < room) {
    const std::ptrdiff_t n = slot.file.read(slot.data.data() + got, room - got);
    if (n < 0) {
      slot.readFailed = true;
      slot.error = plat::lastErrorMessage();
      break;
    }
    if (n == 0) {
      slot.ended = true;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  slot.data.resize(got);
  if (slot.ended || slot.readFailed) slot.file.close();
}

void ReadAhead::check() {
  ArchiveFile file;
  bool opened = false, tried = false;
  for (;;) {
    Slot* slot;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !toCheck_.empty() || readerDone_; });
      if (stopping_ || toCheck_.empty()) return;
      slot = toCheck_.front();
      toCheck_.pop_front();
    }
    if (!tried) {
      std::string error;
      opened = file.open(earlier_->path(), error);
      tried = true;
    }
    slot->sound = opened && earlier_->check(file, *slot->entry_, &slot->data, kKeptBytes);
    slot->kept = slot->sound && slot->data.size() == slot->entry_->compressedSize;
    if (!slot->kept) slot->data = {};
    finish(*slot);
  }
}

void ReadAhead::finish(Slot& slot) {
  std::lock_guard lock(mutex_);
  slot.ready_ = true;
  changed_.notify_all();
}

std::unique_ptr<ReadAhead::Slot> ReadAhead::take(std::size_t key) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // A slot passed over is dropped once nobody works on it any more.
    while (!slots_.empty() && slots_.front()->key < key && slots_.front()->ready_) {
      held_ -= slots_.front()->held_;
      slots_.pop_front();
      changed_.notify_all();
    }
    if (!slots_.empty() && slots_.front()->ready_ && slots_.front()->key == key) {
      std::unique_ptr<Slot> slot = std::move(slots_.front());
      slots_.pop_front();
      held_ -= slot->held_;
      changed_.notify_all();
      return slot;
    }
    if (!slots_.empty() && slots_.front()->key > key) return nullptr;
    if (slots_.empty() && planned_ > key) return nullptr;
    changed_.wait(lock);
  }
}
