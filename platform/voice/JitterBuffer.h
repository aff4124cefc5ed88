#pragma once
// One heard participant's voice frames, held until they are due: frames that arrive late,
// twice or out of order are put right, a gap is handed out for concealment, and playback starts
// (again) only once a few frames are buffered, so the listener hears a steady stream.
#include <cstdint>
#include <map>
#include <vector>

namespace engine::voice {

class VoiceDecoder;

class JitterBuffer {
 public:
  explicit JitterBuffer(int targetFrames = 3, int maxFrames = 25) : target_(targetFrames), max_(maxFrames) {}

  void Push(std::uint32_t sequence, std::vector<std::uint8_t> frame);

  enum class Kind { Frame, Missing, Empty };
  struct Out {
    Kind kind = Kind::Empty;
    std::vector<std::uint8_t> frame;
  };
  // The next frame of the stream, one per 20 ms of playback.
  Out Pop();

  bool playing() const { return playing_; }
  std::size_t buffered() const { return frames_.size(); }
  std::uint64_t late() const { return late_; }
  std::uint64_t duplicates() const { return duplicates_; }
  std::uint64_t concealed() const { return concealed_; }

 private:
  // Sequence order that survives the 32-bit wrap.
  static bool Before(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }
  struct Order {
    bool operator()(std::uint32_t a, std::uint32_t b) const { return Before(a, b); }
  };

  int target_;
  int max_;
  std::map<std::uint32_t, std::vector<std::uint8_t>, Order> frames_;
  bool playing_ = false;
  bool haveNext_ = false;
  std::uint32_t next_ = 0;
  std::uint64_t late_ = 0, duplicates_ = 0, concealed_ = 0;
};

// The 20 ms clock that heard voices are played by: how many frames are due since it was
// (re)started, catching up at most `most` frames after a stall.
class PlayoutClock {
 public:
  explicit PlayoutClock(std::uint64_t most = 25) : most_(most) {}  // half a second
  void Restart() { start_ = -1; }
  std::uint64_t Due(double now);

 private:
  std::uint64_t most_;
  double start_ = -1;
  std::uint64_t played_ = 0;
};

// The next 20 ms of one heard voice: its frame decoded, a gap concealed, or silence.
// `decoded` counts the frames that came from the stream.
std::vector<float> PlayNext(JitterBuffer& jitter, VoiceDecoder& decoder, std::uint64_t& decoded);

}  // namespace engine::voice
