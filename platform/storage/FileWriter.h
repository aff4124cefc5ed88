#pragma once
// Durable whole-file writes on a worker thread of their own, so the thread that asks (the frame
// loop) never waits on the disk: it queues the bytes, goes on, and polls for the outcome.
//
// Ownership: one writer per app instance (its stores share it). Its destructor finishes every
// queued write first, so quitting while a write is on its way loses nothing. Everything but the
// worker's own disk work runs on the thread that owns the writer; outcomes, and the callbacks
// that come with them, are handed over only in Poll, Wait and Finish.
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace engine {

struct FileWrite {
  std::filesystem::path path;
  std::string bytes;  // wiped once written: it may be a key
  bool ownerOnly = false;
  // A file that need not survive a power cut (a picture taken again on the next run) skips the
  // disk syncs.
  bool durable = true;
  // When set, makes the bytes on the worker (an encode too slow for the frame loop); what it
  // throws fails the file with its text.
  std::function<std::string()> make;
};

// The outcome of one submission, as the owner's thread has taken it over.
class WriteTicket {
 public:
  bool done() const { return done_; }
  // Every file of the submission replaced its target, and that survives a power cut.
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }  // the first failure, when not ok
  // The file that failed: one of this submission's, or an earlier one of its job.
  const std::filesystem::path& failedFile() const { return failedFile_; }
  // Bytes this submission put on disk.
  std::size_t bytesWritten() const { return bytesWritten_; }

 private:
  friend class FileWriter;
  bool done_ = false;
  bool ok_ = false;
  std::string error_;
  std::filesystem::path failedFile_;
  std::size_t bytesWritten_ = 0;
};

class FileWriter {
 public:
  // Runs on the owner's thread when the outcome is taken over, before the ticket reads as done.
  using Done = std::function<void(const WriteTicket&)>;

  FileWriter() = default;
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Queues the files, each replaced atomically (as WriteFileAtomic does) and in order: a file is
  // put in place only when every file before it in its job was, so a store is never left sealed
  // with a key that is not on disk. A job that rewrites exactly the files of a later job still
  // waiting is skipped, and takes that job's outcome.
  std::shared_ptr<const WriteTicket> Submit(std::vector<FileWrite> files, Done done = {});
  // A ticket that is done already: nothing needed writing (ok), or the write could not be asked for.
  static std::shared_ptr<const WriteTicket> Completed(bool ok, std::string error = {});

  // While a Batch lives, every submission joins one job, in the order made: the files of several
  // stores become durable together, with one sync of their folder.
  class Batch {
   public:
    explicit Batch(FileWriter& writer);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    FileWriter& writer_;
  };

  // Takes over the outcomes the worker has finished, in the order submitted. Never blocks on the
  // disk.
  void Poll();
  // Submissions whose outcome has not been taken over yet.
  bool Pending() const;
  // Waits (at most boundSeconds) until the worker has finished everything queued, then polls: a
  // simulated clock lets writes settle before time moves on, as it does for web requests.
  void Settle(double boundSeconds);
  // Waits for one ticket (and polls): for code that runs off the frame loop or at its end.
  void Wait(const WriteTicket& ticket);
  // Waits for every queued write and polls.
  void Finish();

 private:
  struct Part {
    std::vector<FileWrite> files;
    std::shared_ptr<WriteTicket> ticket;
    Done done;
    // Filled by the worker.
    bool ok = false;
    std::string error;
    std::filesystem::path failedFile;
    std::size_t bytesWritten = 0;
  };
  struct Job {
    std::vector<Part> parts;
  };

  void Enqueue(Job job);
  void Work();
  void Run(std::vector<Job>& group);
  void TakeFinished(std::unique_lock<std::mutex>& lock);

  mutable std::mutex lock_;
  std::condition_variable wake_;      // the worker: something queued, or stop
  std::condition_variable finished_;  // waiters: the worker finished a group
  std::deque<Job> queued_;
  std::size_t running_ = 0;  // jobs the worker has taken and not finished
  std::vector<Part> finishedParts_;
  bool stop_ = false;
  std::thread worker_;  // started at the first job
  // The owner's side.
  int batchDepth_ = 0;
  Job batch_;
  std::size_t unpolled_ = 0;  // parts submitted whose outcome is not taken over
};

}  // namespace engine
