/*
 * Decodes a video on a background thread and hands timed RGBA pictures to the caller through a
 * bounded queue. The worker opens the link, decodes and scales frames and appends them to Shared;
 * TakeDue removes those that are due, which makes room and wakes the worker. One run through the
 * stream is a pass, closed in the queue by an end entry, and looping starts the next pass.
 * Shared's mutex guards the queue and the results, while stop and looping are atomic so they can
 * also be read without it. Destroying the decoder sets stop and leaves the thread to Retired
 * instead of waiting for it.
 */
#include "platform/video/VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/video/VideoLink.h"

namespace engine::video {
namespace {

// Slack in seconds for comparing times. Decided and TakeDue must use the same value, or one could
// call a frame due while the other does not.
constexpr double kTimeEpsilon = 1e-6;

double WallNow() {
  using namespace std::chrono;
  // A steady clock, so changes to the system time cannot stretch or cut the waiting bounds.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The library's own lines would go to standard error from every thread; the worker reports its
// failures itself, in words of its own.
void QuietLibraryLog(void*, int, const char*, va_list) {}

void InstallLibraryLog() {
  static std::once_flag once;
  // The log callback is global to the process, so one installation serves all decoders.
  std::call_once(once, [] { av_log_set_callback(QuietLibraryLog); });
}

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, text, sizeof text) < 0) return "error " + std::to_string(code);
  return text;
}

}  // namespace

// Owned jointly by the decoder, its thread and Retired, so it stays valid for a thread that
// outlives its decoder.
struct VideoDecoder::Shared {
  struct Entry {
    int pass = 0;
    bool end = false;
    double time = 0;  // a frame's start, or where the pass ended
    std::vector<Color32> pixels;
  };

  mutable std::mutex mutex;
  std::condition_variable changed;  // both ways: entries taken, entries added, flags set
  std::deque<Entry> entries;
  // Counts frames only. End entries are left out, so they can be queued without waiting for room.
  int framesQueued = 0;
  std::optional<StreamInfo> info;
  std::optional<std::string> failure;
  bool finished = false;       // the thread has left its loop
  // Starts at construction, so the time spent opening the link counts against the bound of the
  // Settle calls.
  double lastProgress = WallNow();
  std::atomic<bool> stop{false};
  std::atomic<bool> looping{false};
  std::string url;

  void Progress() { lastProgress = WallNow(); }

  // Whether what is queued decides the picture at (pass, time).
  bool Decided(int pass, double time) const {
    // Nothing that could change the answer will be added after any of these, so waiting would be
    // pointless.
    if (failure || finished || stop) return true;
    if (entries.empty()) return false;
    const Entry& last = entries.back();
    // An entry of a later pass proves the asked pass is complete; one of an earlier pass says
    // nothing about it yet.
    if (last.pass != pass) return last.pass > pass;
    // A last frame at or before the asked time is not enough, since the next could be due too:
    // with 1.00 queued and 1.02 asked, the worker might still add 1.01.
    return last.end || last.time > time + kTimeEpsilon;
  }
};

namespace {

// Threads of decoders that were let go. Each ends by itself soon after its stop flag is set (the
// library checks the flag inside every blocking read); finished ones are joined on the next call,
// the rest when the process ends.
class Retired {
 public:
  static Retired& Get() {
    static Retired retired;
    return retired;
  }
  void Add(std::thread thread, std::shared_ptr<VideoDecoder::Shared> shared) {
    std::lock_guard lock(mutex_);
    JoinFinishedLocked();
    // The shared state is kept beside the thread because JoinFinishedLocked reads its finished
    // flag.
    threads_.push_back({std::move(thread), std::move(shared)});
  }
  ~Retired() {
    std::lock_guard lock(mutex_);
    for (auto& t : threads_)
      if (t.thread.joinable()) t.thread.join();
  }

 private:
  struct Item {
    std::thread thread;
    std::shared_ptr<VideoDecoder::Shared> shared;
  };
  // The caller must hold mutex_. Threads still running are skipped, so this does not wait for a
  // slow network read.
  void JoinFinishedLocked() {
    for (auto it = threads_.begin(); it != threads_.end();) {
      bool done;
      {
        std::lock_guard lock(it->shared->mutex);
        done = it->shared->finished;
      }
      if (done) {
        // The flag is set as the thread's last step, so this join is brief. The entry's own mutex
        // is already released, which the thread may still need to let go of on its side.
        it->thread.join();
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
  }
  std::mutex mutex_;
  std::list<Item> threads_;
};

// What the library's open callback needs: the link as opened and the library's own opener.
struct LinkState {
  std::string opened;
  int (*defaultOpen)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;
};

// Stands in for the library's opener, so that addresses named inside a playlist are first passed
// through CarryQuery with the original link.
int OpenNested(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options) {
  auto* link = static_cast<LinkState*>(s->opaque);
  std::string target = CarryQuery(link->opened, url ? url : "");
  return link->defaultOpen(s, pb, target.c_str(), flags, options);
}

// A nonzero result makes the library give up a blocking operation. It is called in the middle of
// reads without the mutex, hence the atomic flag.
int Interrupted(void* opaque) { return static_cast<VideoDecoder::Shared*>(opaque)->stop.load() ? 1 : 0; }

// One run of the worker: owns every library object it makes.
class Worker {
 public:
  explicit Worker(std::shared_ptr<VideoDecoder::Shared> shared) : s_(std::move(shared)) {}
  ~Worker() {
    // These calls accept null, so a worker whose Open stopped halfway is cleaned up the same way.
    sws_freeContext(scaler_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    if (format_) avformat_close_input(&format_);
  }

  void Run() {
    std::string failure = Open();
    if (!failure.empty()) return Fail(failure);
    for (;;) {
      if (s_->stop) return;
      int read = av_read_frame(format_, packet_);
      // Some inputs report an ordinary error at their end, so a failed read with the input at its
      // end also closes the pass.
      if (read == AVERROR_EOF || (read < 0 && format_->pb && avio_feof(format_->pb))) {
        // A null packet makes the decoder release the frames it still holds back; without it the
        // last pictures of the pass would be lost.
        Drain(nullptr);
        if (!EndPass()) return;
        continue;
      }
      if (read < 0) {
        if (s_->stop) return;
        return Fail("read failed: " + ErrorText(read));
      }
      if (packet_->stream_index == stream_) Drain(packet_);
      av_packet_unref(packet_);
      // Drain cannot return an error, so a conversion failure found in Emit is picked up here.
      if (!failure_.empty()) return Fail(failure_);
    }
  }

 private:
  std::string Open() {
    format_ = avformat_alloc_context();
    if (!format_) return "out of memory";
    link_.opened = s_->url;
    // The library's opener must be saved before it is replaced, as OpenNested calls it.
    link_.defaultOpen = format_->io_open;
    format_->opaque = &link_;
    format_->io_open = &OpenNested;
    // Set before opening, so that a stop also ends a connection attempt that hangs.
    format_->interrupt_callback.callback = &Interrupted;
    format_->interrupt_callback.opaque = s_.get();

    AVDictionary* options = nullptr;
    // Every playlist and segment request goes through the open callback (and carries the link's
    // query), rather than reusing a connection under a bare segment link.
    av_dict_set(&options, "http_persistent", "0", 0);
    av_dict_set(&options, "http_multiple", "0", 0);
    // 20,000,000 microseconds, or 20 seconds.
    av_dict_set(&options, "rw_timeout", "20000000", 0);  // microseconds
    int opened = avformat_open_input(&format_, s_->url.c_str(), nullptr, &options);
    // The open leaves unused options in the dictionary, so it is freed on success and failure
    // alike.
    av_dict_free(&options);
    if (opened < 0) {
      format_ = nullptr;  // freed by the failed open
      return "could not open: " + ErrorText(opened);
    }
    if (int found = avformat_find_stream_info(format_, nullptr); found < 0)
      return "could not read the stream: " + ErrorText(found);
    const AVCodec* decoder = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream_ < 0 || !decoder) return "no video in the stream";
    // Packets of other streams are dropped early, which saves work on sound and subtitles that
    // nobody reads.
    for (unsigned i = 0; i < format_->nb_streams; ++i)
      if (static_cast<int>(i) != stream_) format_->streams[i]->discard = AVDISCARD_ALL;
    AVStream* st = format_->streams[stream_];
    codec_ = avcodec_alloc_context3(decoder);
    if (!codec_ || avcodec_parameters_to_context(codec_, st->codecpar) < 0) return "no decoder for the video";
    codec_->thread_count = 2;
    if (int ready = avcodec_open2(codec_, decoder, nullptr); ready < 0)
      return "could not start the decoder: " + ErrorText(ready);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_) return "out of memory";

    timeBase_ = av_q2d(st->time_base);
    // The average rate is preferred, then the stream's base rate. A missing rate or one above 1000
    // becomes 25, so 1 / frameRate_ is always a usable frame length.
    AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    frameRate_ = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 25.0;
    if (frameRate_ <= 0 || frameRate_ > 1000) frameRate_ = 25.0;
    // The library counts in millionths of a second: 12,500,000 becomes 12.5. Zero means the length
    // is unknown.
    length_ = format_->duration > 0 ? static_cast<double>(format_->duration) / AV_TIME_BASE : 0.0;
    return {};
  }

  // Sends one packet (or the end of the stream) and hands out every frame that comes back.
  void Drain(AVPacket* packet) {
    if (avcodec_send_packet(codec_, packet) < 0 && packet) return;  // a broken packet is skipped
    // Ends when the decoder wants more input or has nothing left; one packet may yield no frame or
    // several.
    while (failure_.empty() && !s_->stop) {
      int got = avcodec_receive_frame(codec_, frame_);
      if (got < 0) break;
      Emit();
      av_frame_unref(frame_);
    }
  }

  void Emit() {
    if (frame_->width <= 0 || frame_->height <= 0) return;
    // The first frame fixes the output size for all passes, so every queued picture matches the
    // size in Info. Pictures are only ever shrunk: if kMaxSide is half the longer side, 1920 x
    // 1080 becomes 960 x 540. The lower bound of 1 keeps very narrow pictures from rounding to
    // nothing.
    if (outWidth_ == 0) {
      double scale = std::min(1.0, static_cast<double>(VideoDecoder::kMaxSide) / std::max(frame_->width, frame_->height));
      outWidth_ = std::max(1, static_cast<int>(std::lround(frame_->width * scale)));
      outHeight_ = std::max(1, static_cast<int>(std::lround(frame_->height * scale)));
    }
    // Reuses the scaler until the incoming size or pixel format changes, so a stream may switch
    // resolution midway and still fill the same output size.
    scaler_ = sws_getCachedContext(scaler_, frame_->width, frame_->height, static_cast<AVPixelFormat>(frame_->format),
                                   outWidth_, outHeight_, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler_) {
      failure_ = "cannot convert the video's pictures";
      return;
    }
    VideoDecoder::Shared::Entry entry;
    entry.pass = pass_;
    entry.pixels.resize(static_cast<std::size_t>(outWidth_) * static_cast<std::size_t>(outHeight_));
    // Textures keep their bottom row first: write the rows upwards.
    auto* bytes = reinterpret_cast<std::uint8_t*>(entry.pixels.data());
    // Starts at the last row and steps back with a negative stride: for 4 x 3 pixels the rows go
    // to bytes 32, 16 and 0.
    std::uint8_t* destination[4] = {bytes + static_cast<std::size_t>(outHeight_ - 1) * outWidth_ * 4, nullptr, nullptr,
                                    nullptr};
    int strides[4] = {-outWidth_ * 4, 0, 0, 0};
    sws_scale(scaler_, frame_->data, frame_->linesize, 0, frame_->height, destination, strides);

    entry.time = TimeOf(frame_->best_effort_timestamp);
    lastTime_ = entry.time;

    std::unique_lock lock(s_->mutex);
    // Holds the worker back while the queue is full, until TakeDue makes room or the decoder goes
    // away. The conversion above ran without the lock, so callers were not blocked by it.
    s_->changed.wait(lock, [&] { return s_->stop || s_->framesQueued < VideoDecoder::kQueueFrames; });
    if (s_->stop) return;
    s_->entries.push_back(std::move(entry));
    ++s_->framesQueued;
    // Published together with the first frame, so whoever sees Info knows that a picture has been
    // decoded.
    if (!s_->info) s_->info = StreamInfo{outWidth_, outHeight_, frameRate_, length_};
    s_->Progress();
    s_->changed.notify_all();
  }

  // Seconds from the start of the pass. A stream whose clock jumps (a live stream's discontinuity)
  // goes on right after the previous frame, so the pictures keep their pace.
  double TimeOf(std::int64_t stamp) {
    double frameTime = 1.0 / frameRate_;
    if (stamp == AV_NOPTS_VALUE) return havePrevious_ ? lastTime_ + frameTime : 0.0;
    double raw = static_cast<double>(stamp) * timeBase_;
    if (!havePrevious_) {
      havePrevious_ = true;
      // Makes the first stamp the zero of the pass: if it reads 10.0 s, a later 10.04 becomes
      // 0.04.
      offset_ = -raw;
      return 0.0;
    }
    double t = raw + offset_;
    // More than 0.5 s back or 5 s ahead counts as a jump. At 25 frames a second with the last
    // frame at 8.0 and offset -10, a raw 100 would give 90; the offset becomes -91.96 and the
    // frame lands at 8.04, so a raw 100.04 then follows at 8.08.
    if (t < lastTime_ - 0.5 || t > lastTime_ + 5.0) {
      offset_ = lastTime_ + frameTime - raw;
      t = lastTime_ + frameTime;
    }
    // A small step back is tolerated above, which near the start could give a negative time.
    return std::max(t, 0.0);
  }

  // The end of a pass; false when the worker is done.
  bool EndPass() {
    // The last picture is shown for one frame length: at 25 frames a second, a last start of 9.96
    // ends the pass at 10.0.
    double endTime = havePrevious_ ? lastTime_ + 1.0 / frameRate_ : 0.0;
    {
      std::lock_guard lock(s_->mutex);
      // Info is set with the first frame, so its absence after a whole pass means nothing was
      // decoded.
      if (!s_->info) {
        s_->failure = "the stream holds no pictures";
        s_->changed.notify_all();
        return false;
      }
      VideoDecoder::Shared::Entry end;
      end.pass = pass_;
      end.end = true;
      end.time = endTime;
      s_->entries.push_back(std::move(end));
      s_->Progress();
      s_->changed.notify_all();
    }
    // Without looping, wait until asked to loop after all, or to stop.
    {
      std::unique_lock lock(s_->mutex);
      // Reading stays paused here with the stream open, so SetLooping(true) can still start
      // another pass later.
      s_->changed.wait(lock, [&] { return s_->stop || s_->looping; });
      if (s_->stop) return false;
    }
    AVStream* st = format_->streams[stream_];
    // A stream's first stamp need not be zero, so the seek aims at its own start, in its own time
    // units.
    std::int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    if (av_seek_frame(format_, stream_, start, AVSEEK_FLAG_BACKWARD) < 0) return false;  // a live stream
    // After the null packet the decoder takes no more input until it is flushed.
    avcodec_flush_buffers(codec_);
    ++pass_;
    // Makes TimeOf take the first stamp of the new pass as zero again.
    havePrevious_ = false;
    lastTime_ = 0;
    return true;
  }

  void Fail(const std::string& reason) {
    std::lock_guard lock(s_->mutex);
    // The first reason is kept, and errors caused by the stop itself are not reported as failures.
    if (!s_->stop && !s_->failure) s_->failure = reason;
    s_->changed.notify_all();
  }

  std::shared_ptr<VideoDecoder::Shared> s_;
  LinkState link_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwsContext* scaler_ = nullptr;
  int stream_ = -1;
  double timeBase_ = 0;
  double frameRate_ = 25;
  double length_ = 0;
  int outWidth_ = 0, outHeight_ = 0;
  int pass_ = 0;
  bool havePrevious_ = false;
  double lastTime_ = 0;
  double offset_ = 0;
  // Touched only by the worker thread, so it needs no lock; Fail copies it to Shared for the
  // callers.
  std::string failure_;
};

}  // namespace

VideoDecoder::VideoDecoder(std::string url, bool looping) : shared_(std::make_shared<Shared>()) {
  InstallLibraryLog();
  shared_->url = std::move(url);
  shared_->looping = looping;
  // The thread captures the shared state and not this, so it may run on after the decoder is
  // destroyed.
  std::thread thread([shared = shared_] {
    {
      // The inner block destroys the worker, and with it the library objects, before finished is
      // set.
      Worker worker(shared);
      worker.Run();
    }
    std::lock_guard lock(shared->mutex);
    shared->finished = true;
    shared->changed.notify_all();
  });
  thread_ = std::move(thread);
}

VideoDecoder::~VideoDecoder() {
  {
    std::lock_guard lock(shared_->mutex);
    // Set under the mutex, so a worker that has just checked its condition cannot miss the
    // wake-up. Clearing the queue frees the pictures at once, even if the thread takes longer to
    // end.
    shared_->stop = true;
    shared_->entries.clear();
    shared_->framesQueued = 0;
  }
  shared_->changed.notify_all();
  Retired::Get().Add(std::move(thread_), shared_);
}

void VideoDecoder::SetLooping(bool looping) {
  if (shared_->looping.exchange(looping) == looping) return;
  // The lock makes sure a worker in EndPass either sees the new value or is already asleep when
  // notified.
  std::lock_guard lock(shared_->mutex);
  shared_->changed.notify_all();
}

std::optional<StreamInfo> VideoDecoder::Info() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->info;
}

std::optional<std::string> VideoDecoder::Failure() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->failure;
}

DueResult VideoDecoder::TakeDue(int pass, double time, DecodedFrame& shown) {
  DueResult result;
  std::lock_guard lock(shared_->mutex);
  auto& entries = shared_->entries;
  while (!entries.empty()) {
    Shared::Entry& front = entries.front();
    if (front.pass < pass) {  // left over from a pass already ended
      // End entries were never counted, so only frames give room back.
      if (!front.end) --shared_->framesQueued;
      entries.pop_front();
      continue;
    }
    if (front.pass > pass || front.time > time + kTimeEpsilon) break;
    if (front.end) {
      result.passEnded = true;
      result.passLength = front.time;
      entries.pop_front();
      break;
    }
    shown.pass = front.pass;
    shown.time = front.time;
    shown.pixels = std::move(front.pixels);
    result.frame = true;
    --shared_->framesQueued;
    entries.pop_front();
  }
  // Wakes a worker that waits in Emit for room.
  shared_->changed.notify_all();
  return result;
}

// True only when the wait itself brought information, a failure or the thread's end; false when
// one was there already or the bound ran out.
bool VideoDecoder::SettlePrepared(double boundSeconds) {
  std::unique_lock lock(shared_->mutex);
  auto ready = [&] { return shared_->info || shared_->failure || shared_->finished; };
  if (ready()) return false;
  while (!ready()) {
    // The bound runs from the last progress, not from this call, and is worked out afresh each
    // round, at most 50 ms apart.
    double deadline = shared_->lastProgress + boundSeconds;
    double left = deadline - WallNow();
    if (left <= 0) return false;
    shared_->changed.wait_for(lock, std::chrono::duration<double>(std::min(left, 0.05)));
  }
  return true;
}

// Waits until the queue settles which picture belongs at this time. False means it was settled
// already, or that time ran out with the number of entries unchanged.
bool VideoDecoder::SettleFrames(int pass, double time, double boundSeconds) {
  std::unique_lock lock(shared_->mutex);
  if (shared_->Decided(pass, time)) return false;
  std::size_t before = shared_->entries.size();
  while (!shared_->Decided(pass, time)) {
    // A full queue that decides nothing holds due frames the caller has yet to take.
    if (shared_->framesQueued >= kQueueFrames) return true;
    double left = shared_->lastProgress + boundSeconds - WallNow();
    if (left <= 0) return shared_->entries.size() != before;
    shared_->changed.wait_for(lock, std::chrono::duration<double>(std::min(left, 0.05)));
  }
  return true;
}

}  // namespace engine::video
