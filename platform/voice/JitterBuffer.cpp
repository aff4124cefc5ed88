/*
 * Orders incoming frames by sequence number and hands them out one per call, while a separate
 * clock tells how many calls are due. Push fills the map, Pop follows `next_` through it, and
 * PlayNext turns each result into samples.
 */
#include "platform/voice/JitterBuffer.h"

#include <cmath>

#include "platform/voice/OpusCodec.h"

namespace engine::voice {

void JitterBuffer::Push(std::uint32_t sequence, std::vector<std::uint8_t> frame) {
  if (haveNext_ && Before(sequence, next_)) {
    ++late_;  // its moment has passed
    return;
  }
  if (!frames_.emplace(sequence, std::move(frame)).second) {
    ++duplicates_;
    return;
  }
  // Too far behind (a burst, or a clock that runs slow): skip to the oldest frames held.
  while (static_cast<int>(frames_.size()) > max_) frames_.erase(frames_.begin());
  if (haveNext_ && Before(next_, frames_.begin()->first) && static_cast<int>(frames_.size()) >= max_)
    next_ = frames_.begin()->first;
}

JitterBuffer::Out JitterBuffer::Pop() {
  if (!playing_) {
    if (static_cast<int>(frames_.size()) < target_) return {};
    playing_ = true;
    // After a dry spell playback jumps to the oldest frame held instead of concealing the whole
    // gap: waiting for 10 with 14 to 16 held, it goes on at 14.
    if (!haveNext_ || Before(next_, frames_.begin()->first)) next_ = frames_.begin()->first;
    haveNext_ = true;
  }
  if (frames_.empty()) {
    playing_ = false;  // ran dry: buffer up again before playing on
    return {};
  }
  Out out;
  auto it = frames_.find(next_);
  if (it != frames_.end()) {
    out.kind = Kind::Frame;
    out.frame = std::move(it->second);
    frames_.erase(it);
  } else {
    out.kind = Kind::Missing;
    ++concealed_;
  }
  // Advances for a missing frame too, so if that frame still arrives, Push counts it as late.
  ++next_;
  return out;
}

std::uint64_t PlayoutClock::Due(double now) {
  constexpr double kFrameSeconds = static_cast<double>(kFrameSamples) / kSampleRate;
  if (start_ < 0) {
    start_ = now;
    played_ = 0;
  }
  auto due = static_cast<std::uint64_t>(std::floor((now - start_) / kFrameSeconds));
  // With a limit of 25, a stall that leaves 100 frames due and none played moves the count to 75:
  // 25 are returned and the rest are given up.
  if (due > played_ + most_) played_ = due - most_;
  const std::uint64_t n = due > played_ ? due - played_ : 0;
  played_ += n;
  return n;
}

std::vector<float> PlayNext(JitterBuffer& jitter, VoiceDecoder& decoder, std::uint64_t& decoded) {
  auto next = jitter.Pop();
  std::vector<float> samples;
  if (next.kind == JitterBuffer::Kind::Frame) {
    samples = decoder.Decode(next.frame);
    ++decoded;
  } else if (next.kind == JitterBuffer::Kind::Missing) {
    samples = decoder.Conceal();
  }
  // Silence fills in while buffering, so the caller gets samples for every call.
  if (samples.empty()) samples.assign(kFrameSamples, 0.0f);
  return samples;
}

}  // namespace engine::voice
