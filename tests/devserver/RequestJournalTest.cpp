// The request journal under workers that add at once: whatever a read sees is the latest records
// with no gap, each writer's in the order it added them, within the count and the cap of bytes;
// and its count of bytes stays true, so the cap goes on holding.
#include "devserver/lib/RequestJournal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace devserver {
namespace {

constexpr std::size_t kOverhead = 100;

// "writer:index:" and padding to `size` bytes (more than a short string holds in place).
std::string Record(int writer, int index, std::size_t size) {
  std::string record = std::to_string(writer) + ":" + std::to_string(index) + ":";
  record.resize(std::max<std::size_t>(size, 32), '.');
  return record;
}

// Fails unless each writer's records come in the order it added them, one after the other, and
// they cost no more than `cap`; the number of records seen.
std::size_t CheckSnapshot(const std::vector<std::string>& records, std::size_t cap, int writers) {
  std::vector<int> next(static_cast<std::size_t>(writers), -1);
  std::size_t bytes = 0;
  for (const std::string& r : records) {
    const int w = std::stoi(r), i = std::stoi(r.substr(r.find(':') + 1));
    EXPECT_TRUE(next[w] < 0 || i == next[w]) << "writer " << w << " skipped or reordered at " << i;
    next[w] = i + 1;
    bytes += kOverhead + r.size();
  }
  EXPECT_LE(bytes, cap);
  return records.size();
}

TEST(RequestJournal, ConcurrentWritersKeepTheLatestInOrderWithinCountAndCap) {
  constexpr std::size_t kSlots = 1000, kCap = std::size_t{2} << 20, kLargest = 40'000;
  constexpr int kWriters = 8, kEach = 4000;
  RequestJournal journal(kSlots, kCap, kOverhead);
  std::atomic<int> running{kWriters};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        // Mostly small, every few a large one, so both the count and the bytes bound the ring.
        std::string record = Record(w, i, i % 7 == 0 ? kLargest : 50 + static_cast<std::size_t>(i % 13) * 40);
        journal.Add(record);
      }
      --running;
    });
  // Reads while the writers write: a writer still on its way may leave its record out, never a gap.
  int reads = 0;
  while (running > 0) {
    const auto records = journal.Records();
    ASSERT_LE(CheckSnapshot(records, kCap + kWriters * (kOverhead + kLargest), kWriters), kSlots);
    ++reads;
  }
  for (auto& t : writers) t.join();
  EXPECT_GT(reads, 0);
  const auto settled = journal.Records();
  EXPECT_GT(CheckSnapshot(settled, kCap, kWriters), 0u);
  EXPECT_LE(journal.Bytes(), kCap);

  // A whole ring of small records from one writer: exactly those are kept, and the count of
  // bytes is exactly theirs (nothing left over from the busy time above).
  for (int i = 0; i < static_cast<int>(kSlots); ++i) {
    std::string record = Record(kWriters, i, 100);
    journal.Add(record);
  }
  const auto ring = journal.Records();
  ASSERT_EQ(ring.size(), kSlots);
  for (std::size_t i = 0; i < ring.size(); ++i) ASSERT_EQ(ring[i], Record(kWriters, static_cast<int>(i), 100));
  EXPECT_EQ(journal.Bytes(), kSlots * (kOverhead + 100));
}

TEST(RequestJournal, TheNewestStaysWhateverItCostsAndClearEmptiesIt) {
  RequestJournal journal(10, 1000, kOverhead);
  for (int i = 0; i < 3; ++i) {
    std::string record = Record(0, i, 300);
    journal.Add(record);
  }
  EXPECT_EQ(journal.Records().size(), 2u) << "two records of 400 bytes fit 1000, three do not";
  std::string huge = Record(0, 3, 5000);
  journal.Add(huge);
  ASSERT_EQ(journal.Records(), std::vector<std::string>{Record(0, 3, 5000)});
  EXPECT_EQ(journal.Bytes(), kOverhead + 5000);
  journal.Clear();
  EXPECT_TRUE(journal.Records().empty());
  EXPECT_EQ(journal.Bytes(), 0u);
  std::string next = Record(0, 4, 100);
  journal.Add(next);
  EXPECT_EQ(journal.Records(), std::vector<std::string>{Record(0, 4, 100)});
}

}  // namespace
}  // namespace devserver
