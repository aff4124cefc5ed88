/*
 * Runs file replacements on one worker thread and hands their outcomes back on the owner's thread.
 * Each submission becomes a Part with a ticket, and parts are grouped in a Job; Work takes all
 * waiting jobs as one group and Run writes them without holding the lock. Finished parts then wait
 * in finishedParts_ until TakeFinished copies their results to the tickets. lock_ guards the
 * queue, running_, finishedParts_ and stop_, whereas tickets, unpolled_ and the batch fields
 * belong to the owner's thread and have no lock.
 */
#include "platform/storage/FileWriter.h"

#include <sodium.h>

#include <chrono>
#include <exception>
#include <set>
#include <utility>

#include "platform/storage/AtomicFile.h"

namespace engine {
namespace {

std::filesystem::path FolderOf(const std::filesystem::path& path) {
  // Same fallback as in StageFile, so the folder synced is the one the rename happened in.
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

std::vector<std::filesystem::path> PathsOf(const std::vector<FileWrite>& files) {
  std::vector<std::filesystem::path> paths;
  for (const FileWrite& file : files) paths.push_back(file.path);
  return paths;
}

void Wipe(std::string& bytes) {
  // Must come before clear, which sets the size to 0 and would leave nothing to wipe. Unlike a
  // plain memset, sodium_memzero is not optimised away.
  sodium_memzero(bytes.data(), bytes.size());
  bytes.clear();
}

}  // namespace

FileWriter::~FileWriter() {
  Finish();
  {
    std::lock_guard guard(lock_);
    // Set under the lock, so the worker cannot test its condition, miss the change and then sleep
    // through the notification.
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

std::shared_ptr<const WriteTicket> FileWriter::Submit(std::vector<FileWrite> files, Done done) {
  auto ticket = std::make_shared<WriteTicket>();
  ++unpolled_;
  Part part{std::move(files), ticket, std::move(done)};
  if (batchDepth_ > 0) {
    batch_.parts.push_back(std::move(part));
  } else {
    Job job;
    job.parts.push_back(std::move(part));
    Enqueue(std::move(job));
  }
  return ticket;
}

// Not counted in unpolled_ and tied to no callback, so it needs no Poll.
std::shared_ptr<const WriteTicket> FileWriter::Completed(bool ok, std::string error) {
  auto ticket = std::make_shared<WriteTicket>();
  ticket->done_ = true;
  ticket->ok_ = ok;
  ticket->error_ = std::move(error);
  return ticket;
}

FileWriter::Batch::Batch(FileWriter& writer) : writer_(writer) { ++writer_.batchDepth_; }

FileWriter::Batch::~Batch() {
  // Batches may nest: only the outermost one queues the job, and an empty batch queues nothing.
  if (--writer_.batchDepth_ > 0 || writer_.batch_.parts.empty()) return;
  writer_.Enqueue(std::exchange(writer_.batch_, Job{}));
}

void FileWriter::Enqueue(Job job) {
  {
    std::lock_guard guard(lock_);
    queued_.push_back(std::move(job));
    // Started under the lock, so the new thread waits in Work until the job is queued and the lock
    // released.
    if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
  }
  wake_.notify_one();
}

void FileWriter::Work() {
  std::unique_lock lock(lock_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queued_.empty(); });
    if (queued_.empty()) return;  // stopping, and nothing is left
    // Everything queued so far goes in one group: one sync per folder for all of it.
    std::vector<Job> group(std::make_move_iterator(queued_.begin()), std::make_move_iterator(queued_.end()));
    queued_.clear();
    // Set before the lock is released; otherwise a waiter could see an empty queue with nothing
    // running while a group is still being written.
    running_ = group.size();
    lock.unlock();
    Run(group);
    lock.lock();
    for (Job& job : group)
      for (Part& part : job.parts) finishedParts_.push_back(std::move(part));
    running_ = 0;
    finished_.notify_all();
  }
}

void FileWriter::Run(std::vector<Job>& group) {
  // A job whose files a later job of the group rewrites, in the same order, needs no writing of
  // its own: the later bytes replace them anyway.
  std::vector<std::size_t> supersededBy(group.size(), group.size());
  for (std::size_t i = 0; i < group.size(); ++i) {
    std::vector<std::filesystem::path> mine;
    for (const Part& part : group[i].parts)
      for (auto& path : PathsOf(part.files)) mine.push_back(path);
    // Searched from the end, so the last match wins. With jobs A, B, A, A the first and third both
    // point at index 3, and a job pointed at is never itself superseded.
    for (std::size_t later = group.size(); later-- > i + 1;) {
      std::vector<std::filesystem::path> theirs;
      for (const Part& part : group[later].parts)
        for (auto& path : PathsOf(part.files)) theirs.push_back(path);
      if (theirs == mine) {
        supersededBy[i] = later;
        break;
      }
    }
  }

  std::set<std::filesystem::path> touchedFolders;
  std::vector<std::string> jobError(group.size());
  std::vector<std::filesystem::path> jobFailedFile(group.size());
  std::vector<bool> jobOk(group.size(), true);
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (supersededBy[i] != group.size()) continue;
    std::string error;
    bool failed = false;
    for (Part& part : group[i].parts) {
      // A part that follows a failure in its job starts as failed and names the file that caused
      // it. The flag is per job, so other jobs of the group still run.
      part.ok = !failed;
      if (failed) {
        part.error = "not written: an earlier file of the same write failed (" + error + ")";
        part.failedFile = jobFailedFile[i];
      }
      for (FileWrite& file : part.files) {
        if (!failed) {
          std::string why;
          std::optional<std::filesystem::path> staged;
          bool made = true;
          if (file.make) {
            try {
              file.bytes = file.make();
            } catch (const std::exception& e) {
              made = false;
              why = e.what();
            }
            file.make = nullptr;  // what it held (a picture) goes now
          }
          if (made) staged = StageFile(file.path, file.bytes, &why, file.ownerOnly, file.durable);
          if (staged && CommitStagedFile(*staged, file.path, &why)) {
            if (file.durable) touchedFolders.insert(FolderOf(file.path));
            // Counted before the wipe below empties the bytes.
            part.bytesWritten += file.bytes.size();
          } else {
            failed = true;
            error = why;
            part.ok = false;
            part.error = why;
            part.failedFile = file.path;
            jobOk[i] = false;
            jobError[i] = why;
            jobFailedFile[i] = file.path;
          }
        }
        // Also reached for files that failed or were skipped, so no contents outlive the attempt.
        Wipe(file.bytes);
      }
    }
  }
  // The renames are durable only now; no outcome is handed over before this.
  for (const auto& folder : touchedFolders) SyncFolder(folder);

  for (std::size_t i = 0; i < group.size(); ++i) {
    // Results are copied only here because the superseding job comes later in the group.
    // bytesWritten stays 0, as these parts wrote nothing themselves.
    const std::size_t by = supersededBy[i];
    if (by == group.size()) continue;
    for (Part& part : group[i].parts) {
      part.ok = jobOk[by];
      part.error = jobError[by];
      part.failedFile = jobFailedFile[by];
      for (FileWrite& file : part.files) Wipe(file.bytes);
    }
  }
}

// Entered and left with the lock held, but released while callbacks run: a callback may call
// Submit, which takes the same non-recursive mutex. Moving the parts to a local list first lets
// the worker add new ones meanwhile.
void FileWriter::TakeFinished(std::unique_lock<std::mutex>& lock) {
  std::vector<Part> finished = std::move(finishedParts_);
  finishedParts_.clear();
  lock.unlock();
  for (Part& part : finished) {
    part.ticket->ok_ = part.ok;
    part.ticket->error_ = std::move(part.error);
    part.ticket->failedFile_ = std::move(part.failedFile);
    part.ticket->bytesWritten_ = part.bytesWritten;
    if (part.done) part.done(*part.ticket);
    part.ticket->done_ = true;
    --unpolled_;
  }
  lock.lock();
}

void FileWriter::Poll() {
  // Only the owner's thread touches this count, so an idle frame costs no lock.
  if (unpolled_ == 0) return;
  std::unique_lock lock(lock_);
  if (!finishedParts_.empty()) TakeFinished(lock);
}

bool FileWriter::Pending() const { return unpolled_ > 0; }

void FileWriter::Settle(double boundSeconds) {
  if (unpolled_ == 0) return;
  {
    std::unique_lock lock(lock_);
    // On a timeout the writes go on; Poll takes what is finished and the rest stays pending.
    finished_.wait_for(lock, std::chrono::duration<double>(boundSeconds),
                       [this] { return queued_.empty() && running_ == 0; });
  }
  Poll();
}

void FileWriter::Wait(const WriteTicket& ticket) {
  std::unique_lock lock(lock_);
  while (!ticket.done()) {
    // A ticket of a batch still open would never finish.
    if (queued_.empty() && running_ == 0 && finishedParts_.empty()) break;
    // Waits for any finished part, not this ticket's, so several rounds may pass and other
    // submissions' callbacks run here too.
    finished_.wait(lock, [this] { return !finishedParts_.empty(); });
    TakeFinished(lock);
  }
}

void FileWriter::Finish() {
  std::unique_lock lock(lock_);
  for (;;) {
    finished_.wait(lock, [this] { return queued_.empty() && running_ == 0; });
    TakeFinished(lock);  // a callback may queue more
    // Checked again because TakeFinished let go of the lock, and its callbacks may have submitted
    // new work.
    if (queued_.empty() && running_ == 0 && finishedParts_.empty()) return;
  }
}

}  // namespace engine
