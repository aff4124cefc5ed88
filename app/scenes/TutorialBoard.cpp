/*
 * Builds the tutorial video board: a world canvas holding an info button and a video panel, with a
 * clip chooser, scrub bar and play button. PlaceTutorialBoard creates the widgets first, then the
 * player, its render texture and the scrub control, and last the VideoPlayerTutorial that ties
 * them together through Refs. Buttons call ToggleVideo or PlayOrPauseVideo, while ScrubBarEvents
 * passes pointer events on the bar to the scrub control.
 */
#include "app/scenes/TutorialBoard.h"

#include <cmath>
#include <filesystem>

#include "app/multiplayer/TutorialVideo.h"
#include "app/reception/ReceptionWidgets.h"
#include "app/scenes/BoardKit.h"
#include "platform/audio/Resources.h"
#include "platform/core/GameObject.h"
#include "platform/ui/EventHandlers.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Sprites.h"

namespace Tarvel::Scenes {

using engine::Color;
using engine::GameObject;
using engine::Ref;
using engine::Vector2;
using engine::ui::TextAnchor;
using XRMultiplayer::VideoPlayerTutorial;
using XRMultiplayer::VideoTimeScrubControl;
namespace W = UI::ReceptionWidgets;

namespace {

using namespace BoardKit;

// The scrub bar's pointer events, handed to the scrub control as the scene's slider events.
class ScrubBarEvents : public engine::Behaviour,
                       public engine::ui::IPointerDownHandler,
                       public engine::ui::IDragHandler,
                       public engine::ui::IPointerUpHandler {
 public:
  // Set right after the component is added; until then, the handlers find null and do nothing.
  Ref<VideoTimeScrubControl> control;
  void OnPointerDown(engine::ui::PointerEventData&) override {
    if (auto* c = control.get()) c->OnPointerDown();
  }
  void OnDrag(engine::ui::PointerEventData&) override {
    if (auto* c = control.get()) c->OnDrag();
  }
  void OnPointerUp(engine::ui::PointerEventData&) override {
    if (auto* c = control.get()) c->OnRelease();
  }
};

// A play triangle or two pause bars, drawn into a small picture.
std::shared_ptr<engine::Texture2D> Icon(bool pause) {
  constexpr int n = 32;
  auto t = std::make_shared<engine::Texture2D>(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Distance from the middle row, 15.5 in a 32-pixel picture, so both shapes mirror top to
      // bottom. The pause bars fill columns 7-12 and 19-24 over rows 4-27. The triangle's half
      // height shrinks from 13 at x = 8 to about 0.7 at x = 25, where just rows 15 and 16 are lit.
      float fy = std::abs(y - 15.5f);
      bool on = pause ? (fy < 12 && ((x >= 7 && x < 13) || (x >= 19 && x < 25)))
                      : (x >= 8 && x < 26 && fy < 13.0f * (26 - x) / 18.0f);
      t->SetPixel(x, y, on ? Color{1, 1, 1, 1} : Color{0, 0, 0, 0});
    }
  t->Apply();
  return t;
}

// Pairs each title with a file under the streaming assets, so "JoinByCode" gives
// Tarvel/Tutorials/JoinByCode.mp4 there. The list must stay non-empty, because PlaceTutorialBoard
// takes its front without a check.
std::vector<XRMultiplayer::VideoClip> Clips() {
  const std::filesystem::path dir = engine::StreamingAssets::Path() / "Tarvel" / "Tutorials";
  std::vector<XRMultiplayer::VideoClip> clips;
  for (auto [file, title] : {std::pair{"PointAndSelect", "Point and select"}, std::pair{"HostAWorkplace", "Host a workplace"},
                             std::pair{"JoinByCode", "Join by code"}})
    clips.push_back({title, (dir / (std::string(file) + ".mp4")).string()});
  return clips;
}

}  // namespace

VideoPlayerTutorial* PlaceTutorialBoard() {
  // Both icons are registered together, so finding the play icon is enough to skip drawing the two
  // again.
  if (!engine::ui::Sprites::Find("TQ_IconPlay")) {
    engine::ui::Sprites::Register("TQ_IconPlay", Icon(false));
    engine::ui::Sprites::Register("TQ_IconPause", Icon(true));
  }
  // On a stand to the left of the spawn, turned to face it.
  GameObject* root = W::WorldCanvas("TutorialBoard", nullptr, {800, 560}, 0.0017f, 20);
  root->transform().set_position({-1.9f, 1.55f, 1.4f});
  // The yaw follows from the position: atan(1.9 / 1.4) is about 53.6 degrees, so -54 lines the
  // board up with the direction from the origin. Change the two together.
  root->transform().set_rotation(engine::Quaternion::Euler(0, -54, 0));

  GameObject* info = W::StretchedChild(*root, "InfoButton", {0.3f, 0.4f}, {0.7f, 0.6f});
  auto* infoGroup = info->AddComponent<engine::ui::CanvasGroup>();
  GameObject* video = W::StretchedChild(*root, "VideoPanel");
  auto* videoGroup = video->AddComponent<engine::ui::CanvasGroup>();
  Fill(*video, kPanel);
  auto* header = Label(*video, "Header", {0.04f, 0.88f}, {0.6f, 0.98f}, "", 30);
  GameObject* screen = W::StretchedChild(*video, "Screen", {0.04f, 0.2f}, {0.96f, 0.86f});
  auto* picture = screen->AddComponent<engine::ui::RawImage>();
  picture->raycastTarget = false;
  GameObject* bar = W::StretchedChild(*video, "ScrubBar", {0.16f, 0.06f}, {0.7f, 0.14f});
  auto* barImage = Fill(*bar, kRow);
  GameObject* fill = W::StretchedChild(*bar, "Fill");
  // The fill lets the pointer through, so a press on the filled part still reaches the bar behind
  // it.
  Fill(*fill, kAccent)->raycastTarget = false;
  auto* slider = bar->AddComponent<engine::ui::Slider>();
  slider->targetGraphic = Ref<engine::ui::Graphic>(barImage);
  slider->fillRect = Ref(fill->GetComponent<engine::ui::RectTransform>());
  auto* time = Label(*video, "Time", {0.72f, 0.04f}, {0.96f, 0.16f}, "0:00 / 0:00", 24, TextAnchor::MiddleRight);

  // Clip chooser.
  GameObject* chooser = W::StretchedChild(*video, "ClipChooser", {0.62f, 0.88f}, {0.86f, 0.98f});
  auto* chooserImage = Fill(*chooser, kRow);
  auto* caption = Label(*chooser, "Label", {0.06f, 0}, {0.94f, 1}, "", 22);
  auto* dropdown = chooser->AddComponent<engine::ui::Dropdown>();
  dropdown->targetGraphic = Ref<engine::ui::Graphic>(chooserImage);
  dropdown->captionText = Ref(caption);
  dropdown->itemFontSize = 22;

  // The player, its texture and the scrub control share the video panel's object.
  auto* player = video->AddComponent<engine::VideoPlayer>();
  player->isLooping = true;
  player->playOnAwake = false;
  std::vector<XRMultiplayer::VideoClip> clips = Clips();
  // The player and header start on the first clip. Both reads must come before the list is moved
  // into the board below.
  player->url = clips.front().url;
  header->text = clips.front().name;
  auto* texture = video->AddComponent<XRMultiplayer::VideoPlayerRenderTexture>();
  texture->m_Image = Ref(picture);
  // Small enough to copy each frame on the CPU; the clips are 320 x 180.
  texture->m_RenderTextureWidth = 640;
  // 640 x 360 doubles the clips' size on each axis and keeps their 16:9 shape.
  texture->m_RenderTextureHeight = 360;
  auto* scrub = video->AddComponent<VideoTimeScrubControl>();
  scrub->m_Slider = Ref(slider);
  scrub->m_VideoTimeText = Ref(time);
  bar->AddComponent<ScrubBarEvents>()->control = Ref(scrub);

  auto* board = root->AddComponent<VideoPlayerTutorial>();
  board->m_InfoButtonObject = Ref(info);
  board->m_VideoPlayerObject = Ref(video);
  board->m_Dropdown = Ref(dropdown);
  board->m_HeaderText = Ref(header);
  board->m_VideoClips = std::move(clips);
  board->m_InfoButtonFadeGroup = Ref(infoGroup);
  board->m_VideoFadeGroup = Ref(videoGroup);
  board->m_VideoImage = Ref(picture);
  board->m_VideoPlayer = Ref(player);

  // The button callbacks capture this Ref and test it at each click, so a null result makes the
  // click do nothing.
  Ref<VideoPlayerTutorial> ref(board);
  W::AddButton(*info, "Button", {0, 0}, {1, 1}, kAccent, "Tutorial videos", 30, [ref] {
    if (auto* b = ref.get()) b->ToggleVideo(true);
  });
  W::AddButton(*video, "CloseButton", {0.88f, 0.88f}, {0.96f, 0.98f}, {0.45f, 0.2f, 0.2f, 1}, "X", 28, [ref] {
    if (auto* b = ref.get()) b->ToggleVideo(false);
  });
  // The button's callback needs the scrub control and the control needs the button's object, so
  // the control is created first and this field is filled in afterwards. The icon below is
  // parented through the same field and has to follow it.
  scrub->m_ButtonPlayOrPause = Ref(
      &W::AddButton(*video, "PlayPauseButton", {0.04f, 0.04f}, {0.13f, 0.16f}, kAccent, "", 24, [s = Ref(scrub)] {
        if (auto* c = s.get()) c->PlayOrPauseVideo();
      })->gameObject());
  GameObject* icon = W::StretchedChild(*scrub->m_ButtonPlayOrPause, "Icon", {0.2f, 0.15f}, {0.8f, 0.85f});
  auto* iconImage = Fill(*icon, kLight);
  iconImage->raycastTarget = false;
  // The icon's area is about 43 x 47 units, while the picture is square, so the aspect is kept to
  // avoid stretching it.
  iconImage->preserveAspect = true;
  scrub->m_ButtonPlayOrPauseIcon = Ref(iconImage);
  // These names must match the ones registered at the top of this function.
  scrub->m_IconPlay = "TQ_IconPlay";
  scrub->m_IconPause = "TQ_IconPause";
  return board;
}

}  // namespace Tarvel::Scenes
