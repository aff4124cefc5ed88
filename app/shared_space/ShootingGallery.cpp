/*
 * Builds a playable shooting gallery out of primitives: a launcher that shoots pooled balls, and a
 * row of targets under a sign. The parts are wired here through Refs between components: the
 * launcher's networked activate event drives its gun, and a target knows its animator, hit volume
 * and burst. The row's TargetManager gets its targets in the order in which they will be shown. It
 * waits at level -1 until GalleryStarter, on the owner's peer, sets the level to 0.
 */
#include "app/shared_space/SceneKit.h"
#include "app/shared_space/ShootingGallery.h"

#include <cmath>
#include <string>
#include <vector>

#include "app/looks/TarvelTexturedUnlit.h"
#include "app/multiplayer/Pooler.h"
#include "app/shared_space/AffordanceStateProvider.h"
#include "app/shared_space/ClientNetworkTransform.h"
#include "app/shared_space/NetworkPhysicsInteractable.h"
#include "app/shared_space/Projectile.h"
#include "app/shared_space/TargetManager.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/graphics/LineRenderer.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/graphics/Primitive.h"
#include "platform/physics/Collider.h"
#include "platform/physics/LayerMask.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ParticleSystem.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/xr/XRInteraction.h"

namespace XRMultiplayer {

namespace {

using namespace SceneKit;

using engine::Color;
using engine::GameObject;
using engine::PrimitiveType;
using engine::Quaternion;
using engine::Vector3;

// In the room's frame: the stand right of the table's front, the row far behind the table and
// right of the control panel, so shots from the stand cross no other toy of the room.
constexpr Vector3 kStandPosition{1.9f, 0, -0.5f};
constexpr float kStandHeight = 1.0f;
// The row stands 4 m beyond the stand along z. At 40 m/s a shot needs about 0.1 s for that and
// falls roughly 5 cm, so moving the row or slowing the shot changes how high a player has to aim.
constexpr Vector3 kRowPosition{2.2f, 0, 3.5f};
// A 0.5 kg shot leaves the muzzle at 40 m/s from the launcher's push of one physics step, so
// it drops only a few centimetres on its way to the row.
constexpr float kShotMass = 0.5f;
constexpr float kShotSize = 0.05f;

// A short decaying noise burst: the launcher's report.
std::shared_ptr<engine::AudioClip> ShotSound() {
  constexpr int rate = 22050;
  // 22050 / 12 gives 1837 samples, about 83 ms. By then the decay below is down to exp(-3.75),
  // roughly 2% of the start, so cutting the clip off there leaves hardly a step.
  std::vector<float> samples(static_cast<std::size_t>(rate / 12));
  std::uint32_t noise = 0x9E3779B9u;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    noise = noise * 1664525u + 1013904223u;
    // The low bits of such a generator repeat quickly, so the top 24 are used; they also fit a
    // float exactly. The result runs from -1 to just below 1: a shifted value of 12582912 is 0.75
    // of the range and becomes 0.5.
    const float white = static_cast<float>(noise >> 8) / static_cast<float>(1 << 24) * 2 - 1;
    const float t = static_cast<float>(i) / rate;
    samples[i] = 0.6f * white * std::exp(-t * 45);
  }
  return engine::AudioClip::Create("LauncherShot", std::move(samples), 1, rate);
}

// Builds one ball from scratch. PlaceLauncher hands this function to the pool as its template, so
// what the shots have in common is set here and not at the moment of firing.
GameObject* MakeShot() {
  GameObject* shot = engine::CreatePrimitive(PrimitiveType::Sphere);
  shot->set_name("Projectile");
  // Its own line casts and the users' rays pass through it.
  shot->layer = engine::LayerMask::kIgnoreRaycast;
  shot->transform().set_localScale(Vector3::one() * kShotSize);
  if (auto* renderer = shot->GetComponent<engine::MeshRenderer>())
    renderer->set_sharedMaterial(Tarvel::UI::TarvelTexturedUnlit::CreateColor({0.95f, 0.95f, 0.9f, 1}));
  shot->AddComponent<engine::Rigidbody>()->mass = kShotMass;
  auto* trail = shot->AddComponent<engine::LineRenderer>();
  trail->startWidth = kShotSize * 0.8f;
  trail->endWidth = 0;
  auto* projectile = shot->AddComponent<Projectile>();
  projectile->m_TrailRenderer = engine::Ref(trail);
  return shot;
}

void PlaceLauncher(GameObject& room) {
  GameObject* stand = engine::CreatePrimitive(PrimitiveType::Cube);
  stand->set_name("LauncherStand");
  stand->transform().SetParent(&room.transform(), false);
  stand->transform().set_localPosition(kStandPosition + Vector3{0, kStandHeight / 2, 0});
  stand->transform().set_localScale({0.22f, kStandHeight, 0.3f});
  if (auto* renderer = stand->GetComponent<engine::MeshRenderer>())
    renderer->set_sharedMaterial(Tarvel::UI::TarvelTexturedUnlit::CreateColor({0.25f, 0.27f, 0.32f, 1}));

  GameObject* pool = Child(room, "ProjectilePool", {});
  pool->AddComponent<PoolerProjectiles>()->m_Template = MakeShot;

  // The box below is 0.08 m high, so with its centre 0.045 m over the stand's top its underside
  // clears the stand by 5 mm and the launcher does not start inside it.
  GameObject* launcher = Child(room, "Launcher", kStandPosition + Vector3{0, kStandHeight + 0.045f, 0});
  auto* box = launcher->AddComponent<engine::BoxCollider>();
  box->size = {0.06f, 0.08f, 0.22f};
  launcher->AddComponent<engine::Rigidbody>()->mass = 0.6f;
  auto* grab = launcher->AddComponent<engine::xr::XRGrabInteractable>();
  grab->movementType = engine::xr::XRGrabInteractable::MovementType::VelocityTracking;
  grab->keepOffsetOnNearGrab = false;
  grab->matchAttachRotation = true;
  launcher->AddComponent<XRInteractableAffordanceStateProvider>();
  Networked(*launcher);
  launcher->AddComponent<ClientNetworkTransform>();
  auto* prop = launcher->AddComponent<NetworkPhysicsInteractable>();
  prop->m_UseActivateEvents = true;

  Shape(PrimitiveType::Cube, "Body", *launcher, {0, 0.01f, -0.02f}, {0.06f, 0.06f, 0.16f}, {0.20f, 0.45f, 0.80f, 1});
  GameObject* barrel = Shape(PrimitiveType::Cylinder, "Barrel", *launcher, {0, 0.01f, 0.08f}, {0.03f, 0.05f, 0.03f},
                            {0.15f, 0.15f, 0.17f, 1});
  barrel->transform().set_localRotation(Quaternion::Euler(90, 0, 0));
  Shape(PrimitiveType::Cube, "Grip", *launcher, {0, -0.04f, -0.06f}, {0.04f, 0.07f, 0.04f}, {0.15f, 0.15f, 0.17f, 1});
  // This lies 4 cm past the front of the launcher's box, whose half length is 0.11 m. That leaves
  // room for a ball's radius of 0.025 m, so a shot starts outside the launcher's own collider.
  GameObject* muzzle = Child(*launcher, "Muzzle", {0, 0.01f, 0.15f});

  auto* sound = launcher->AddComponent<engine::AudioSource>();
  sound->playOnAwake = false;
  sound->spatialBlend = 1;
  auto* gun = launcher->AddComponent<NetworkProjectileLauncher>();
  gun->m_StartPoint = engine::Ref(&muzzle->transform());
  gun->m_AudioSource = engine::Ref(sound);
  gun->m_AudioClip = ShotSound();
  gun->m_BackupColor = {1, 0.85f, 0.2f, 1};
  // The listener holds a Ref and not the raw pointer, so an event that arrives after the gun is
  // destroyed does nothing.
  prop->ActivateNetworkedEventAll.AddPersistentListener([g = engine::Ref(gun)](bool on) {
    if (auto* launcherGun = g.get()) launcherGun->FireLauncher(on);
  });
}

void PlaceSign(GameObject& row) {
  // 900 by 200 canvas units at 0.003 make a sign of 2.7 m by 0.6 m. Its lower edge, at 2.15 m,
  // overlaps the backdrop's top at 2.3 m, so it sits at z 0.25, in front of the backdrop's face at
  // 0.28.
  GameObject* sign = Child(row, "Sign", {0, 2.45f, 0.25f});
  auto* canvas = sign->AddComponent<engine::ui::Canvas>();
  canvas->renderMode = engine::ui::RenderMode::WorldSpace;
  sign->GetComponent<engine::ui::RectTransform>()->sizeDelta = {900, 200};
  sign->transform().set_localScale(Vector3::one() * 0.003f);
  auto line = [&](const std::string& name, engine::Vector2 min, engine::Vector2 max, const std::string& body, int size) {
    GameObject* go = Child(*sign, name, {});
    go->AddComponent<engine::ui::RectTransform>()->Stretch(min, max);
    Label(*go, body, size, engine::ui::TextAnchor::MiddleCenter);
  };
  line("Title", {0, 0.5f}, {1, 1}, "Shooting gallery", 72);
  line("Hint", {0, 0}, {1, 0.5f}, "Grip the launcher on the stand; the trigger fires", 34);
}

// The session's owner starts the row for everyone once it is on the network.
class GalleryStarter : public engine::net::NetworkBehaviour {
 protected:
  void OnNetworkSpawn() override {
    auto* manager = GetComponent<TargetManager>();
    // Only the owner starts the row, and only from -1, so a gallery that is already running when
    // this spawns keeps its place.
    if (manager && IsOwner() && manager->difficultyLevel() == -1) manager->ServerSetDifficulty(0);
  }
};

}  // namespace

Target* PlaceGalleryTarget(GameObject& row, int index, Vector3 position) {
  GameObject* go = Child(row, "Target" + std::to_string(index), position);
  go->tag = "Target";
  auto* volume = go->AddComponent<engine::BoxCollider>();
  volume->size = {0.38f, 0.38f, 0.12f};
  volume->isTrigger = true;
  // Stays off until Target::EnableTarget turns it on, so a target that is not up yet takes no
  // hits.
  volume->set_enabled(false);
  // The face turns about its foot.
  GameObject* pivot = Child(*go, "Face", {0, -0.19f, 0});
  // Each smaller disc lies 12 mm nearer the shooters (-z) than the one behind it, so it is seen in
  // front of the larger one.
  for (auto [radius, depth, color] : {std::tuple{0.36f, 0.0f, Color{0.95f, 0.95f, 0.92f, 1}},
                                      std::tuple{0.24f, -0.012f, Color{0.85f, 0.18f, 0.16f, 1}},
                                      std::tuple{0.10f, -0.024f, Color{0.95f, 0.95f, 0.92f, 1}}}) {
    // The 0.19 undoes the pivot's -0.19, which puts the face's centre on the target's own position
    // although it turns about its foot.
    GameObject* ring = Shape(PrimitiveType::Cylinder, "Ring", *pivot, {0, 0.19f, depth}, {radius, 0.01f, radius}, color);
    ring->transform().set_localRotation(Quaternion::Euler(90, 0, 0));
  }
  Shape(PrimitiveType::Cube, "Post", *go, {0, -0.45f, 0.03f}, {0.03f, 0.5f, 0.03f}, {0.35f, 0.30f, 0.25f, 1});
  auto* animator = go->AddComponent<TargetAnimator>();
  animator->m_Face = engine::Ref(pivot);
  GameObject* burst = Shape(PrimitiveType::Sphere, "HitBurst", *go, {0, 0, -0.05f}, Vector3::one() * 0.1f, Color::white());
  auto* particles = burst->AddComponent<engine::ui::ParticleSystem>();
  burst->SetActive(false);

  auto* target = go->AddComponent<Target>();
  target->m_Animator = engine::Ref(animator);
  target->m_TriggerCollider = engine::Ref(static_cast<engine::Collider*>(volume));
  target->m_Particles = engine::Ref(particles);
  return target;
}

GameObject* PlaceShootingGallery(GameObject& room) {
  PlaceLauncher(room);

  GameObject* row = Child(room, "ShootingGallery", kRowPosition);
  // The row faces the stand, its targets' faces toward the room's front.
  Shape(PrimitiveType::Cube, "Backdrop", *row, {0, 1.5f, 0.3f}, {3.0f, 1.6f, 0.04f}, {0.16f, 0.18f, 0.22f, 1});
  PlaceSign(*row);
  Networked(*row);
  auto* manager = row->AddComponent<TargetManager>();
  // The list's order is the order of play, with level 0 as Target1. The x values jump about (-1.1,
  // 0.3, 1.1, -0.4, 0.6), so no target is followed by its neighbour.
  const Vector3 spots[] = {{-1.1f, 1.25f, 0}, {0.3f, 1.8f, 0}, {1.1f, 1.1f, 0}, {-0.4f, 1.6f, 0}, {0.6f, 1.35f, 0}};
  int index = 1;
  for (Vector3 spot : spots) manager->targets.emplace_back(PlaceGalleryTarget(*row, index++, spot));
  row->AddComponent<GalleryStarter>();
  return row;
}

}  // namespace XRMultiplayer
