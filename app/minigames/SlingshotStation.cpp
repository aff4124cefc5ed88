/*
 * Builds the slingshot station from scene objects: a target row, a score game and two slingshots
 * with networked buckets. PlaceSlingshotStation has BuildStation make the shared parts, adds the
 * target manager and the game to the station's root, then calls PlaceSlingshot once per side.
 * PlaceSlingshot ties a visual updater, a Slingshot and a bucket together through Refs, and passes
 * the bucket's held state on to the Slingshot. The game has to exist before the slingshots,
 * because each one is handed a reference to it and registers its grab with it.
 */
#include "app/minigames/SlingshotStation.h"

#include <string>

#include "app/looks/TarvelTexturedUnlit.h"
#include "app/minigames/MiniGameManager.h"
#include "app/minigames/Slingshot.h"
#include "app/minigames/Station.h"
#include "app/shared_space/AffordanceStateProvider.h"
#include "app/shared_space/ClientNetworkTransform.h"
#include "app/shared_space/NetworkPhysicsInteractable.h"
#include "app/shared_space/ShootingGallery.h"
#include "app/shared_space/TargetManager.h"
#include "platform/graphics/LineRenderer.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/netcode/NetworkObject.h"
#include "platform/physics/Collider.h"
#include "platform/physics/LayerMask.h"
#include "platform/physics/Rigidbody.h"
#include "platform/xr/XRInteraction.h"

namespace XRMultiplayer::MiniGames {

namespace {

using engine::Color;
using engine::GameObject;
using engine::PrimitiveType;
using engine::Vector3;

// Behind the spawn, facing away from it, clear of the shared room's floor.
constexpr Vector3 kStationPosition{2.4f, 0, -5.8f};
// A half turn sends the station's forward to world -z and mirrors x: the slingshots at station z
// 1.7 stand at world z -7.5, and the left one, at x -0.6, stands at world x 3.0.
constexpr float kStationYaw = 180;
constexpr float kPreGameHeight = 0.65f;
// With the foot at this height the bands' rest point is 0.8 + 0.3 = 1.1 above the floor, against
// 0.65 + 0.3 = 0.95 before the game.
constexpr float kInGameHeight = 0.8f;
constexpr float kForkTop = 0.3f;  // the bands' rest point above the slingshot's foot
const Color kWood{0.50f, 0.34f, 0.20f, 1};
const Color kBand{0.85f, 0.25f, 0.20f, 1};

// The position is in the parent's own space, so it is scaled and turned with the parent; under the
// small bucket cube, 0.5 means half the cube's side and not half a metre.
GameObject* Point(GameObject& parent, const std::string& name, Vector3 position) {
  GameObject* go = GameObject::Create(name);
  go->transform().SetParent(&parent.transform(), false);
  go->transform().set_localPosition(position);
  return go;
}

// Gives the line one width and one colour from end to end; a caller that wants a taper changes an
// end afterwards, as MakeShot does.
engine::LineRenderer* Line(GameObject& go, float width, Color color) {
  auto* line = go.AddComponent<engine::LineRenderer>();
  line->startWidth = line->endWidth = width;
  line->startColor = line->endColor = color;
  return line;
}

// Runs once per shot and builds a fresh object each time, keeping no pointer to it. The returned
// shot has no parent, position or speed yet; the caller has to place and launch it.
GameObject* MakeShot() {
  GameObject* shot = engine::CreatePrimitive(PrimitiveType::Sphere);
  shot->set_name("SlingshotShot");
  shot->layer = engine::LayerMask::kIgnoreRaycast;  // its own line casts pass through it
  shot->transform().set_localScale(Vector3::one() * 0.06f);
  if (auto* r = shot->GetComponent<engine::MeshRenderer>())
    r->set_sharedMaterial(Tarvel::UI::TarvelTexturedUnlit::CreateColor({0.55f, 0.55f, 0.58f, 1}));
  shot->AddComponent<engine::Rigidbody>()->mass = 0.2f;
  auto* trail = Line(*shot, 0.04f, Color::white());
  // Narrows the trail from 0.04 to nothing; it must follow Line, which sets both ends to the same
  // width.
  trail->endWidth = 0;
  auto* projectile = shot->AddComponent<SlingshotProjectile>();
  projectile->m_TrailRenderer = engine::Ref(trail);
  return shot;
}

// A fork on a post whose bands hold a bucket; the bucket is a networked prop of its own.
SlingshotVisualUpdater* PlaceSlingshot(GameObject& range, const std::string& name, Vector3 position, MiniGame_Slingshot& game) {
  GameObject* root = Point(range, name, position);
  // Kinematic, so gravity does not pull the slingshot down and its height stays under the visual
  // updater's control.
  root->AddComponent<engine::Rigidbody>()->isKinematic = true;
  auto* foot = root->AddComponent<engine::BoxCollider>();
  foot->size = {0.12f, 0.12f, 0.12f};
  StationPart(PrimitiveType::Cylinder, "Post", *root, {0, -0.5f, 0}, {0.05f, 0.5f, 0.05f}, kWood, false);
  for (float x : {-0.1f, 0.1f})
    StationPart(PrimitiveType::Cube, x < 0 ? "ArmLeft" : "ArmRight", *root, {x, kForkTop / 2, 0}, {0.03f, kForkTop, 0.03f}, kWood,
                false);
  GameObject* centre = Point(*root, "ShotCenter", {0, kForkTop, 0});

  // The bucket starts at the same local point as ShotCenter, so the pull is zero at rest. Keep the
  // two positions equal when moving either.
  GameObject* bucket = engine::CreatePrimitive(PrimitiveType::Cube);
  bucket->set_name("Bucket");
  bucket->transform().SetParent(&root->transform(), false);
  bucket->transform().set_localPosition({0, kForkTop, 0});
  bucket->transform().set_localScale({0.07f, 0.05f, 0.05f});
  if (auto* r = bucket->GetComponent<engine::MeshRenderer>())
    r->set_sharedMaterial(Tarvel::UI::TarvelTexturedUnlit::CreateColor({0.30f, 0.22f, 0.15f, 1}));
  // Held in the hand or brought back by the slingshot, never left to fall.
  bucket->AddComponent<engine::Rigidbody>()->isKinematic = true;
  auto* grab = bucket->AddComponent<engine::xr::XRGrabInteractable>();
  grab->movementType = engine::xr::XRGrabInteractable::MovementType::Kinematic;
  // Letting go must not give the bucket the hand's speed, since the slingshot itself brings it
  // back.
  grab->throwOnDetach = false;
  bucket->AddComponent<XRInteractableAffordanceStateProvider>();
  // The key contains the slingshot's name, giving "SlingshotRange/SlingshotLeft/Bucket" for the
  // left one. Two slingshots with the same name would end up with the same key.
  bucket->AddComponent<engine::net::NetworkObject>()->sceneKey = "SlingshotRange/" + name + "/Bucket";
  bucket->AddComponent<ClientNetworkTransform>();
  auto* prop = bucket->AddComponent<NetworkPhysicsInteractable>();
  // The scale undoes the bucket's uneven one: 0.8 x 0.07 and 1.1 x 0.05 give a ball of about
  // 0.056, close to the real shot's 0.06 and in the same grey. Its centre sits on the bucket's top
  // face.
  GameObject* proxy = StationPart(PrimitiveType::Sphere, "ProxyShot", *bucket, {0, 0.5f, 0}, {0.8f, 1.1f, 1.1f},
                                  {0.55f, 0.55f, 0.58f, 1}, false);

  auto* visual = root->AddComponent<SlingshotVisualUpdater>();
  visual->m_Rigidbody = engine::Ref(root->GetComponent<engine::Rigidbody>());
  visual->m_BucketRigibody = engine::Ref(bucket->GetComponent<engine::Rigidbody>());
  visual->m_ShotCenterTransform = engine::Ref(&centre->transform());
  // Both lists grow in the same pass, so a band and its end share an index. Each band starts at a
  // fixed anchor on the fork, while its end is a child of the bucket and moves with the pull; 0.5
  // in bucket space is the cube's side face, 0.035 from its middle.
  for (float x : {-0.1f, 0.1f}) {
    GameObject* anchor = Point(*root, x < 0 ? "BandLeft" : "BandRight", {x, kForkTop, 0});
    visual->m_LineRenderers.emplace_back(Line(*anchor, 0.02f, kBand));
    GameObject* end = Point(*bucket, x < 0 ? "BandEndLeft" : "BandEndRight", {x < 0 ? -0.5f : 0.5f, 0, 0});
    visual->m_LineEndTransforms.emplace_back(&end->transform());
  }
  GameObject* aim = Point(*root, "AimLine", {});
  visual->trajectoryLineRenderer = engine::Ref(Line(*aim, 0.015f, Color::white()));

  auto* slingshot = root->AddComponent<Slingshot>();
  slingshot->m_ProjectileTemplate = MakeShot;
  slingshot->m_ProjectileProxyObject = engine::Ref(proxy);
  slingshot->m_BucketInteractable = engine::Ref(prop);
  // A shot starts out right at the bucket and the foot, so these are the colliders it must not
  // bump into. The cast gives both entries the same Ref type.
  slingshot->m_CollidersToIgnore = {engine::Ref(static_cast<engine::Collider*>(foot)),
                                    engine::Ref(bucket->GetComponent<engine::Collider>())};
  // Must be set here: the slingshots stand under a root of their own, so a search among the
  // parents would not find the game.
  slingshot->m_MiniGame = engine::Ref(&game);
  // The listener keeps a Ref instead of a bare pointer, so a change that arrives after the
  // slingshot is destroyed is ignored.
  prop->OnInteractingChanged.AddPersistentListener([s = engine::Ref(slingshot)](bool held) {
    if (auto* sling = s.get()) sling->OnBucketHeldChanged(held);
  });
  game.m_GameInteractables.emplace_back(grab);
  return visual;
}

}  // namespace

void PlaceSlingshotStation() {
  Station s = BuildStation("Slingshot", kStationPosition, kStationYaw);
  // The text repeats numbers set further down: the points come from the spots table and the 60
  // seconds from m_GameLength. Change them together.
  SetStationHowTo(s, "<b>How to play</b>\n\nJoin, then step onto the green pad to get ready. The game starts when the count runs out.\n\n"
                     "Grip a slingshot's pouch, pull it back and let go to shoot. A target scores 1 or 2 points.\n\n"
                     "The most points in 60 seconds win.");
  GameObject& area = *s.playArea;

  // The row the shots are aimed at, a step and a half beyond the slingshots.
  auto* targets = s.root->AddComponent<TargetManager>();
  // The play area has no offset from the station and the row lies at floor level, so a spot's y is
  // its height above the floor.
  GameObject* row = Point(area, "Targets", {0, 0, 3.3f});
  StationPart(PrimitiveType::Cube, "Backdrop", *row, {0, 1.2f, 0.4f}, {3.0f, 1.4f, 0.04f}, {0.16f, 0.18f, 0.22f, 1}, false);
  const struct {
    Vector3 at;
    int value;
  } spots[] = {{{-1.0f, 1.0f, 0}, 1}, {{0.5f, 1.45f, 0}, 2}, {{0, 0.95f, 0}, 1}, {{-0.5f, 1.5f, 0}, 2}, {{1.0f, 1.1f, 0}, 1}};
  int index = 1;
  // Targets are numbered from 1 in table order. Each is given its value and also listed in the
  // target manager; the two higher ones are worth 2.
  for (const auto& spot : spots) {
    Target* target = PlaceGalleryTarget(*row, index++, spot.at);
    target->targetValue = spot.value;
    targets->targets.emplace_back(target);
  }

  auto* game = s.root->AddComponent<MiniGame_Slingshot>();
  game->gameName = "Slingshot";
  game->set_currentGameType(MiniGameBase::GameType::Score);
  game->m_GameLength = 60;
  game->m_PreGameHeight = kPreGameHeight;
  game->m_StartGameHeight = kInGameHeight;

  // The slingshots stand in a root of their own, laid over the station: a networked bucket
  // must not sit under the station's own network object.
  GameObject* range = GameObject::Create("SlingshotRange");
  // Same position and turn as the station, so the coordinates below read as station coordinates
  // although the range is not its child.
  range->transform().set_position(kStationPosition);
  range->transform().set_rotation(engine::Quaternion::Euler(0, kStationYaw, 0));
  for (float x : {-0.6f, 0.6f})
    game->m_Slingshots.emplace_back(
        PlaceSlingshot(*range, x < 0 ? "SlingshotLeft" : "SlingshotRight", {x, kPreGameHeight, 1.7f}, *game));
}

}  // namespace XRMultiplayer::MiniGames
