/*
 * Moves the sign-in board, or the chip that replaces it, after the head in LateUpdate. FindBoard
 * takes the board over once it exists and adds its buttons; until then nothing follows. SetVisible
 * is the one switch between the two states: Hide, "Show board" and ShowHotspotMessage all go
 * through it, and _visible then decides which object LateUpdate moves.
 */
#include "app/reception/TarvelGazeCheckInHud.h"

#include <algorithm>
#include <cmath>

#include "app/intro/TarvelEarthLanding360.h"
#include "app/reception/ReceptionWidgets.h"
#include "app/signin/TarvelAppExit.h"
#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace Tarvel::UI {

using engine::GameObject;
using engine::Quaternion;
using engine::Ref;
using engine::Vector3;
namespace W = ReceptionWidgets;

namespace {

struct Statics {
  Ref<TarvelGazeCheckInHud> instance;
};
Statics& S() { return engine::Player::Current().Statics<Statics>(); }

// Gives a unit direction along the ground. Below a squared length of 0.01, that is a horizontal
// part under 0.1, the full gaze is used, because so short a vector gives no steady direction. A
// zero vector comes back if even that has no length.
Vector3 HorizontalGaze(const engine::Transform& head) {
  Vector3 forward = head.forward();
  Vector3 h{forward.x, 0, forward.z};
  if (h.sqrMagnitude() < 0.01f) h = forward;  // looking almost straight up or down
  const float length = h.magnitude();
  return length > 1e-5f ? h / length : Vector3{};
}

Quaternion YawOf(const engine::Transform& head) { return Quaternion::Euler(0, head.eulerAngles().y, 0); }

// Covers a share of the remaining way, so the motion slows near the target. At 0.02 seconds a
// frame and a rate of 4 the share is 0.08; a frame of 0.5 seconds would give 2, which the clamp
// cuts to 1 to prevent overshoot.
void MoveToward(engine::Transform& t, Vector3 target, float fraction) {
  t.set_position(Vector3::Lerp(t.position(), target, std::clamp(fraction, 0.0f, 1.0f)));
}

// Find sees active objects only, so a text on a hidden board yields null.
engine::ui::Text* ActiveText(const char* name) {
  GameObject* go = GameObject::Find(name);
  return go ? go->GetComponent<engine::ui::Text>() : nullptr;
}

}  // namespace

TarvelGazeCheckInHud* TarvelGazeCheckInHud::Instance() { return S().instance.get(); }

void TarvelGazeCheckInHud::Ensure() {
  if (engine::FindObjectOfType<TarvelGazeCheckInHud>()) return;
  GameObject::Create("TarvelGazeCheckInHud")->AddComponent<TarvelGazeCheckInHud>();
}

void TarvelGazeCheckInHud::Awake() {
  S().instance = Ref<TarvelGazeCheckInHud>(this);
  // The reception makes this component right after its board: taking the board now keeps it
  // known even when the intro hides it before the first follow step.
  FindBoard();
}

bool TarvelGazeCheckInHud::FindBoard() {
  if (_board) return true;
  GameObject* board = GameObject::Find("LoginCanvas");
  if (!board) return false;
  _board = Ref<GameObject>(board);
  board->transform().set_localScale(Vector3::one() * kBoardScale);
  WireControls();
  return true;
}

void TarvelGazeCheckInHud::LateUpdate() {
  if (!FindBoard()) return;
  engine::Camera* camera = W::HeadCamera();
  if (!camera) return;
  const engine::Transform& head = camera->transform();
  const Vector3 h = HorizontalGaze(head);
  const float dt = static_cast<float>(engine::Time::deltaTime());

  if (_visible) {
    GameObject* board = _board.get();
    if (!board) return;
    // The intro hides every login canvas while it runs and never shows them again; a board
    // meant to be visible comes back once the intro is done.
    if (!board->activeSelf() && TarvelEarthLanding360::IntroDone()) board->SetActive(true);
    // The board can be active itself and still hidden by an inactive parent; it is not moved then.
    if (!board->activeInHierarchy()) return;
    MoveToward(board->transform(), head.position() + h * distance + Vector3::up() * heightOffset, dt * followLerp);
    board->transform().set_rotation(YawOf(head));
    return;
  }
  if (GameObject* chip = _showChip.get()) {
    const Vector3 target = head.position() + h * 1.2f - Vector3::up() * 0.35f + head.right() * 0.35f;
    MoveToward(chip->transform(), target, dt * 6);
    chip->transform().set_rotation(YawOf(head));
  }
}

// The chip is made on the first hide and reused afterwards. Board and chip get opposite states, so
// one way back stays on screen.
void TarvelGazeCheckInHud::SetVisible(bool visible) {
  _visible = visible;
  if (GameObject* board = _board.get()) board->SetActive(visible);
  if (!visible && !_showChip) MakeChip();
  if (GameObject* chip = _showChip.get()) chip->SetActive(!visible);
}

void TarvelGazeCheckInHud::ShowHotspotMessage(const std::string& title, const std::string& body) {
  // Must come first: the texts below can be found only while the board is active.
  SetVisible(true);
  if (engine::ui::Text* subtitle = ActiveText("NarrationSubtitle"))
    subtitle->text = body.empty() ? title : title + "\n" + body;
  // A real sign-in status (the code) is never overwritten.
  if (engine::ui::Text* status = ActiveText("StatusText")) {
    // A blank status or one containing "Starting" is a placeholder and gives way to the title;
    // other text stays.
    if (W::IsBlank(status->text) || status->text.find("Starting") != std::string::npos) status->text = title;
  }
  engine::Player::Current().log().Info("[Tarvel HUD] hotspot → board: " + title);
}

void TarvelGazeCheckInHud::WireControls() {
  GameObject* board = _board.get();
  if (!board || _controlsWired) return;
  _controlsWired = true;
  // Only the buttons catch the pointer.
  if (engine::Transform* panel = board->transform().Find("PanelBg"))
    if (auto* image = panel->gameObject().GetComponent<engine::ui::Image>()) image->raycastTarget = false;
  // Includes inactive texts, so one that is shown later does not block the buttons either.
  for (engine::ui::Text* text : board->GetComponentsInChildren<engine::ui::Text>(true)) text->raycastTarget = false;
  // Hide is the last button added, so finding it means EXIT is there too.
  if (board->transform().Find("HideBoardBtn")) return;  // an earlier component wired it

  W::AddButton(*board, "ExitAppBtn", {0.02f, 0.02f}, {0.28f, 0.12f}, {0.55f, 0.16f, 0.16f, 0.96f}, "EXIT", 26,
               [] { Auth::TarvelAppExit::QuitApp("reception EXIT"); });
  // The button may outlive this component, so the click goes through a Ref and does nothing once
  // the component is gone.
  Ref<TarvelGazeCheckInHud> self(this);
  W::AddButton(*board, "HideBoardBtn", {0.72f, 0.02f}, {0.98f, 0.12f}, {0.25f, 0.28f, 0.32f, 0.95f}, "Hide", 26,
               [self] {
                 if (auto* hud = self.get()) hud->SetVisible(false);
               });
}

void TarvelGazeCheckInHud::MakeChip() {
  GameObject* chip = W::WorldCanvas("TQ_ShowBoardChip", nullptr, {360, 100}, 0.0011f, 250);
  Ref<TarvelGazeCheckInHud> self(this);
  W::AddButton(*chip, "Bg", {0, 0}, {1, 1}, {0.12f, 0.42f, 0.28f, 0.95f}, "Show board", 30, [self] {
    if (auto* hud = self.get()) hud->SetVisible(true);
  });
  // Anchors below zero put this button under the chip: with a height of 100 units it spans 15 to
  // 115 units below the lower edge, as tall as the chip itself.
  W::AddButton(*chip, "ExitChip", {0, -1.15f}, {1, -0.15f}, {0.55f, 0.16f, 0.16f, 0.96f}, "EXIT APP", 28,
               [] { Auth::TarvelAppExit::QuitApp("reception EXIT chip"); });
  // Made where it is headed, so that it does not fly in from the world's origin.
  if (engine::Camera* camera = W::HeadCamera()) {
    const engine::Transform& head = camera->transform();
    chip->transform().set_position(head.position() + HorizontalGaze(head) * 1.2f - Vector3::up() * 0.35f +
                                   head.right() * 0.35f);
    chip->transform().set_rotation(YawOf(head));
  }
  // Left hidden here; SetVisible, which calls this, turns it on right after.
  chip->SetActive(false);
  _showChip = Ref<GameObject>(chip);
}

}  // namespace Tarvel::UI
