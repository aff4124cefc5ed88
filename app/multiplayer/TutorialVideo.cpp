/*
 * Runs a video board in the scene with three cooperating components: one gives the player a
 * texture and shows it in an image, one fades the board by camera distance, and one ties a slider
 * to the playback position. Hiding the board or changing the clip drops the texture, so no old
 * frame remains, and the texture component makes a new one once the player is prepared. The
 * board's fades share one routine handle, so a new fade replaces the one that is running.
 */
#include "app/multiplayer/TutorialVideo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/multiplayer/Utils.h"
#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "platform/ui/RectTransform.h"

namespace XRMultiplayer {

// ---- render texture

void VideoPlayerRenderTexture::Awake() {
  m_VideoPlayer = engine::Ref(GetComponent<engine::VideoPlayer>());
  if (!m_VideoPlayer) {
    Utils::Log("VideoPlayerRenderTexture needs a VideoPlayer on " + gameObject().name(), 2);
    return;
  }
  // Set only when a player was found; releasing and re-creating the texture both depend on it.
  m_Ready = true;
  m_VideoPlayer->renderMode = engine::VideoRenderMode::RenderTexture;
  CreateTexture();
}

void VideoPlayerRenderTexture::CreateTexture() {
  // Zero or negative sizes are raised to 1, so the texture has at least one pixel each way.
  auto texture = std::make_shared<engine::RenderTexture>(std::max(1, m_RenderTextureWidth), std::max(1, m_RenderTextureHeight));
  texture->name = gameObject().name() + " Video";
  m_VideoPlayer->targetTexture = texture;
  if (m_Image) m_Image->renderTexture = texture;
}

void VideoPlayerRenderTexture::ReleaseTexture() {
  if (!m_Ready) return;
  m_VideoPlayer->targetTexture.reset();
  if (m_Image) m_Image->renderTexture.reset();
}

void VideoPlayerRenderTexture::Update() {
  // A released texture comes back, empty, once the video has a picture to put in it.
  if (m_Ready && m_VideoPlayer && !m_VideoPlayer->targetTexture && m_VideoPlayer->isPrepared()) CreateTexture();
}

void VideoPlayerRenderTexture::ApplyImageLayout() {
  if (!m_Image) return;
  auto& rect = m_Image->rectTransform();
  rect.sizeDelta = m_ImageSize * m_Scale;
  engine::Vector3 p = rect.transform().localPosition();
  // Only the depth is replaced; x and y stay as the scene placed them.
  rect.transform().set_localPosition({p.x, p.y, m_ZOffset});
}

// ---- tutorial board

void VideoPlayerTutorial::Start() {
  m_MainCam = engine::Ref(engine::Camera::main());
  if (auto* dropdown = m_Dropdown.get()) {
    // One clip or none leaves nothing to choose, so the dropdown is hidden and no listener is
    // added.
    if (m_VideoClips.size() < 2) {
      dropdown->gameObject().SetActive(false);
    } else {
      std::vector<std::string> titles;
      for (const auto& clip : m_VideoClips) titles.push_back(clip.name);
      dropdown->ClearOptions();
      dropdown->AddOptions(titles);
      engine::Ref<VideoPlayerTutorial> self(this);
      m_DropdownSub = dropdown->onValueChanged.AddScopedListener([self](int index) {
        if (self) self->PickVideo(index);
      });
    }
  }
  if (m_InfoButtonObject) m_InfoButtonObject->SetActive(false);
  if (m_VideoPlayerObject) m_VideoPlayerObject->SetActive(false);
  // Matches the two objects just switched off, so the first Update with the camera in range opens
  // the board.
  m_IsHidden = true;
}

// The hidden flag makes this act on crossings only. With a hide distance of 3, moving from 3.5 to
// 2.9 calls ToggleVideo once, and staying inside does not restart the fade. A distance of exactly
// 3 counts as outside.
void VideoPlayerTutorial::Update() {
  engine::Camera* cam = m_MainCam.get();
  if (!cam) return;
  float distance = engine::Vector3::Distance(cam->transform().position(), transform().position());
  if (distance < m_HideDistance) {
    if (m_IsHidden) {
      m_IsHidden = false;
      ToggleVideo(m_AutoDisplay);
    }
  } else if (!m_IsHidden) {
    HideWithFade();
  }
}

void VideoPlayerTutorial::SetVideoAlpha(float alpha) {
  if (m_VideoFadeGroup) m_VideoFadeGroup->alpha = alpha;
  if (m_VideoImage) m_VideoImage->color = {1, 1, 1, alpha};
}

void VideoPlayerTutorial::ReleaseTarget() {
  engine::VideoPlayer* vp = m_VideoPlayer.get();
  if (!vp) return;
  if (auto* rt = vp->GetComponent<VideoPlayerRenderTexture>()) rt->ReleaseTexture();
  else vp->targetTexture.reset();
}

void VideoPlayerTutorial::StartFade(engine::Routine routine) {
  // Two fades running together would pull the same alpha in opposite directions, so the old one
  // ends first.
  if (m_FadeEnumerator) StopRoutine(m_FadeEnumerator);
  m_FadeEnumerator = StartRoutine(std::move(routine));
}

void VideoPlayerTutorial::ToggleVideo(bool show) {
  if (m_InfoButtonObject) m_InfoButtonObject->SetActive(!show);
  if (m_VideoPlayerObject) m_VideoPlayerObject->SetActive(show);
  if (show) {
    // The fade continues from the current alpha and ends at 1, so a value left at 1 would skip it
    // altogether.
    SetVideoAlpha(0);
    ReleaseTarget();  // no old frame shows
    StartFade(FadeInVideo());
  } else {
    if (m_InfoButtonFadeGroup) m_InfoButtonFadeGroup->alpha = 0;
    StartFade(FadeInButton());
  }
}

engine::Routine VideoPlayerTutorial::FadeInVideo() {
  while (m_VideoFadeGroup && m_VideoFadeGroup->alpha < 1) {
    // Scaling by frame time keeps the speed independent of frame rate: at speed 2, a frame of 0.1
    // seconds adds 0.2, so the fade takes about five such frames. The cap stops a long frame from
    // overshooting.
    SetVideoAlpha(std::min(1.0f, m_VideoFadeGroup->alpha + static_cast<float>(engine::Time::deltaTime()) * m_FadeSpeedVideo));
    co_await engine::NextFrame{};
  }
}

engine::Routine VideoPlayerTutorial::FadeInButton() {
  while (m_InfoButtonFadeGroup && m_InfoButtonFadeGroup->alpha < 1) {
    m_InfoButtonFadeGroup->alpha =
        std::min(1.0f, m_InfoButtonFadeGroup->alpha + static_cast<float>(engine::Time::deltaTime()) * m_FadeSpeedButton);
    co_await engine::NextFrame{};
  }
}

void VideoPlayerTutorial::HideWithFade() {
  m_IsHidden = true;
  StartFade(FadeOut());
}

engine::Routine VideoPlayerTutorial::FadeOut() {
  // A missing group counts as already faded; otherwise the loop below could not end.
  auto alpha = [](const engine::Ref<engine::ui::CanvasGroup>& g) { return g ? g->alpha : 0.0f; };
  while (alpha(m_InfoButtonFadeGroup) > 0 || alpha(m_VideoFadeGroup) > 0) {
    float step = static_cast<float>(engine::Time::deltaTime()) * m_FadeSpeedVideo;
    if (m_InfoButtonFadeGroup) m_InfoButtonFadeGroup->alpha = std::max(0.0f, m_InfoButtonFadeGroup->alpha - step);
    if (m_VideoFadeGroup) SetVideoAlpha(std::max(0.0f, m_VideoFadeGroup->alpha - step));
    co_await engine::NextFrame{};
  }
  // The objects are switched off only after both alphas reach zero, since doing it earlier would
  // cut the fade short.
  if (m_InfoButtonObject) m_InfoButtonObject->SetActive(false);
  if (m_VideoPlayerObject) m_VideoPlayerObject->SetActive(false);
  ReleaseTarget();
}

void VideoPlayerTutorial::PickVideo(int index) {
  engine::VideoPlayer* vp = m_VideoPlayer.get();
  // Dropdown titles were added in clip order, so the index selects the clip directly; one outside
  // the list is ignored.
  if (!vp || index < 0 || index >= static_cast<int>(m_VideoClips.size())) return;
  const VideoClip& clip = m_VideoClips[static_cast<std::size_t>(index)];
  vp->Stop();
  vp->url = clip.url;
  if (m_HeaderText) m_HeaderText->text = clip.name;
  ReleaseTarget();
  vp->Play();
}

// ---- scrub control

std::string VideoTimeScrubControl::FormatTime(double seconds) {
  // Negative values fail the test, and so does NaN, which must not be cast to an integer.
  // Fractions are cut off: 75.9 seconds gives "1:15".
  long long total = seconds > 0 ? static_cast<long long>(seconds) : 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld", (total / 60) % 60, total % 60);
  return buf;
}

void VideoTimeScrubControl::Start() {
  m_VideoPlayer = engine::Ref(GetComponent<engine::VideoPlayer>());
  if (!m_VideoPlayer) {
    Utils::Log("VideoTimeScrubControl: no VideoPlayer found on " + gameObject().name(), 2);
    return;
  }
  // Update does nothing until this is set, so the slider and time text wait for Start to find a
  // player.
  m_Usable = true;
  if (m_VideoPlayer->playOnAwake) {
    VideoPlay();
  } else {
    m_VideoPlayer->playOnAwake = true;
    m_VideoPlayer->Play();
    VideoStop();  // the first frame shows, paused
  }
  if (!m_UsePlayPauseButton && m_ButtonPlayOrPause) m_ButtonPlayOrPause->SetActive(false);
}

void VideoTimeScrubControl::OnEnable() {
  // Enabling can come before Start has filled the reference, so it is looked up here as well.
  if (!m_VideoPlayer) m_VideoPlayer = engine::Ref(GetComponent<engine::VideoPlayer>());
  if (!m_VideoPlayer) return;
  m_VideoPlayer->SetFrame(0);
  VideoPlay();
  if (m_Slider) {
    // Set without notifying, so that the rewind is not taken for a move by the user.
    m_Slider->SetValueWithoutNotify(0);
    m_Slider->gameObject().SetActive(true);
  }
  if (m_HideSliderAfterFewSeconds) StartRoutine(HideSliderLater());
}

engine::Routine VideoTimeScrubControl::HideSliderLater() {
  co_await engine::WaitSeconds{1};
  if (m_Slider) m_Slider->gameObject().SetActive(false);
}

void VideoTimeScrubControl::VideoPlay() {
  m_VideoIsPlaying = true;
  if (m_VideoPlayer) m_VideoPlayer->Play();
  // The icon shows what a press will do next, hence pause while playing. When the button is not in
  // use, its object is visible only while the video is paused.
  if (m_ButtonPlayOrPauseIcon) m_ButtonPlayOrPauseIcon->sprite = m_IconPause;
  if (!m_UsePlayPauseButton && m_ButtonPlayOrPause) m_ButtonPlayOrPause->SetActive(false);
}

void VideoTimeScrubControl::VideoStop() {
  m_VideoIsPlaying = false;
  if (m_VideoPlayer) m_VideoPlayer->Pause();
  if (m_ButtonPlayOrPauseIcon) m_ButtonPlayOrPauseIcon->sprite = m_IconPlay;
  if (!m_UsePlayPauseButton && m_ButtonPlayOrPause) m_ButtonPlayOrPause->SetActive(true);
}

void VideoTimeScrubControl::PlayOrPauseVideo() {
  if (m_VideoIsPlaying) VideoStop();
  else VideoPlay();
}

void VideoTimeScrubControl::VideoJump() {
  if (!m_VideoPlayer) return;
  m_VideoJumpPending = true;
  // Seeking may take effect later, so the old frame is noted before the request; Update compares
  // against it to see when the player has moved.
  m_LastFrameBeforeScrub = m_VideoPlayer->frame();
  float value = m_Slider ? m_Slider->value() : 0;
  // The slider value is a share of the clip: 0.25 of 400 frames asks for frame 100.
  m_VideoPlayer->SetFrame(static_cast<long long>(value * static_cast<float>(m_VideoPlayer->frameCount())));
}

void VideoTimeScrubControl::OnPointerDown() {
  m_VideoJumpPending = true;
  VideoStop();
  VideoJump();
}

// Dragging does not seek. It only keeps Update from moving the slider under the pointer; the seek
// follows on release.
void VideoTimeScrubControl::OnDrag() {
  m_IsDragging = true;
  m_VideoJumpPending = true;
}

void VideoTimeScrubControl::OnRelease() {
  m_IsDragging = false;
  VideoPlay();
  VideoJump();
}

void VideoTimeScrubControl::Update() {
  engine::VideoPlayer* vp = m_VideoPlayer.get();
  if (!m_Usable || !vp) return;
  if (m_VideoJumpPending) {
    // The player has not moved yet: the slider stays where it was put.
    if (vp->frame() == m_LastFrameBeforeScrub) return;
    // The frame has changed, so the jump counts as done and the slider may follow playback again.
    m_VideoJumpPending = false;
    m_LastFrameBeforeScrub = kNoFrame;
  }
  long long count = vp->frameCount();
  // The reverse of the jump: frame 100 of 400 puts the slider at 0.25. A count of zero is excluded
  // to avoid dividing by it.
  if (!m_IsDragging && count > 0 && m_Slider)
    m_Slider->SetValueWithoutNotify(static_cast<float>(vp->frame()) / static_cast<float>(count));
  if (m_VideoTimeText) m_VideoTimeText->text = FormatTime(vp->time()) + " / " + FormatTime(vp->length());
}

}  // namespace XRMultiplayer
