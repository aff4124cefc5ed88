#include "app/workplace/TarvelWorkerBodies.h"

#include <algorithm>

#include "app/looks/TarvelTexturedUnlit.h"
#include "app/multiplayer/XRINetworkPlayer.h"
#include "platform/core/Player.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/MeshFilter.h"
#include "platform/graphics/MeshRenderer.h"

namespace Tarvel::XR {
namespace {

using engine::Quaternion;
using engine::Transform;
using engine::Vector3;

constexpr Vector3 Down{0, -1, 0};

}  // namespace

void TarvelWorkerBodies::Boot() {
  if (engine::FindObjectOfType<TarvelWorkerBodies>()) return;
  engine::GameObject* go = engine::GameObject::Create("TarvelWorkerBodies");
  engine::Object::DontDestroyOnLoad(go);
  go->AddComponent<TarvelWorkerBodies>();
}

void TarvelWorkerBodies::LateUpdate() {
  for (XRMultiplayer::XRINetworkPlayer* player : engine::FindObjectsOfType<XRMultiplayer::XRINetworkPlayer>()) {
    if (!player->IsSpawned()) continue;
    player->gameObject().GetOrAddComponent<TarvelWorkerRig>()->Follow(player);
  }
}

Transform* TarvelWorkerRig::Bone(const char* name, engine::Color color, engine::MeshRenderer*& renderer) {
  // The capsule mesh alone: body parts have no colliders.
  engine::GameObject* part = engine::GameObject::Create(std::string("TQ_Worker") + name);
  part->transform().SetParent(&transform(), false);
  part->AddComponent<engine::MeshFilter>()->set_sharedMesh(
      engine::Graphics::Current().PrimitiveMesh(engine::PrimitiveType::Capsule));
  renderer = part->AddComponent<engine::MeshRenderer>();
  renderer->set_sharedMaterial(UI::TarvelTexturedUnlit::CreateColor(color));
  renderer->set_enabled(false);  // until the first pose
  return &part->transform();
}

void TarvelWorkerRig::Build() {
  const engine::Color vest{0.95f, 0.55f, 0.08f, 1}, sleeve{0.16f, 0.20f, 0.28f, 1}, trousers{0.10f, 0.12f, 0.16f, 1};
  engine::MeshRenderer* renderers[5] = {};
  _torso = engine::Ref<Transform>(Bone("Torso", vest, renderers[0]));
  _armL = engine::Ref<Transform>(Bone("ArmL", sleeve, renderers[1]));
  _armR = engine::Ref<Transform>(Bone("ArmR", sleeve, renderers[2]));
  _legL = engine::Ref<Transform>(Bone("LegL", trousers, renderers[3]));
  _legR = engine::Ref<Transform>(Bone("LegR", trousers, renderers[4]));
  for (std::size_t i = 0; i < 5; ++i) _renderers[i] = engine::Ref<engine::MeshRenderer>(renderers[i]);
  _built = true;
}

Vector3 TarvelWorkerRig::HandOrHang(const Transform* hand, Vector3 shoulder) {
  if (hand) {
    const Vector3 at = hand->position();
    const float reach = (at - shoulder).sqrMagnitude();
    if (reach >= 0.01f && reach <= 3.2f) return at;
  }
  return shoulder + Down * 0.55f;
}

void TarvelWorkerRig::PlaceUpright(Transform& bone, Vector3 center, Vector3 scale, Quaternion yaw) {
  bone.SetPositionAndRotation(center, yaw);
  bone.set_localScale(scale);
}

void TarvelWorkerRig::PlaceLimb(Transform& bone, Vector3 from, Vector3 to, float thickness) {
  const Vector3 d = to - from;
  const Vector3 direction = d.sqrMagnitude() > 0.0001f ? d : Down;
  bone.set_rotation(Quaternion::FromToRotation(Vector3::up(), direction));
  bone.set_position((from + to) * 0.5f);
  bone.set_localScale({thickness, std::max(d.magnitude(), 0.05f) * 0.5f, thickness});
}

void TarvelWorkerRig::Follow(XRMultiplayer::XRINetworkPlayer* player) {
  if (!player || !player->head) return;
  if (!_built) Build();
  const bool remote = !player->IsOwner();
  for (const auto& renderer : _renderers)
    if (engine::MeshRenderer* r = renderer.get()) r->set_enabled(remote);
  if (!remote) return;

  const Transform& head = player->head->transform();
  const Vector3 p = head.position();
  const Quaternion yaw = Quaternion::Euler(0, head.rotation().eulerAngles().y, 0);
  const Vector3 right = yaw * Vector3::right();
  const Vector3 chest = p + Down * 0.42f, hip = p + Down * 0.78f;

  if (Transform* torso = _torso.get()) PlaceUpright(*torso, chest + Down * 0.16f, {0.34f, 0.22f, 0.2f}, yaw);
  const Vector3 shoulderL = chest - right * 0.2f, shoulderR = chest + right * 0.2f;
  const auto hand = [](const engine::Ref<engine::GameObject>& go) { return go ? &go->transform() : nullptr; };
  if (Transform* arm = _armL.get()) PlaceLimb(*arm, shoulderL, HandOrHang(hand(player->leftHand), shoulderL), 0.07f);
  if (Transform* arm = _armR.get()) PlaceLimb(*arm, shoulderR, HandOrHang(hand(player->rightHand), shoulderR), 0.07f);
  if (Transform* leg = _legL.get()) PlaceUpright(*leg, hip - right * 0.1f + Down * 0.4f, {0.12f, 0.4f, 0.12f}, yaw);
  if (Transform* leg = _legR.get()) PlaceUpright(*leg, hip + right * 0.1f + Down * 0.4f, {0.12f, 0.4f, 0.12f}, yaw);
}

}  // namespace Tarvel::XR
