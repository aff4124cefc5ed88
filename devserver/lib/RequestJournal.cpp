#include "devserver/lib/RequestJournal.h"

#include <algorithm>
#include <thread>

namespace devserver {

// A cache line of its own, so that workers writing neighbouring slots do not slow each other.
// Its lock is held for a swap (or a reader's copy), so a waiter spins, then yields.
struct alignas(64) RequestJournal::Slot {
  std::atomic<bool> busy{false};
  std::uint64_t number = 0;  // of the record held; 0: none
  std::string record;

  void Lock() {
    while (busy.exchange(true, std::memory_order_acquire))
      while (busy.load(std::memory_order_relaxed)) std::this_thread::yield();
  }
  void Unlock() { busy.store(false, std::memory_order_release); }
};

RequestJournal::RequestJournal(std::size_t slots, std::size_t capBytes, std::size_t overheadBytes)
    : count_(std::max<std::size_t>(1, slots)), cap_(capBytes), overhead_(overheadBytes), slots_(new Slot[count_]) {}

RequestJournal::~RequestJournal() = default;

void RequestJournal::Add(std::string& record) {
  const std::uint64_t number = next_.fetch_add(1);
  Slot& slot = slots_[number % count_];
  const std::size_t added = Cost(record);
  {
    slot.Lock();
    // Gone already: cleared or trimmed while this worker was on its way, or its slot taken by a
    // record a whole ring later.
    if (number < first_.load() || slot.number > number) {
      // A record still in the slot from before it is gone too, and goes now.
      if (slot.number != 0 && slot.number < number) Free(slot);
      slot.Unlock();
      return;
    }
    // Counted under the slot's lock, so no trim can take off a record's cost before it is added;
    // the record a ring earlier goes (its cost is in the count, so the sum never goes below 0).
    const std::size_t removed = slot.number != 0 ? Cost(slot.record) : 0;
    if (added != removed) bytes_.fetch_add(added - removed);
    slot.record.swap(record);
    slot.number = number;
    slot.Unlock();
  }
  if (bytes_.load() > cap_) Trim(number);
}

void RequestJournal::Trim(std::uint64_t newest) {
  std::lock_guard lock(trimMutex_);
  // Records more than a ring before the newest are pushed out by their slot's next record.
  std::uint64_t at = std::max(first_.load(), newest + 1 > count_ ? newest + 1 - count_ : std::uint64_t{1});
  first_.store(at);
  for (; at < newest && bytes_.load() > cap_; ++at) {
    Slot& slot = slots_[at % count_];
    slot.Lock();
    // The record `at`, or one a ring or more before it that a late worker left (gone already).
    if (slot.number != 0 && slot.number <= at) Free(slot);
    // Under the slot's lock: a worker about to write this record sees that it is gone.
    first_.store(at + 1);
    slot.Unlock();
  }
}

void RequestJournal::Free(Slot& slot) {
  bytes_.fetch_sub(Cost(slot.record));
  std::string().swap(slot.record);
  slot.number = 0;
}

std::vector<std::string> RequestJournal::Records() const {
  std::lock_guard lock(trimMutex_);
  const std::uint64_t end = next_.load();
  const std::uint64_t first = std::max(first_.load(), end > count_ ? end - count_ : std::uint64_t{1});
  std::vector<std::string> records;
  records.reserve(static_cast<std::size_t>(end - first));
  // Newest first, so that a record pushed out meanwhile (by a ring's worth of adds during the
  // read) ends the list there rather than leaving a gap.
  for (std::uint64_t number = end; number-- > first;) {
    Slot& slot = slots_[number % count_];
    bool kept = false;
    for (;;) {
      slot.Lock();
      if (slot.number == number) {
        records.push_back(slot.record);
        kept = true;
      }
      const bool writing = slot.number < number;  // its worker has the number and is on its way
      slot.Unlock();
      if (kept || !writing) break;
      std::this_thread::yield();
    }
    if (!kept) break;
  }
  std::reverse(records.begin(), records.end());
  return records;
}

void RequestJournal::Clear() {
  std::lock_guard lock(trimMutex_);
  const std::uint64_t end = next_.load();
  first_.store(end);
  for (std::size_t i = 0; i < count_; ++i) {
    Slot& slot = slots_[i];
    slot.Lock();
    if (slot.number != 0 && slot.number < end) Free(slot);
    slot.Unlock();
  }
}

}  // namespace devserver
