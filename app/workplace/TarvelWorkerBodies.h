#pragma once
// Simple bodies for the other participants of a shared workplace: a hi-vis torso, two arms that
// reach for the tracked hands and two legs, posed every frame from each networked player's head and
// hands. The worker's own player gets no visible body.
//
// TarvelWorkerBodies is one per process, on "TarvelWorkerBodies" kept across scene loads; each
// networked player's object carries a TarvelWorkerRig, which owns the five parts under that object.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/core/Component.h"
#include "platform/math/Math.h"

namespace engine {
class MeshRenderer;
}
namespace XRMultiplayer {
class XRINetworkPlayer;
}
namespace engine::net {
class NetworkObject;
}

namespace Tarvel::XR {

class TarvelWorkerRig;

class TarvelWorkerBodies : public engine::Behaviour {
 public:
  // Start-up hook (after the first scene has loaded, any scene).
  static void Boot();

 protected:
  void LateUpdate() override;

 private:
  // Each networked player and its rig, as of one version of the object tree, with what the
  // rig's last follow stood on: while the tree keeps that version, the raw pointers are good, and
  // a rig whose owner, head, hands and pose are as then would change nothing when followed again.
  struct Rig {
    engine::Ref<XRMultiplayer::XRINetworkPlayer> ref;
    engine::Ref<TarvelWorkerRig> rig;
    XRMultiplayer::XRINetworkPlayer* networked = nullptr;
    TarvelWorkerRig* body = nullptr;
    bool atRest = false;
    bool remote = false;
    engine::Ref<engine::GameObject> head, leftHand, rightHand;
    const engine::Transform* root = nullptr;
    std::uint64_t rootPose = 0, below = 0;
  };
  std::vector<Rig> _rigs;
  std::uint64_t _rigsTree = ~std::uint64_t{0};
};

class TarvelWorkerRig : public engine::Behaviour {
 public:
  // Builds on first use and poses the body for one networked player.
  void Follow(XRMultiplayer::XRINetworkPlayer* player);
  // After Follow: whether following again changes nothing while the tree keeps its version, the
  // player keeps its owner, head and hands, and the rig transform keeps its pose version and its
  // count of changes below (a remote body posed from parts all below it, or the owner's own).
  bool AtRest() const { return _built && (_shownRemote == 0 || (_posed && _posedFrom.allBelow)); }

  bool built() const { return _built; }
  engine::Transform* torso() const { return _torso.get(); }
  engine::Transform* armL() const { return _armL.get(); }
  engine::Transform* armR() const { return _armR.get(); }
  engine::Transform* legL() const { return _legL.get(); }
  engine::Transform* legR() const { return _legR.get(); }

  // Where an arm reaches: the hand when it is tracked and within reach, else hanging 0.55 m below
  // the shoulder.
  static engine::Vector3 HandOrHang(const engine::Transform* hand, engine::Vector3 shoulder);

 private:
  void Build();
  engine::Transform* Bone(const char* name, engine::Color color, engine::MeshRenderer*& renderer);
  static void PlaceUpright(engine::Transform& bone, engine::Vector3 center, engine::Vector3 scale, engine::Quaternion yaw);
  static void PlaceLimb(engine::Transform& bone, engine::Vector3 from, engine::Vector3 to, float thickness);

  // What the last pose was worked out from, and the parts' pose versions right after it: while
  // all hold, the body stands as that pose left it and posing it again would change nothing.
  struct PosedFrom {
    engine::Ref<engine::Transform> head, leftHand, rightHand;
    std::array<std::uint64_t, 3> tracked{};  // pose versions of head and hands
    std::array<std::uint64_t, 5> parts{};
    // The same objects as raw pointers, good while the object tree keeps version `tree` (taken
    // again whenever a check finds all as posed under a newer tree).
    const engine::Transform* headAt = nullptr;
    const engine::Transform* leftHandAt = nullptr;
    const engine::Transform* rightHandAt = nullptr;
    std::array<const engine::Transform*, 5> partsAt{};
    std::uint64_t tree = 0;
    // When head, hands and parts all hang below the rig's own transform, that transform's pose
    // version and count of changes below stand for all eight: neither grew, none of them moved.
    bool allBelow = false;
    const engine::Transform* rootAt = nullptr;
    std::uint64_t rootPose = 0, below = 0;
  };
  bool Unchanged(const engine::Transform& head, const engine::Transform* leftHand, const engine::Transform* rightHand);
  void Remember(const engine::Transform& head, const engine::Transform* leftHand, const engine::Transform* rightHand);
  // Takes what the pose stands on as it is now for the quick checks: the raw pointers, the tree
  // and the rig transform's counts.
  void Rebase(const engine::Transform& head, const engine::Transform* leftHand, const engine::Transform* rightHand);

  engine::Ref<engine::Transform> _torso, _armL, _armR, _legL, _legR;
  std::array<engine::Ref<engine::MeshRenderer>, 5> _renderers;
  bool _built = false;
  bool _posed = false;
  PosedFrom _posedFrom;
  // Whether the renderers were last switched on (1) or off (0), -1 before; and the tree then.
  int _shownRemote = -1;
  std::uint64_t _shownTree = 0;
};

}  // namespace Tarvel::XR
