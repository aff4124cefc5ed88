/*
 * Builds the parts that the lobby's stations share and hands them to the station's manager.
 * BuildStation makes a networked root with a MiniGameManager, then hangs the floor, ready pad,
 * teleport points, barrier and scoreboard under it, storing Refs to the parts the manager works
 * with as it goes. Scoreboard rows are not built here: the manager gets MakeRow as a function to
 * call when it needs one. The returned Station holds plain pointers, through which a game adds its
 * own props and SetStationHowTo fills in the help text.
 */
#include "app/shared_space/SceneKit.h"
#include "app/minigames/Station.h"

#include "app/looks/TarvelTexturedUnlit.h"
#include "app/minigames/MiniGameManager.h"
#include "app/shared_space/Zones.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/graphics/Primitive.h"
#include "platform/netcode/NetworkObject.h"
#include "platform/physics/Collider.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/GraphicRaycaster.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/xr/XRRig.h"

namespace XRMultiplayer::MiniGames {

namespace {

using SceneKit::Label;
using SceneKit::Rect;

using engine::Color;
using engine::GameObject;
using engine::Vector2;
using engine::Vector3;

const Color kBoard{0.08f, 0.10f, 0.14f, 0.94f};
const Color kRow{0.16f, 0.19f, 0.25f, 1};
const Color kOpenRow{0.12f, 0.14f, 0.18f, 1};
const Color kButton{0.20f, 0.45f, 0.85f, 1};

// Fills do not catch pointer rays unless asked to, so backgrounds cannot block the button; only
// the Join/Leave button passes true.
engine::ui::Image* Fill(GameObject& go, Color color, bool raycast = false) {
  auto* image = go.AddComponent<engine::ui::Image>();
  image->color = color;
  image->raycastTarget = raycast;
  return image;
}

// One scoreboard row: place, name, ready light and score over an occupied look, or the empty look.
GameObject* MakeRow() {
  GameObject* row = GameObject::Create("Slot");
  row->AddComponent<engine::ui::RectTransform>();
  auto* slot = row->AddComponent<ScoreboardSlot>();
  // Open and Closed cover the same area, so only one of them should be active at a time. The
  // numbers are fractions of the parent's rectangle, from lower left to upper right.
  GameObject* open = Rect(*row, "Open", {0.01f, 0.08f}, {0.99f, 0.92f});
  Fill(*open, kOpenRow);
  Label(*Rect(*open, "Label", {0.05f, 0}, {0.95f, 1}), "Open", 5, engine::ui::TextAnchor::MiddleCenter)->color = {0.6f, 0.65f, 0.7f, 1};
  GameObject* closed = Rect(*row, "Closed", {0.01f, 0.08f}, {0.99f, 0.92f});
  Fill(*closed, kRow);
  slot->m_OpenObject = engine::Ref(open);
  slot->m_ClosedObject = engine::Ref(closed);
  slot->m_PlaceText = engine::Ref(Label(*Rect(*closed, "Place", {0.02f, 0}, {0.16f, 1}), "", 6, engine::ui::TextAnchor::MiddleLeft));
  // The icon lies within the area of the place text, and the ready light below within that of the
  // score. Both texts start empty, so a new row shows just the icon and the light there.
  GameObject* icon = Rect(*closed, "PlayerIcon", {0.04f, 0.25f}, {0.11f, 0.75f});
  Fill(*icon, {0.8f, 0.8f, 0.85f, 1});
  slot->m_PlayerIcon = engine::Ref(icon);
  slot->m_PlayerNameText = engine::Ref(Label(*Rect(*closed, "Name", {0.18f, 0}, {0.68f, 1}), "", 5, engine::ui::TextAnchor::MiddleLeft));
  GameObject* ready = Rect(*closed, "Ready", {0.86f, 0.25f}, {0.93f, 0.75f});
  // The slot keeps the image itself and not its object, so the light's colour can be changed; it
  // starts red.
  slot->m_ReadyIcon = engine::Ref(Fill(*ready, {1, 0, 0, 1}));
  slot->m_PlayerScoreText = engine::Ref(Label(*Rect(*closed, "Score", {0.66f, 0}, {0.97f, 1}), "", 5, engine::ui::TextAnchor::MiddleRight));
  return row;
}

}  // namespace

// Forwards to SceneKit, so that a game's station needs only Station.h for its props. The new
// object is returned for callers that go on to add to it, as the barrier does.
GameObject* StationPart(engine::PrimitiveType type, const std::string& name, GameObject& parent, Vector3 position,
                        Vector3 scale, Color color, bool solid) {
  return SceneKit::Shape(type, name, parent, position, scale, color, solid);
}

// The name becomes part of the network key, as in "MiniGames/Slingshot", so each station needs its
// own. Positions below are in station space: z grows from the bystanders' side, past the barrier
// at -0.8 and the pad at 0.9, towards the play area.
Station BuildStation(const std::string& name, Vector3 position, float yaw) {
  Station s;
  GameObject* root = GameObject::Create(name);
  s.root = root;
  root->transform().set_position(position);
  root->transform().set_rotation(engine::Quaternion::Euler(0, yaw, 0));
  // A networked root: its pads, holds and tables stay solid under the lobby board.
  root->AddComponent<engine::net::NetworkObject>()->sceneKey = "MiniGames/" + name;
  auto* m = root->AddComponent<MiniGameManager>();
  s.manager = m;

  // The floor of the station, and the play area ahead of the pad.
  StationPart(engine::PrimitiveType::Cube, "Floor", *root, {0, -0.04f, 1.5f}, {4.4f, 0.08f, 5}, {0.24f, 0.26f, 0.30f, 1}, true);
  s.playArea = SceneKit::Child(*root, "PlayArea", {0, 0, 0});

  // The ready pad: standing on it readies the player who joined.
  GameObject* pad = SceneKit::Child(*root, "ReadyZone", {0, 1.0f, 0.9f});
  auto* box = pad->AddComponent<engine::BoxCollider>();
  // Centred 1.0 above the floor, the box reaches from 0 to 2.0 and covers z 0.4 to 1.4, enough to
  // hold a standing player.
  box->size = {1.0f, 2.0f, 1.0f};
  // A trigger reports who is inside without stopping them; as a solid box the pad could not be
  // entered.
  box->isTrigger = true;
  auto* zone = pad->AddComponent<SubTrigger>();
  // In the pad's space -0.99 is 0.01 above the floor, so the 0.02 thick mark rests on it. Its
  // sides match the trigger's, so what players see is the area that counts.
  StationPart(engine::PrimitiveType::Cube, "Mark", *pad, {0, -0.99f, 0}, {1.0f, 0.02f, 1.0f}, {0.2f, 0.8f, 0.4f, 1}, false);
  m->m_StartZoneTrigger.emplace_back(zone);

  // Teleport points: in on join (just short of the pad), out behind the barrier, and back
  // to the floor once the player is through.
  m->m_JoinTeleportTransform = engine::Ref(&SceneKit::Child(*root, "JoinPoint", {0, 0, 0})->transform());
  m->m_LeaveTeleportTransform = engine::Ref(&SceneKit::Child(*root, "LeavePoint", {0, 0, -1.6f})->transform());
  // To the side of the pad, whose edge is at x 0.5, and on the middle of the teleport mark made
  // below.
  m->m_FinishTeleportTransform = engine::Ref(&SceneKit::Child(*root, "FinishPoint", {1.4f, 0, 0.4f})->transform());

  // The teleport areas used in game: marks on the floor that show only to contestants.
  GameObject* areas = SceneKit::Child(*root, "TeleportAreas", {});
  StationPart(engine::PrimitiveType::Cube, "Area", *areas, {1.4f, 0.005f, 0.4f}, {0.8f, 0.01f, 0.8f}, {0.3f, 0.6f, 0.95f, 1}, false);
  m->m_TeleportZonesObject = engine::Ref(areas);

  // The barrier in front of the play area, a rail on posts that bystanders see when they come near.
  const Color rail{0.95f, 0.6f, 0.15f, 1};
  GameObject* barrier = StationPart(engine::PrimitiveType::Cube, "Barrier", *root, {0, 0.95f, -0.8f}, {4.4f, 0.06f, 0.05f}, rail, false);
  // The posts are children of the stretched rail, so their numbers are multiples of its size: 0.49
  // x 4.4 puts the outer ones about 2.16 from the middle, and 15.8 x 0.06 makes them 0.95 tall,
  // reaching from the rail down to the floor. Resizing the rail means working these out again.
  for (float x : {-0.49f, -0.245f, 0.0f, 0.245f, 0.49f})
    StationPart(engine::PrimitiveType::Cube, "Post", *barrier, {x, -7.9f, 0}, {0.01f, 15.8f, 1}, rail, false);
  m->m_BarrierRend = engine::Ref(barrier->GetComponent<engine::MeshRenderer>());

  // The scoreboard: beside the barrier, facing the bystanders; it follows a contestant.
  GameObject* board = SceneKit::Child(*root, "Scoreboard", {-1.4f, 1.55f, -0.9f});
  // Unturned, the canvas is read from the station's -z side, where the bystanders stand.
  board->transform().set_localRotation(engine::Quaternion::identity());
  auto* canvas = board->AddComponent<engine::ui::Canvas>();
  canvas->renderMode = engine::ui::RenderMode::WorldSpace;
  // Without a rig in the scene the canvas is left with no camera, so the rig should exist before
  // stations are built.
  if (auto* origin = engine::xr::XROrigin::Find()) canvas->worldCamera = origin->Camera;
  board->AddComponent<engine::ui::CanvasScaler>();
  board->AddComponent<engine::ui::TrackedDeviceGraphicRaycaster>();
  // The Canvas added above brings the RectTransform, so this must come after it. At a scale of
  // 0.011 the 100 by 90 units make a board 1.1 wide and 0.99 tall.
  board->GetComponent<engine::ui::RectTransform>()->sizeDelta = {100, 90};
  board->transform().set_localScale(Vector3::one() * 0.011f);
  m->m_ScoreboardTransform = engine::Ref(&board->transform());
  m->m_ScoreboardInGameTransform = engine::Ref(&SceneKit::Child(*root, "ScoreboardInGame", {-1.9f, 1.6f, 1.5f}, 0)->transform());
  m->m_PreGameOffset = {0.8f, 0.45f, 1.6f};
  m->m_InGameOffset = {1.3f, 0.5f, 1.0f};

  // The backgrounds are made before the title, rows and button, because later siblings are drawn
  // over earlier ones.
  m->m_TopMask = engine::Ref(Fill(*Rect(*board, "TopMask", {0, 0}, {1, 1}), kBoard));
  m->m_BottomMask = engine::Ref(Fill(*Rect(*board, "BottomMask", {0, 0.16f}, {1, 0.66f}), kBoard));
  m->m_BottomMask->gameObject().SetActive(false);
  m->m_GameNameText = engine::Ref(Label(*Rect(*board, "Title", {0.04f, 0.86f}, {0.96f, 0.98f}), "", 8, engine::ui::TextAnchor::MiddleCenter));
  m->m_GameNameText->fontStyle = engine::ui::FontStyle::Bold;
  m->m_GameStateText = engine::Ref(Label(*Rect(*board, "State", {0.04f, 0.76f}, {0.96f, 0.86f}), "", 6, engine::ui::TextAnchor::MiddleCenter));
  m->m_BestAllText = engine::Ref(Label(*Rect(*board, "Record", {0.04f, 0.67f}, {0.96f, 0.76f}), "", 5, engine::ui::TextAnchor::MiddleCenter));
  // Stays inside the band that BottomMask covers, 0.16 to 0.66 of the board's height; move both
  // together.
  GameObject* rows = Rect(*board, "Rows", {0.04f, 0.17f}, {0.96f, 0.66f});
  m->m_ContentListParent = engine::Ref(&rows->transform());
  m->m_PlayerScoreboardSlotTemplate = [] { return MakeRow(); };

  GameObject* button = Rect(*board, "DynamicButton", {0.30f, 0.03f}, {0.70f, 0.14f});
  // The button is pressed through this image, so it has to catch rays.
  auto* image = Fill(*button, kButton, true);
  auto* b = button->AddComponent<engine::ui::Button>();
  b->targetGraphic = engine::Ref<engine::ui::Graphic>(image);
  m->m_DynamicButton.button = engine::Ref(b);
  m->m_DynamicButton.buttonText = engine::Ref(Label(*Rect(*button, "Label", {0, 0}, {1, 1}), "Join", 6, engine::ui::TextAnchor::MiddleCenter));

  // The how-to panel and its tip, hidden while a contestant plays.
  GameObject* video = Rect(*board, "VideoPanel", {1.03f, 0.02f}, {1.55f, 0.98f});
  Fill(*video, kBoard);
  m->m_VideoPlayerObject = engine::Ref(video);
  GameObject* tip = Rect(*video, "Tooltip", {0.06f, 0.04f}, {0.94f, 0.96f});
  m->m_TooltipObject = engine::Ref(tip);
  // The text goes on the tip object itself, where SetStationHowTo looks for it, and stays empty
  // until that is called.
  Label(*tip, "", 4, engine::ui::TextAnchor::UpperLeft);
  return s;
}

// Replaces the earlier text. Does nothing if the manager, its tooltip or the tooltip's Text is
// missing, so call it after BuildStation has set them up.
void SetStationHowTo(const Station& station, const std::string& text) {
  if (!station.manager || !station.manager->m_TooltipObject) return;
  if (auto* t = station.manager->m_TooltipObject->GetComponent<engine::ui::Text>()) t->text = text;
}

}  // namespace XRMultiplayer::MiniGames
