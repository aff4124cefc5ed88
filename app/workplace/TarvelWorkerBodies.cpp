/*
 * Gives networked players a simple five-part body and keeps it in step with their tracked head and
 * hands. LateUpdate lists the players again when the object tree's version changes, adds a rig
 * where one is lacking and calls Follow on it. Follow builds the parts on first use, shows them
 * for remote players only and works out a pose. Two layers of version checks avoid needless work:
 * LateUpdate skips rigs at rest, and Unchanged compares the present state with what Remember noted
 * after the last pose. Raw pointers kept between frames may be followed only after the tree
 * version has been compared.
 */
#include "app/workplace/TarvelWorkerBodies.h"

#include <algorithm>

#include "app/looks/TarvelTexturedUnlit.h"
#include "app/multiplayer/XRINetworkPlayer.h"
#include "platform/netcode/NetworkObject.h"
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
  // Makes a repeated call harmless: a second manager would go through the same rigs again each
  // frame.
  if (engine::FindObjectOfType<TarvelWorkerBodies>()) return;
  engine::GameObject* go = engine::GameObject::Create("TarvelWorkerBodies");
  engine::Object::DontDestroyOnLoad(go);
  go->AddComponent<TarvelWorkerBodies>();
}

void TarvelWorkerBodies::LateUpdate() {
  engine::Player& owner = player();
  const bool sameTree = _rigsTree == owner.treeVersion();
  if (!sameTree) {
    // Only the cached entries go. The rig components stay on their players, and GetOrAddComponent
    // below finds them again.
    _rigs.clear();
    for (XRMultiplayer::XRINetworkPlayer* networked : engine::FindObjectsOfType<XRMultiplayer::XRINetworkPlayer>()) {
      Rig& r = _rigs.emplace_back();
      r.ref = engine::Ref(networked);
      r.networked = networked;
    }
  }
  // Noted before the loop so that a rig or body part added inside it shows up as a difference in
  // the check after Follow.
  _rigsTree = owner.treeVersion();
  for (Rig& r : _rigs) {
    XRMultiplayer::XRINetworkPlayer* networked = r.networked;
    // A destroy grows the tree version: the pointers taken under this version are live.
    if (!networked) continue;
    engine::net::NetworkObject* object = networked->GetNetworkObject();
    if (!object || !object->IsSpawned()) {
      // Clearing the rest flag makes sure the body is followed afresh once the object is spawned;
      // ownership is not asked for until then.
      r.atRest = false;
      continue;
    }
    const bool remote = !object->IsOwner();
    // The owner's own body is hidden, so its movement does not matter and the pose counts are
    // compared for remote players only. r.root is set wherever atRest becomes true, so it is not
    // null when it is read here.
    if (r.atRest && r.remote == remote && r.head == networked->head && r.leftHand == networked->leftHand &&
        r.rightHand == networked->rightHand && (!remote || (r.root->poseVersion() == r.rootPose && r.root->changesBelow() == r.below)))
      continue;
    // The raw pointer is there once a follow has left the tree unchanged. Before that the Ref is
    // used, so a rig added last frame is found without another component search.
    TarvelWorkerRig* body = r.body ? r.body : r.rig.get();
    if (!body) {
      body = networked->gameObject().GetOrAddComponent<TarvelWorkerRig>();
      r.rig = engine::Ref(body);
    }
    body->Follow(networked);
    // A body built or added just now changed the tree: the next frame takes all again.
    if (owner.treeVersion() != _rigsTree) {
      r.atRest = false;
      continue;
    }
    r.body = body;
    // Follow returns early when there is no head and leaves the rig's earlier state as it was, so
    // AtRest alone could still answer true from an old pose.
    r.atRest = body->AtRest() && networked->head.get() != nullptr;
    r.remote = remote;
    r.head = networked->head;
    r.leftHand = networked->leftHand;
    r.rightHand = networked->rightHand;
    r.root = &body->transform();
    // Read after Follow, because posing the parts raises these counts. Earlier values would make
    // the rig's own writes look like movement in the next frame.
    r.rootPose = r.root->poseVersion();
    r.below = r.root->changesBelow();
  }
  // The loop only adds components and parts, so the listed players are still there and the list is
  // kept. Rigs followed after such a change have atRest false and are followed again next frame.
  _rigsTree = owner.treeVersion();
}

Transform* TarvelWorkerRig::Bone(const char* name, engine::Color color, engine::MeshRenderer*& renderer) {
  // The capsule mesh alone: body parts have no colliders.
  engine::GameObject* part = engine::GameObject::Create(std::string("TQ_Worker") + name);
  // Parts hang below the rig's transform, which lets that transform's count of changes below stand
  // for all of them in the quick checks.
  part->transform().SetParent(&transform(), false);
  part->AddComponent<engine::MeshFilter>()->set_sharedMesh(
      engine::Graphics::Current().PrimitiveMesh(engine::PrimitiveType::Capsule));
  renderer = part->AddComponent<engine::MeshRenderer>();
  renderer->set_sharedMaterial(UI::TarvelTexturedUnlit::CreateColor(color));
  renderer->set_enabled(false);  // until the first pose
  return &part->transform();
}

// The order torso, left arm, right arm, left leg, right leg is repeated in the part arrays of
// Unchanged, Remember and Rebase and has to match there, because versions are compared by index.
void TarvelWorkerRig::Build() {
  const engine::Color vest{0.95f, 0.55f, 0.08f, 1}, sleeve{0.16f, 0.20f, 0.28f, 1}, trousers{0.10f, 0.12f, 0.16f, 1};
  engine::MeshRenderer* renderers[5] = {};
  _torso = engine::Ref<Transform>(Bone("Torso", vest, renderers[0]));
  _armL = engine::Ref<Transform>(Bone("ArmL", sleeve, renderers[1]));
  _armR = engine::Ref<Transform>(Bone("ArmR", sleeve, renderers[2]));
  _legL = engine::Ref<Transform>(Bone("LegL", trousers, renderers[3]));
  _legR = engine::Ref<Transform>(Bone("LegR", trousers, renderers[4]));
  for (std::size_t i = 0; i < 5; ++i) _renderers[i] = engine::Ref<engine::MeshRenderer>(renderers[i]);
  // Not cleared again, so a part destroyed later is not rebuilt; Follow tests each part before
  // placing it.
  _built = true;
}

Vector3 TarvelWorkerRig::HandOrHang(const Transform* hand, Vector3 shoulder) {
  if (hand) {
    const Vector3 at = hand->position();
    const float reach = (at - shoulder).sqrMagnitude();
    // The limits are squared distances: 0.1 at the near end and about 1.79 at the far end. A hand
    // 2 units away gives 4, which is over 3.2, so the arm hangs instead.
    if (reach >= 0.01f && reach <= 3.2f) return at;
  }
  return shoulder + Down * 0.55f;
}

void TarvelWorkerRig::PlaceUpright(Transform& bone, Vector3 center, Vector3 scale, Quaternion yaw) {
  // Position and rotation are world values while the scale is local, so body sizes come out as
  // written only under an unscaled player object.
  bone.SetPositionAndRotation(center, yaw);
  bone.set_localScale(scale);
}

void TarvelWorkerRig::PlaceLimb(Transform& bone, Vector3 from, Vector3 to, float thickness) {
  const Vector3 d = to - from;
  // Points closer than 0.01 give no usable direction, so the limb points straight down.
  const Vector3 direction = d.sqrMagnitude() > 0.0001f ? d : Down;
  bone.set_rotation(Quaternion::FromToRotation(Vector3::up(), direction));
  bone.set_position((from + to) * 0.5f);
  // The length is halved to suit a capsule mesh two units tall: an arm of 0.55 gets a y scale of
  // 0.275. The lower bound of 0.05 keeps a limb from collapsing to nothing.
  bone.set_localScale({thickness, std::max(d.magnitude(), 0.05f) * 0.5f, thickness});
}

// Checks run from cheap to costly: first the rig's counts alone, then the versions of head and
// hands, then those of the parts. A false answer at any step makes Follow pose the body again.
bool TarvelWorkerRig::Unchanged(const Transform& head, const Transform* leftHand, const Transform* rightHand) {
  if (!_posed) return false;
  PosedFrom& f = _posedFrom;
  if (f.allBelow && f.tree == player().treeVersion() && f.headAt == &head && f.leftHandAt == leftHand &&
      f.rightHandAt == rightHand && f.rootAt->poseVersion() == f.rootPose && f.rootAt->changesBelow() == f.below)
    return true;
  // A null hand is skipped here; one that has come or gone since the last pose is caught by the
  // pointer comparisons below.
  if (f.tracked[0] != head.poseVersion() || (leftHand && f.tracked[1] != leftHand->poseVersion()) ||
      (rightHand && f.tracked[2] != rightHand->poseVersion()))
    return false;
  if (f.tree == player().treeVersion()) {
    // Nothing was made, moved in the tree or destroyed since: the objects then are the objects now.
    if (f.headAt != &head || f.leftHandAt != leftHand || f.rightHandAt != rightHand) return false;
    // The parts are checked too, so a body part moved by something else is put back by a new pose.
    for (std::size_t i = 0; i < 5; ++i)
      if (f.partsAt[i] && f.parts[i] != f.partsAt[i]->poseVersion()) return false;
  } else {
    // Under a newer tree the stored raw pointers may be stale, so they are not followed; the Refs
    // are resolved again instead.
    if (f.head.get() != &head || f.leftHand.get() != leftHand || f.rightHand.get() != rightHand) return false;
    const engine::Ref<Transform>* parts[5] = {&_torso, &_armL, &_armR, &_legL, &_legR};
    for (std::size_t i = 0; i < 5; ++i) {
      const Transform* part = parts[i]->get();
      if (part && f.parts[i] != part->poseVersion()) return false;
    }
  }
  // All as posed: the quick checks start from here.
  Rebase(head, leftHand, rightHand);
  return true;
}

void TarvelWorkerRig::Remember(const Transform& head, const Transform* leftHand, const Transform* rightHand) {
  PosedFrom& f = _posedFrom;
  // The cast is there only because Ref takes a non-const pointer; nothing here writes through it.
  f.head = engine::Ref<Transform>(const_cast<Transform*>(&head));
  f.leftHand = engine::Ref<Transform>(const_cast<Transform*>(leftHand));
  f.rightHand = engine::Ref<Transform>(const_cast<Transform*>(rightHand));
  f.tracked = {head.poseVersion(), leftHand ? leftHand->poseVersion() : 0, rightHand ? rightHand->poseVersion() : 0};
  const engine::Ref<Transform>* parts[5] = {&_torso, &_armL, &_armR, &_legL, &_legR};
  for (std::size_t i = 0; i < 5; ++i)
    if (const Transform* part = parts[i]->get()) f.parts[i] = part->poseVersion();
  Rebase(head, leftHand, rightHand);
  _posed = true;
}

void TarvelWorkerRig::Rebase(const Transform& head, const Transform* leftHand, const Transform* rightHand) {
  PosedFrom& f = _posedFrom;
  f.headAt = &head;
  f.leftHandAt = leftHand;
  f.rightHandAt = rightHand;
  const engine::Ref<Transform>* parts[5] = {&_torso, &_armL, &_armR, &_legL, &_legR};
  for (std::size_t i = 0; i < 5; ++i) f.partsAt[i] = parts[i]->get();
  f.tree = player().treeVersion();
  // The head's pose versions are as they were right after its pose was worked out, so the rig's
  // transform above it is worked out too: a later move above the rig grows the rig's version.
  const Transform& root = transform();
  f.rootAt = &root;
  // An absent hand does not stand in the way, but a hand outside the rig's object does. allBelow
  // is then false, AtRest fails for a remote body, and Follow runs each frame with the longer
  // checks.
  f.allBelow = head.IsChildOf(&root) && (!leftHand || leftHand->IsChildOf(&root)) &&
               (!rightHand || rightHand->IsChildOf(&root));
  for (const Transform* part : f.partsAt) f.allBelow = f.allBelow && (!part || part->IsChildOf(&root));
  f.rootPose = root.poseVersion();
  f.below = root.changesBelow();
}

void TarvelWorkerRig::Follow(XRMultiplayer::XRINetworkPlayer* player) {
  engine::GameObject* headObject = player ? player->head.get() : nullptr;
  // Without a head the body keeps its last pose and visibility.
  if (!headObject) return;
  if (!_built) Build();
  const bool remote = !player->IsOwner();
  // Nothing else switches the parts' renderers: they are set again only when the owner changes.
  if (_shownRemote != static_cast<int>(remote) || _shownTree != player->player().treeVersion()) {
    for (const auto& renderer : _renderers)
      if (engine::MeshRenderer* r = renderer.get()) r->set_enabled(remote);
    _shownRemote = static_cast<int>(remote);
    // Read after Build, so the parts just added do not count as a tree change the next time.
    _shownTree = player->player().treeVersion();
  }
  if (!remote) {
    // Forgetting the pose makes Unchanged fail if the player becomes remote again, so the body is
    // posed afresh before old versions can be relied on.
    _posed = false;
    return;
  }

  const auto hand = [](const engine::Ref<engine::GameObject>& go) {
    engine::GameObject* o = go.get();
    return o ? &o->transform() : nullptr;
  };
  const Transform& head = headObject->transform();
  const Transform* leftHand = hand(player->leftHand);
  const Transform* rightHand = hand(player->rightHand);
  // Each process poses every other worker's body: one that stands still costs nothing.
  if (Unchanged(head, leftHand, rightHand)) return;
  const Vector3 p = head.position();
  // Only the turn about the vertical axis is kept, so looking down or tilting the head does not
  // tip the body.
  const Quaternion yaw = Quaternion::Euler(0, head.rotation().eulerAngles().y, 0);
  const Vector3 right = yaw * Vector3::right();
  // With the head at y = 1.7 the chest is at 1.28 and the hip at 0.92. The legs are centred 0.4
  // below the hip with a y scale of 0.4, so they reach from 0.92 down to 0.12.
  const Vector3 chest = p + Down * 0.42f, hip = p + Down * 0.78f;

  if (Transform* torso = _torso.get()) PlaceUpright(*torso, chest + Down * 0.16f, {0.34f, 0.22f, 0.2f}, yaw);
  const Vector3 shoulderL = chest - right * 0.2f, shoulderR = chest + right * 0.2f;
  if (Transform* arm = _armL.get()) PlaceLimb(*arm, shoulderL, HandOrHang(leftHand, shoulderL), 0.07f);
  if (Transform* arm = _armR.get()) PlaceLimb(*arm, shoulderR, HandOrHang(rightHand, shoulderR), 0.07f);
  if (Transform* leg = _legL.get()) PlaceUpright(*leg, hip - right * 0.1f + Down * 0.4f, {0.12f, 0.4f, 0.12f}, yaw);
  if (Transform* leg = _legR.get()) PlaceUpright(*leg, hip + right * 0.1f + Down * 0.4f, {0.12f, 0.4f, 0.12f}, yaw);
  // Must stay last: it records the parts' pose versions, which the placements above have just
  // changed.
  Remember(head, leftHand, rightHand);
}

}  // namespace Tarvel::XR
