/*
 * Drives a decoder from the frame loop. Play and Prepare create it, Update polls it until the
 * stream's size and rate are known, and from then on takes the frames due at the current pass and
 * time and copies them into the texture. The clock advances only while playing. Event handlers may
 * stop the player from inside these calls, so code that goes on after an event checks the state
 * again first.
 */
#include "platform/video/VideoPlayer.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Clock.h"
#include "platform/core/Player.h"
#include "platform/video/VideoLink.h"

namespace engine {
namespace {

// How long (wall time) a simulated frame may wait for a decoder that is still making progress;
// the same bound web requests settle within.
constexpr double kSettleSeconds = 5.0;

void Blit(const std::vector<Color32>& pixels, int width, int height, RenderTexture& target) {
  std::span<Color32> out = target.colorBuffer();
  const int tw = target.width(), th = target.height();
  for (int y = 0; y < th; ++y) {
    // Nearest-pixel scaling: from 100 rows to 50, target row 49 reads source row 98. The product
    // is formed in 64 bits so that large sizes cannot overflow it.
    const int sy = std::min(height - 1, static_cast<int>((static_cast<long long>(y) * height) / th));
    for (int x = 0; x < tw; ++x) {
      const int sx = std::min(width - 1, static_cast<int>((static_cast<long long>(x) * width) / tw));
      out[static_cast<std::size_t>(y) * tw + x] = pixels[static_cast<std::size_t>(sy) * width + sx];
    }
  }
}

}  // namespace

VideoPlayer::VideoPlayer() = default;
VideoPlayer::~VideoPlayer() = default;

bool VideoPlayer::Simulated() const { return player().clock().simulated(); }

void VideoPlayer::Start() {
  started_ = true;
  if (playOnAwake && !url.empty()) Play();
}

void VideoPlayer::OnEnable() {
  // Before Start has run, enabling does nothing here; Start itself makes the first Play call.
  if (started_ && playOnAwake && !url.empty()) Play();
}

void VideoPlayer::OnDisable() { Stop(); }

void VideoPlayer::OnDestroy() { Stop(); }

void VideoPlayer::Prepare() {
  // Repeated calls for the same link keep the running decoder; a changed link falls through and is
  // opened afresh.
  if (decoder_ && openedUrl_ == url) return;
  Release();
  if (url.empty()) return Fail("no link to play");
  if (video::IsRealtimeLink(url)) return Fail("WebRTC links cannot be played");
  // Must follow Release, which clears it. SetFrame reopens this link, even when `url` has been
  // changed since.
  openedUrl_ = url;
  decoder_ = std::make_unique<video::VideoDecoder>(url, isLooping);
}

void VideoPlayer::Play() {
  if (ended_) Stop();  // played to its end: start over
  playRequested_ = true;
  Prepare();
  // When not prepared yet, the request waits in `playRequested_` until Update has the stream's
  // information.
  if (prepared_) {
    playing_ = true;
    Bind();
  }
}

void VideoPlayer::Stop() {
  ++run_;
  Release();
  playRequested_ = false;
}

void VideoPlayer::Pause() {
  playing_ = false;
  playRequested_ = false;
}

long long VideoPlayer::frameCount() const {
  if (!prepared_ || info_.length <= 0 || info_.frameRate <= 0) return 0;
  // A clip of 0.01 s at 30 frames per second rounds to 0, so the count is raised to 1 and
  // SetFrame's upper limit stays valid.
  return std::max(1LL, std::llround(info_.length * info_.frameRate));
}

void VideoPlayer::SetFrame(long long frame) {
  const long long count = frameCount();
  if (count <= 0 || !decoder_) return;
  frame = std::clamp(frame, 0LL, count - 1);
  // A frame's time is its index over the rate; half a frame more makes it due, not the next.
  const double target = (static_cast<double>(frame) + 0.5) / info_.frameRate;
  // Frames taken from the decoder are gone, so an earlier place, or any place once a later pass
  // has begun, needs a new decoder, whose passes count from 0 again.
  if (pass_ > 0 || ended_ || target < time_) {
    decoder_ = std::make_unique<video::VideoDecoder>(openedUrl_, isLooping);
    pass_ = 0;
    ended_ = false;
  }
  // At 25 frames per second, frame 10 gives 10.5 / 25 = 0.42 s, between its own start at 0.40 and
  // the next frame at 0.44.
  time_ = target;
  seekTarget_ = frame;
}

// Leaves `playRequested_` alone, because Play sets it before Prepare calls this. The texture and
// its binding stay too, so the last picture remains visible and a stream of the same size reuses
// the texture.
void VideoPlayer::Release() {
  decoder_.reset();
  openedUrl_.clear();
  prepared_ = false;
  playing_ = false;
  ended_ = false;
  pass_ = 0;
  time_ = 0;
  shownFrame_ = -1;
  seekTarget_ = -1;
}

void VideoPlayer::Fail(const std::string& reason) {
  std::string link = video::WithoutQuery(url);
  Release();
  playRequested_ = false;
  ++run_;
  player().log().Warning("Video player: cannot play " + (link.empty() ? std::string("(no link)") : link) + ": " +
                         reason);
  // Raised last, with the player already reset, so a handler can set another link and call Play.
  errorReceived.Invoke(*this, reason);
}

void VideoPlayer::Update() {
  if (!decoder_) return;
  decoder_->SetLooping(isLooping);
  if (!prepared_) {
    // Settling comes before both checks so that a simulated frame sees the outcome in this same
    // update.
    if (Simulated()) decoder_->SettlePrepared(kSettleSeconds);
    if (auto failure = decoder_->Failure()) return Fail(*failure);
    std::optional<video::StreamInfo> info = decoder_->Info();
    if (!info) return;
    info_ = *info;
    if (!texture_ || texture_->width() != info_.width || texture_->height() != info_.height) {
      texture_ = std::make_shared<Texture2D>(info_.width, info_.height, TextureFormat::RGBA32, false);
      texture_->name = "VideoTexture";
      texture_->wrapMode = TextureWrapMode::Clamp;
    }
    prepared_ = true;
    pass_ = 0;
    time_ = 0;
    // The first frame shows as soon as the player is prepared; the clock starts with the next frame.
    video::DueResult first = decoder_->TakeDue(0, 0, frameBuffer_);
    if (first.frame) Show(frameBuffer_);
    Bind();
    if (playRequested_) playing_ = true;
    // Everything is in place by now, and nothing is touched after the handlers, which may stop the
    // player.
    prepareCompleted.Invoke(*this);
    return;
  }
  if (auto failure = decoder_->Failure()) return Fail(*failure);
  Bind();
  if (!playing_) {
    // A paused player still shows the frame it was moved to.
    if (seekTarget_ >= 0 && TakeFrames() && shownFrame_ >= seekTarget_) seekTarget_ = -1;
    return;
  }
  seekTarget_ = -1;
  time_ += Time::unscaledDeltaTime();
  TakeFrames();
}

bool VideoPlayer::TakeFrames() {
  const unsigned run = run_;
  for (;;) {
    video::DueResult due = decoder_->TakeDue(pass_, time_, frameBuffer_);
    if (due.frame) Show(frameBuffer_);
    if (due.passEnded) {
      if (isLooping) {
        ++pass_;
        // The overshoot carries into the next pass: at 10.02 s in a pass of 10 s, the new one
        // starts at 0.02 s and looping doesn't drift.
        time_ = std::max(0.0, time_ - due.passLength);
      } else {
        playing_ = false;
        ended_ = true;
        time_ = due.passLength;
      }
      loopPointReached.Invoke(*this);
      // A handler that calls Stop and then Play leaves a new decoder behind, so the pointer alone
      // would not show the change; the run number does.
      if (run != run_ || !alive() || !decoder_) return false;
      if (!playing_) return true;
      continue;
    }
    // On a simulated clock the queue is read again as long as settling brings something new; on a
    // real one, whatever is late waits for the next update.
    if (!Simulated() || !decoder_->SettleFrames(pass_, time_, kSettleSeconds)) return true;
  }
}

void VideoPlayer::Show(const video::DecodedFrame& frame) {
  if (!texture_ || !texture_->SetPixels32(frame.pixels)) return;
  // The floor on the rate makes an unknown rate of 0 yield index 0 or close to it.
  shownFrame_ = std::lround(frame.time * std::max(info_.frameRate, 1e-6));
  if (renderMode == VideoRenderMode::RenderTexture && targetTexture)
    Blit(frame.pixels, info_.width, info_.height, *targetTexture);
}

void VideoPlayer::Bind() {
  if (renderMode != VideoRenderMode::MaterialOverride || !texture_) return;
  Ref<MeshRenderer> renderer = targetMaterialRenderer ? targetMaterialRenderer : Ref<MeshRenderer>(GetComponent<MeshRenderer>());
  if (!renderer ||
      (renderer == boundRenderer_ && targetMaterialProperty == boundProperty_ && texture_.get() == boundTexture_))
    return;
  MaterialPropertyBlock block;
  // The block is read first so that properties set by others survive when it is written back.
  renderer->GetPropertyBlock(block);
  block.SetTexture(targetMaterialProperty, texture_);
  renderer->SetPropertyBlock(block);
  boundRenderer_ = renderer;
  boundProperty_ = targetMaterialProperty;
  boundTexture_ = texture_.get();
}

}  // namespace engine
