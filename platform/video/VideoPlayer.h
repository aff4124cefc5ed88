#pragma once
// Plays a video link (an MP4 file or an HLS playlist, over HTTP or from a file) into a texture: a
// texture property of a renderer's material, or a render texture. Owned by its game object; owns
// its decoder, whose worker thread hands finished frames over through a queue that this component
// drains once per frame without waiting. Frames are shown at the video's own rate on the player's
// unscaled clock (the simulated one too, where decoding settles before a frame moves on, so a
// picture at a given time is exact).
//
// A link that cannot be opened or decoded leaves the player unprepared, with the reason in the
// log and on `errorReceived`. Links of real-time media protocols (WebRTC) never prepare. The
// query of the opened link goes with every request the stream makes on the same host (HLS
// playlists and segments), so a link signed by its query stays signed.
#include <memory>
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/Object.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/render/Texture.h"
#include "platform/video/VideoDecoder.h"

namespace engine {

enum class VideoRenderMode { MaterialOverride, RenderTexture };

class VideoPlayer final : public Component {
 public:
  VideoPlayer();
  ~VideoPlayer() override;

  std::string url;
  // Play once the component starts, and again whenever it is enabled.
  bool playOnAwake = true;
  // Start again at the end; `loopPointReached` is raised at every end either way.
  bool isLooping = false;
  VideoRenderMode renderMode = VideoRenderMode::MaterialOverride;
  // Material override: the renderer (this object's when unset) whose texture property shows the
  // video, set through the renderer's property block so that its material is left alone.
  Ref<MeshRenderer> targetMaterialRenderer;
  std::string targetMaterialProperty = "_MainTex";
  // Render texture mode: each new frame is copied in, scaled to the texture's size.
  std::shared_ptr<RenderTexture> targetTexture;

  Signal<VideoPlayer&> prepareCompleted;
  Signal<VideoPlayer&> loopPointReached;
  Signal<VideoPlayer&, const std::string&> errorReceived;

  // Opens the link and decodes the first frame; `isPrepared` turns true in a later frame.
  void Prepare();
  // Prepares when needed and plays from the current time once prepared.
  void Play();
  // Stops, lets go of the decoder and goes back to the start: no longer prepared.
  void Stop();
  // Holds the picture and the place in the video; Play goes on from there.
  void Pause();
  // Moves to a frame of the current pass (clamped to the video), shown in a later frame, also
  // while paused. Going back starts decoding over from the beginning.
  void SetFrame(long long frame);
  // Frames in the video; 0 while unknown and for a live stream.
  long long frameCount() const;

  bool isPrepared() const { return prepared_; }
  bool isPlaying() const { return playing_; }
  // Seconds into the current pass through the video.
  double time() const { return time_; }
  // Index of the frame shown in the current pass, -1 before the first.
  long long frame() const { return shownFrame_; }
  int width() const { return info_.width; }
  int height() const { return info_.height; }
  double frameRate() const { return info_.frameRate; }
  double length() const { return info_.length; }
  // The frame shown; null until the first frame is prepared.
  const std::shared_ptr<Texture2D>& texture() const { return texture_; }

 protected:
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void Update() override;

 private:
  void Release();
  void Fail(const std::string& reason);
  bool TakeFrames();  // false once this component was stopped, disabled or destroyed meanwhile
  void Show(const video::DecodedFrame& frame);
  void Bind();
  bool Simulated() const;

  std::unique_ptr<video::VideoDecoder> decoder_;
  video::StreamInfo info_;
  video::DecodedFrame frameBuffer_;
  std::shared_ptr<Texture2D> texture_;
  std::string openedUrl_;
  Ref<MeshRenderer> boundRenderer_;
  std::string boundProperty_;
  const Texture2D* boundTexture_ = nullptr;  // identity only, never dereferenced
  bool prepared_ = false;
  bool playing_ = false;
  bool playRequested_ = false;
  bool ended_ = false;  // played to the end without looping
  bool started_ = false;
  long long seekTarget_ = -1;  // a frame asked for and not shown yet
  int pass_ = 0;
  double time_ = 0;
  long long shownFrame_ = -1;
  unsigned run_ = 0;  // counts Stop calls, so a callback that stopped the player is noticed
};

}  // namespace engine
