/*
 * Builds the one-line session status strip and keeps it ahead of the user's head.
 * BuildSessionStatusLine creates the strip with its canvas off and gives it to a HeadFollowBoard.
 * From then on LateUpdate reads the text each frame, so setting the returned text is enough to
 * show or hide the strip.
 */
#include "app/scenes/StatusBoards.h"

#include <algorithm>
#include <cmath>

#include "app/lobby/TarvelLobbyUi.h"
#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "platform/graphics/Camera.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"

namespace Tarvel::Scenes {

namespace LobbyUi = UI::LobbyUi;
using engine::GameObject;
using engine::Vector3;

namespace {

// The follower sits on an object of its own and reaches the board and its text through Refs, which
// LateUpdate tests before use.
HeadFollowBoard* Follow(GameObject& board, engine::ui::Text& text, float distance, float heightOffset) {
  auto* follow = GameObject::Create(board.name() + "Follow")->AddComponent<HeadFollowBoard>();
  follow->board = engine::Ref(&board);
  follow->text = engine::Ref(&text);
  follow->distance = distance;
  follow->heightOffset = heightOffset;
  return follow;
}

// An empty string counts as blank too, since all_of is true for an empty range. Taking unsigned
// char keeps bytes above 127 from reaching isspace as negative values.
bool Blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

}  // namespace

void HeadFollowBoard::LateUpdate() {
  GameObject* go = board.get();
  if (!go) return;
  engine::ui::Text* shown = text.get();
  bool visible = shown && !Blank(shown->text);
  // Hidden by its canvas, so that its objects stay where finds by name see them.
  if (auto* canvas = go->GetComponent<engine::ui::Canvas>(); canvas && canvas->enabled() != visible)
    canvas->set_enabled(visible);
  // Forgetting the placement makes the next showing jump straight to the target instead of gliding
  // in from where the board was left.
  if (!visible) {
    placed_ = false;
    return;
  }
  engine::Camera* camera = engine::Camera::main();
  if (!camera) return;
  engine::Transform& head = camera->transform();
  Vector3 forward = head.forward();
  Vector3 flat{forward.x, 0, forward.z};
  // Looking almost straight up or down leaves a flat part shorter than 0.1 (0.01 squared), too
  // short for a steady direction, so the full forward is used instead.
  Vector3 h = flat.sqrMagnitude() < 0.01f ? forward.normalized() : flat.normalized();
  Vector3 target = head.position() + h * distance + Vector3::up() * heightOffset;
  // With followLerp 4 and a 0.02 s frame, t is 0.08, so the board closes 8% of the gap. The clamp
  // stops a long frame from overshooting.
  float t = placed_ ? std::clamp(static_cast<float>(engine::Time::deltaTime()) * followLerp, 0.0f, 1.0f) : 1.0f;
  go->transform().set_position(Vector3::Lerp(go->transform().position(), target, t));
  go->transform().set_rotation(engine::Quaternion::Euler(0, head.eulerAngles().y, 0));
  placed_ = true;
}

engine::ui::Text* BuildSessionStatusLine() {
  // One line above the gaze: 1300 x 64 units at 0.00125, 1.625 m wide, just over the top edge of
  // the lobby board, so that it covers none of the board's buttons.
  GameObject* strip = LobbyUi::WorldCanvas("TQ_SessionStatusCanvas", {1300, 64}, 0.00125f, 90);
  auto* bg = LobbyUi::Child(*strip, "Bg", {0, 0}, {1, 1})->AddComponent<engine::ui::Image>();
  bg->color = {0.04f, 0.07f, 0.08f, 0.85f};
  bg->raycastTarget = false;
  GameObject* lineObject = LobbyUi::Child(*strip, "TQ_SessionStatusLine", {0.02f, 0}, {0.98f, 1});
  auto* text = lineObject->AddComponent<engine::ui::Text>();
  text->font = "LegacyRuntime.ttf";
  text->fontSize = 30;
  text->color = engine::Color::white();
  text->alignment = engine::ui::TextAnchor::MiddleCenter;
  text->horizontalOverflow = engine::ui::HorizontalWrapMode::Overflow;
  text->raycastTarget = false;
  strip->GetComponent<engine::ui::Canvas>()->set_enabled(false);
  Follow(*strip, *text, 1.75f, 0.74f);
  return text;
}

}  // namespace Tarvel::Scenes
