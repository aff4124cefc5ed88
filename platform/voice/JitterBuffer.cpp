#include "platform/voice/JitterBuffer.h"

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
  ++next_;
  return out;
}

}  // namespace engine::voice
