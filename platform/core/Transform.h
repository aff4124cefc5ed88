#pragma once
// Position, rotation and scale of a game object, local to its parent.
//
// The world pose is kept once worked out: a change of the local values marks the transform
// and everything below it stale (a stale transform's children are stale too, so the marking
// stops at one already marked), and the next world query works it out again from the parent.
//
// Each transform also counts the changes below it (see changesBelow()): an edit writes the
// player's current change round into its ancestors, stopping at the first that holds it already
// (those above it hold it too), so many edits of one subtree between two reads walk up once.
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#define TARVEL_DEFINING_TRANSFORM
#include "platform/core/Component.h"
#undef TARVEL_DEFINING_TRANSFORM
#include "platform/math/Math.h"

namespace engine {

// Where watched transforms note that their pose version grew, each once per round: what keeps
// copies of many poses reads this list instead of looking at all of them. Shared with the
// transforms, so a transform that outlives its watcher writes into a list nobody reads.
struct TransformMoveLog {
  std::vector<ObjectId> moved;
  std::uint64_t round = 1;
  // Swaps the transforms noted since the last call into `out`; the next round starts.
  void Take(std::vector<ObjectId>& out) {
    out.clear();
    out.swap(moved);
    ++round;
  }
};

class Transform final : public Component {
 public:
  Transform* parent() const;
  void SetParent(Transform* parent, bool worldPositionStays = true);
  std::size_t childCount() const;
  Transform* GetChild(std::size_t index) const;
  Transform* Find(const std::string& childName) const;  // direct child by name, or a "a/b" path
  Transform& root();
  void SetSiblingIndex(std::size_t index);
  std::size_t GetSiblingIndex() const;
  bool IsChildOf(const Transform* other) const;

  Vector3 localPosition() const { return localPosition_; }
  Quaternion localRotation() const { return localRotation_; }
  Vector3 localScale() const { return localScale_; }
  Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
  void set_localPosition(Vector3 v) {
    if (v == localPosition_) return;
    localPosition_ = v;
    LocalChanged();
  }
  void set_localRotation(Quaternion q) {
    if (q == localRotation_) return;
    localRotation_ = q;
    LocalChanged();
  }
  void set_localScale(Vector3 v) {
    if (v == localScale_) return;
    localScale_ = v;
    LocalChanged();
  }
  void set_localEulerAngles(Vector3 e) { set_localRotation(Quaternion::Euler(e)); }

  Vector3 position() const;
  Quaternion rotation() const;
  Vector3 lossyScale() const;
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void set_position(Vector3 world);
  void set_rotation(Quaternion world);
  void set_eulerAngles(Vector3 e) { set_rotation(Quaternion::Euler(e)); }
  void SetPositionAndRotation(Vector3 p, Quaternion q) {
    set_position(p);
    set_rotation(q);
  }

  Vector3 forward() const { return rotation() * Vector3::forward(); }
  Vector3 right() const { return rotation() * Vector3::right(); }
  Vector3 up() const { return rotation() * Vector3::up(); }
  void LookAt(Vector3 worldTarget, Vector3 worldUp = Vector3::up());
  void Rotate(Vector3 eulerDegrees);  // in local space

  Matrix4x4 localToWorldMatrix() const;
  Matrix4x4 worldToLocalMatrix() const;
  Vector3 TransformPoint(Vector3 p) const { return localToWorldMatrix().MultiplyPoint(p); }
  Vector3 InverseTransformPoint(Vector3 p) const { return worldToLocalMatrix().MultiplyPoint(p); }
  Vector3 TransformDirection(Vector3 d) const { return rotation() * d; }
  Vector3 InverseTransformDirection(Vector3 d) const { return rotation().inverse() * d; }

  // Path from the root, "Root/Child".
  std::string path() const;

  // Grows each time the world pose may have changed (this transform or an ancestor moved,
  // turned, scaled or was re-parented): what keeps a copy of the pose compares it.
  std::uint64_t poseVersion() const { return poseVersion_; }
  // The list this transform notes its moves in (one watcher at a time; null: none).
  void Watch(std::shared_ptr<TransformMoveLog> log) {
    moveLog_ = std::move(log);
    loggedRound_ = 0;
  }
  const std::shared_ptr<TransformMoveLog>& moveLog() const { return moveLog_; }

  // Changes whenever a transform below this one changes its local pose or its parent, or this
  // one or one below gains, loses or reorders children; this one's own local pose does not count.
  // What keeps something worked out from a whole subtree keeps the value it was worked out at and
  // compares it; nothing else may be read into the value.
  std::uint64_t changesBelow() const;

 private:
  friend class GameObject;
  friend class Player;
  // The local values changed or the parent did: this and the subtree below are stale.
  void Moved();
  // Its own local values changed: Moved, and the ancestors' counts of changes below.
  void LocalChanged();
  // Something below this one (or its list of children) changed: this and every ancestor count it.
  void ChangedBelow();
  void UpdateWorld() const;

  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  Vector3 localPosition_;
  Quaternion localRotation_;
  Vector3 localScale_ = Vector3::one();
  // The world pose as of the last query, each part worked out as from the parent's.
  mutable bool worldStale_ = true;
  mutable bool inverseStale_ = true;
  mutable Matrix4x4 world_;
  mutable Matrix4x4 worldInverse_;
  mutable Vector3 worldPosition_;
  mutable Quaternion worldRotation_;
  mutable Vector3 worldScale_;
  std::uint64_t poseVersion_ = 0;
  std::shared_ptr<TransformMoveLog> moveLog_;
  std::uint64_t loggedRound_ = 0;  // the log's round this transform noted itself in last
  std::uint64_t changesBelow_ = 0;  // the player's change round at the last change below
  bool wakeOnMove_ = false;  // a component of its object sleeps until this one moves
};

}  // namespace engine

#include "platform/core/GameObject.h"
