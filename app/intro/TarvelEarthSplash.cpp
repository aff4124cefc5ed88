/*
 * Shows a world-space picture board in front of the camera, holds it, fades it out and reports
 * completion. Run drives these steps, while LateUpdate lets the board trail the camera for as long
 * as _follow is set. The completion flag and its signal belong to the current Player, not to a
 * board, and the Earth-arrival intro sets them too, so they work where no board was ever placed.
 */
#include "app/intro/TarvelEarthSplash.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "app/intro/TarvelEarthLanding360.h"
#include "app/looks/TarvelTexturedUnlit.h"
#include "platform/core/Clock.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

namespace Tarvel::UI {

using engine::GameObject;
using engine::Player;
using engine::Time;
using engine::Vector3;

namespace {
struct SplashState {
  bool isComplete = false;
  engine::Signal<> completed;
};
SplashState& State() { return engine::Player::Current().Statics<SplashState>(); }

constexpr float kBoardWidth = 1600;
constexpr float kBoardHeight = 1000;

// A child that fills the board rectangle between the anchors (offsets zero).
GameObject* Child(GameObject& board, const char* name, engine::Vector2 min, engine::Vector2 max) {
  GameObject* go = GameObject::Create(name);
  go->transform().SetParent(&board.transform(), false);
  go->AddComponent<engine::ui::RectTransform>()->Stretch(min, max);
  return go;
}

engine::ui::Text* Line(GameObject& board, const char* name, engine::Vector2 min, engine::Vector2 max, int size,
                       const char* content, engine::Color color) {
  auto* text = Child(board, name, min, max)->AddComponent<engine::ui::Text>();
  text->font = "LegacyRuntime.ttf";
  text->fontSize = size;
  text->alignment = engine::ui::TextAnchor::MiddleCenter;
  text->text = content;
  text->color = color;
  text->raycastTarget = false;
  return text;
}

// Triangle wave between 0 and 1 with a period of 2: t = 0.5 and t = 1.5 both give 0.5, and t = 2
// is back at 0. Expects t >= 0, since fmod keeps the sign of its argument.
float PingPong01(float t) {
  const float m = std::fmod(t, 2.0f);
  return m <= 1 ? m : 2 - m;
}
}  // namespace

bool TarvelEarthSplash::IsComplete() { return State().isComplete; }

// The flag is set before the signal, so listeners already see IsComplete as true. Repeated calls
// invoke the signal again, so a listener must accept more than one notification.
void TarvelEarthSplash::MarkComplete() {
  SplashState& s = State();
  s.isComplete = true;
  s.completed.Invoke();
}

void TarvelEarthSplash::ResetFlag() { State().isComplete = false; }

engine::Signal<>& TarvelEarthSplash::Completed() { return State().completed; }

// No XR origin in this player: the head is the main camera.
engine::Camera* TarvelEarthSplash::ResolveCamera() { return engine::Camera::main(); }

// Removes the pitch so the board stands upright. For a unit forward within about 6 degrees of
// vertical the flat part is shorter than 0.1 and gives no steady heading, so the full direction is
// used.
engine::Quaternion TarvelEarthSplash::FlatLook(Vector3 forward) {
  const Vector3 flat{forward.x, 0, forward.z};
  return engine::Quaternion::LookRotation(flat.sqrMagnitude() < 0.01f ? forward : flat.normalized(), Vector3::up());
}

// On the early exit the completion flag is left alone; the intro reports completion itself.
void TarvelEarthSplash::Start() {
  // The 360 intro supersedes the flat board.
  if (engine::FindObjectOfType<TarvelEarthLanding360>(true)) {
    engine::Object::Destroy(&gameObject());
    return;
  }
  StartRoutine(Run());
}

// Hold and fade run on real time; the follow and the pan use game time.
engine::Routine TarvelEarthSplash::Run() {
  co_await engine::NextFrame{};
  co_await engine::WaitRealtime{0.2};
  bool built = false;
  try {
    BuildBoard();
    built = true;
  } catch (const std::exception& e) {
    Player::Current().log().Warning(std::string("[Tarvel Splash] build failed: ") + e.what());
  } catch (...) {
    Player::Current().log().Warning("[Tarvel Splash] build failed: unknown error");
  }
  // A failed build still reports completion, so nothing that waits for the signal is left hanging.
  if (!built) {
    FinishBoard();
    co_return;
  }

  const double end = Time::realtimeSinceStartup() + holdSeconds;
  while (Time::realtimeSinceStartup() < end) {
    // With the default hold of 5.2 seconds the tag line changes after about 3.6 seconds.
    if (end - Time::realtimeSinceStartup() < 1.6)
      if (engine::ui::Text* tag = _tag.get()) tag->text = "Entering Tarvel…";
    co_await engine::NextFrame{};
  }

  GameObject* board = _follow.get();
  if (engine::ui::CanvasGroup* group = board ? board->GetComponent<engine::ui::CanvasGroup>() : nullptr) {
    // The group is looked up again through the Ref on each frame, because AbortForLobby can
    // destroy the board by name during the fade.
    engine::Ref<engine::ui::CanvasGroup> groupRef(group);
    double fade = 0;
    while (true) {
      fade += Time::unscaledDeltaTime() / 0.9;
      if (engine::ui::CanvasGroup* g = groupRef.get())
        g->alpha = 1 - static_cast<float>(std::clamp(fade, 0.0, 1.0));
      co_await engine::NextFrame{};
      // Tested after the wait, so the fully transparent state gets its frame before the board is
      // removed.
      if (fade >= 1) break;
    }
  }
  FinishBoard();
}

// Clearing _follow stops LateUpdate from moving the board while its destruction is pending.
void TarvelEarthSplash::FinishBoard() {
  if (GameObject* board = _follow.get()) engine::Object::Destroy(board);
  _follow = nullptr;
  MarkComplete();
  Player::Current().log().Info("[Tarvel Splash] Earth arrival complete");
}

void TarvelEarthSplash::BuildBoard() {
  if (GameObject::Find("TQ_EarthSplash")) return;
  GameObject* board = GameObject::Create("TQ_EarthSplash");
  auto* canvas = board->AddComponent<engine::ui::Canvas>();
  canvas->renderMode = engine::ui::RenderMode::WorldSpace;
  canvas->sortingOrder = 250;
  board->AddComponent<engine::ui::CanvasGroup>()->alpha = 1;
  board->GetOrAddComponent<engine::ui::RectTransform>()->sizeDelta = {kBoardWidth, kBoardHeight};
  // In world units the board measures 1600 * 0.00185 = 2.96 by 1.85.
  board->transform().set_localScale({0.00185f, 0.00185f, 0.00185f});

  auto* bg = Child(*board, "EarthBg", {0, 0}, {1, 1})->AddComponent<engine::ui::RawImage>();
  bg->texture = TarvelTexturedUnlit::LoadTex({"EarthOrbitSplash", "EarthApproachSplash"});
  // Without a picture the white tint would leave a blank white board, so a dark blue takes its
  // place.
  bg->color = bg->texture ? engine::Color::white() : engine::Color{0.05f, 0.12f, 0.28f, 1};
  bg->raycastTarget = false;
  _bg = engine::Ref(bg);

  auto* scrim = Child(*board, "Scrim", {0, 0}, {1, 1})->AddComponent<engine::ui::Image>();
  scrim->color = {0.02f, 0.05f, 0.1f, 0.42f};
  scrim->raycastTarget = false;

  _title = engine::Ref(Line(*board, "Title", {0.06f, 0.62f}, {0.94f, 0.78f}, 70, "Landing on Earth", {0.98f, 0.93f, 0.78f, 1}));
  _subtitle = engine::Ref(Line(*board, "Subtitle", {0.08f, 0.48f}, {0.92f, 0.62f}, 36,
                               "Hands-on training in places you have never been", {0.82f, 0.92f, 1, 1}));
  _tag = engine::Ref(Line(*board, "Tag", {0.1f, 0.34f}, {0.9f, 0.48f}, 28,
                          "A new workplace is waiting — curious minds welcome", {0.75f, 0.85f, 0.8f, 1}));

  if (auto logo = TarvelTexturedUnlit::LoadTex({"TarvelLogo"})) {
    auto* image = Child(*board, "Logo", {0.42f, 0.78f}, {0.58f, 0.96f})->AddComponent<engine::ui::RawImage>();
    image->texture = logo;
    image->color = {1, 1, 1, 0.92f};
    image->raycastTarget = false;
  }

  // The first placement is direct; the smoothing in LateUpdate would otherwise glide the board in
  // from its creation point.
  if (engine::Camera* cam = ResolveCamera()) {
    const Vector3 forward = cam->transform().forward();
    board->transform().set_position(cam->transform().position() + forward * boardDistance);
    board->transform().set_rotation(FlatLook(forward));
  } else {
    board->transform().set_position({0, 1.5f, 2});
  }
  // Set last, so LateUpdate does not touch a board that is still being built.
  _follow = engine::Ref(board);
}

void TarvelEarthSplash::LateUpdate() {
  GameObject* board = _follow.get();
  engine::Camera* cam = board ? ResolveCamera() : nullptr;
  if (!cam) return;
  const float dt = static_cast<float>(Time::deltaTime());
  const Vector3 forward = cam->transform().forward();
  const Vector3 target = cam->transform().position() + forward * boardDistance;
  engine::Transform& t = board->transform();
  // Covers the fraction dt * 6 of the remaining gap: a tenth per frame at 60 frames a second, and
  // the whole gap once a frame takes a sixth of a second or longer.
  t.set_position(Vector3::Lerp(t.position(), target, std::clamp(dt * 6, 0.0f, 1.0f)));
  t.set_rotation(engine::Quaternion::Slerp(t.rotation(), FlatLook(forward), dt * 6));
  if (engine::ui::RawImage* bg = _bg.get()) {
    // One sweep takes 25 seconds of game time. The window stays inside the picture: at p = 1 it
    // ends at 0.08 + 0.92 = 1 across and 0.04 + 0.94 = 0.98 up.
    const float p = PingPong01(_t * 0.04f);
    bg->uvRect = {p * 0.08f, p * 0.04f, 0.92f, 0.94f};
  }
  _t += dt;
}

}  // namespace Tarvel::UI
