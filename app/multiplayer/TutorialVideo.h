#pragma once
// Tutorial video boards of the shared room: a board that comes up while the viewer is near,
// with an info button or the video, a clip chooser and fades; the video's own render texture;
// and a scrub bar with play/pause and a time text. Local to each device.
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/Routine.h"
#include "platform/graphics/Camera.h"
#include "platform/math/Math.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/Image.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/video/VideoPlayer.h"

namespace XRMultiplayer {

// A clip a board can play: its title and its link.
struct VideoClip {
  std::string name;
  std::string url;
};

// Gives the video player on its object a render texture of its own, shown on a raw image.
class VideoPlayerRenderTexture : public engine::Behaviour {
 public:
  engine::Ref<engine::ui::RawImage> m_Image;
  engine::Vector2 m_ImageSize{1920, 1080};
  float m_Scale = 1;
  float m_ZOffset = -1;
  int m_RenderTextureWidth = 1920, m_RenderTextureHeight = 1080, m_RenderTextureDepth = 0;

  engine::VideoPlayer* videoPlayer() const { return m_VideoPlayer.get(); }
  // Applies size, scale and depth to the image, as the scene does when they are edited.
  void ApplyImageLayout();
  // Drops the texture, so a hidden board holds no video memory; a later frame of the video
  // makes a fresh one.
  void ReleaseTexture();

 protected:
  void Awake() override;
  void Update() override;

 private:
  void CreateTexture();
  engine::Ref<engine::VideoPlayer> m_VideoPlayer;
  bool m_Ready = false;
};

class VideoPlayerTutorial : public engine::Behaviour {
 public:
  engine::Ref<engine::GameObject> m_InfoButtonObject, m_VideoPlayerObject;
  engine::Ref<engine::ui::Dropdown> m_Dropdown;
  engine::Ref<engine::ui::Text> m_HeaderText;
  std::vector<VideoClip> m_VideoClips;
  float m_HideDistance = 10;
  bool m_AutoDisplay = false;
  engine::Ref<engine::ui::CanvasGroup> m_InfoButtonFadeGroup, m_VideoFadeGroup;
  engine::Ref<engine::ui::RawImage> m_VideoImage;
  engine::Ref<engine::VideoPlayer> m_VideoPlayer;
  float m_FadeSpeedVideo = 5, m_FadeSpeedButton = 5;

  bool isHidden() const { return m_IsHidden; }
  void ToggleVideo(bool show);
  void PickVideo(int index);

 protected:
  void Start() override;
  void Update() override;

 private:
  void HideWithFade();
  void ReleaseTarget();
  void SetVideoAlpha(float alpha);
  void StartFade(engine::Routine routine);
  engine::Routine FadeInVideo();
  engine::Routine FadeInButton();
  engine::Routine FadeOut();

  engine::Ref<engine::Camera> m_MainCam;
  bool m_IsHidden = false;
  engine::RoutineHandle m_FadeEnumerator;
  engine::ScopedConnection m_DropdownSub;
};

class VideoTimeScrubControl : public engine::Behaviour {
 public:
  static constexpr long long kNoFrame = std::numeric_limits<long long>::min();

  engine::Ref<engine::GameObject> m_ButtonPlayOrPause;
  engine::Ref<engine::ui::Image> m_ButtonPlayOrPauseIcon;
  std::string m_IconPlay, m_IconPause;
  bool m_UsePlayPauseButton = true;
  engine::Ref<engine::ui::Slider> m_Slider;
  bool m_HideSliderAfterFewSeconds = false;
  engine::Ref<engine::ui::Text> m_VideoTimeText;

  bool isPlaying() const { return m_VideoIsPlaying; }
  bool jumpPending() const { return m_VideoJumpPending; }

  void OnPointerDown();
  void OnDrag();
  void OnRelease();
  void PlayOrPauseVideo();
  // "m:ss": minutes and seconds, never hours.
  static std::string FormatTime(double seconds);

 protected:
  void Start() override;
  void OnEnable() override;
  void Update() override;

 private:
  void VideoPlay();
  void VideoStop();
  void VideoJump();
  engine::Routine HideSliderLater();

  engine::Ref<engine::VideoPlayer> m_VideoPlayer;
  bool m_IsDragging = false, m_VideoIsPlaying = false, m_VideoJumpPending = false;
  long long m_LastFrameBeforeScrub = kNoFrame;
  bool m_Usable = false;
};

}  // namespace XRMultiplayer
