#pragma once
// The latest requests a server took, as opaque records: a ring of a fixed number of slots that
// also keeps under a cap of bytes, so memory stays flat however long the server runs. Workers add
// at once without a lock they all share: each takes the next number of a counter, and that
// number picks its slot, which has a lock of its own. A read sees the requests in the order of
// their numbers, the latest at the end.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace devserver {

class RequestJournal {
 public:
  // `slots` records at most, holding at most `capBytes` (each record costs its buffer's
  // capacity and `overheadBytes`); the newest record is kept whatever it costs.
  RequestJournal(std::size_t slots, std::size_t capBytes, std::size_t overheadBytes);
  ~RequestJournal();
  RequestJournal(const RequestJournal&) = delete;
  RequestJournal& operator=(const RequestJournal&) = delete;

  // Takes `record` in; `record` is left with a buffer to use again (the one it pushed out, or
  // empty).
  void Add(std::string& record);
  // The records kept, oldest first: every one added before the call that is still kept, with no
  // gap between them. Waits for adds that have their number and are writing their slot.
  std::vector<std::string> Records() const;
  void Clear();
  // What the kept records cost now.
  std::size_t Bytes() const { return bytes_.load(); }

 private:
  struct Slot;
  std::size_t Cost(const std::string& record) const { return overhead_ + record.capacity(); }
  // Lets the oldest go until the cost is under the cap; never `newest` or any later.
  void Trim(std::uint64_t newest);
  // Empties a slot whose lock is held.
  void Free(Slot& slot);

  const std::size_t count_, cap_, overhead_;
  std::unique_ptr<Slot[]> slots_;
  std::atomic<std::uint64_t> next_{1};   // the number of the next record (0 marks an empty slot)
  std::atomic<std::uint64_t> first_{1};  // records below it are gone
  std::atomic<std::size_t> bytes_{0};
  // One trim, clear or read at a time: a read sees no trim in its midst.
  mutable std::mutex trimMutex_;
};

}  // namespace devserver
