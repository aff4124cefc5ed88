#pragma once
// Decodes one video link on a worker thread of its own. The thread touches nothing but the state
// shared with its decoder object: it opens the link, decodes ahead into a small queue of RGBA
// frames and waits while the queue is full. The frame loop takes what is due from the queue and
// never waits on the thread, except on a simulated clock, where it settles decoding as web requests
// settle: bounded in wall time, and only while the decoder is still making progress.
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/math/Math.h"

namespace engine::video {

struct StreamInfo {
  int width = 0;   // of the frames handed out (a large video is scaled down)
  int height = 0;
  double frameRate = 0;
  double length = 0;  // seconds; 0 when unknown (a live stream)
};

// One decoded picture. Times count from the first frame of its pass through the video; a loop
// starts the next pass.
struct DecodedFrame {
  int pass = 0;
  double time = 0;
  std::vector<Color32> pixels;  // width x height, bottom row first
};

struct DueResult {
  bool frame = false;   // `shown` holds the newest due frame
  bool passEnded = false;
  double passLength = 0;  // where the pass ended (its last frame's end)
};

class VideoDecoder {
 public:
  static constexpr int kQueueFrames = 6;
  static constexpr int kMaxSide = 2048;

  // Starts decoding at once; `looping` starts the next pass at the end of each.
  VideoDecoder(std::string url, bool looping);
  // Asks the thread to stop and leaves it to end by itself; never waits for it.
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  void SetLooping(bool looping);

  // Frame-loop side; none of these wait.
  std::optional<StreamInfo> Info() const;
  // The reason the link could not be played, once known.
  std::optional<std::string> Failure() const;
  // Takes every entry of `pass` due at `time`: the newest due frame moves into `shown` (older due
  // frames are dropped). Stops at the end of the pass when that is due too.
  DueResult TakeDue(int pass, double time, DecodedFrame& shown);

  // Simulated clocks only: wait (at most `boundSeconds` of wall time after the decoder's last
  // progress) until the stream is prepared or failed, or until the queue decides the picture at
  // (pass, time). True when something arrived that the caller has not taken yet.
  bool SettlePrepared(double boundSeconds);
  bool SettleFrames(int pass, double time, double boundSeconds);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace engine::video
