/*
 * Keeps a tree of poses whose world values are worked out only when a query asks for them. The
 * header's local setters end in LocalChanged, which marks the subtree stale and then counts the
 * change in the ancestors; world queries go through UpdateWorld, which refreshes ancestors before
 * the transform itself. World setters convert the value through the parent and hand it to the
 * local setters. Tree edits report to the player and count as changes of the old and new
 * ancestors.
 */
#include "platform/core/Transform.h"

#include <algorithm>

#include "platform/core/GameObject.h"
#include "platform/core/Player.h"

namespace engine {

Transform* Transform::parent() const { return parent_; }
std::size_t Transform::childCount() const { return children_.size(); }
Transform* Transform::GetChild(std::size_t index) const { return index < children_.size() ? children_[index] : nullptr; }

Transform& Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return *t;
}

// The walk starts at this transform, so it counts as a child of itself; a null `other` gives
// false.
bool Transform::IsChildOf(const Transform* other) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == other) return true;
  return false;
}

// Searches with backtracking: if two children are named "a" and only the second has a "b", "a/b"
// is still found. Objects that are no longer alive are passed over, along with everything below
// them.
Transform* Transform::Find(const std::string& childName) const {
  auto slash = childName.find('/');
  std::string head = childName.substr(0, slash);
  for (Transform* c : children_) {
    if (!c->gameObject().alive() || c->gameObject().name() != head) continue;
    if (slash == std::string::npos) return c;
    if (Transform* deeper = c->Find(childName.substr(slash + 1))) return deeper;
  }
  return nullptr;
}

std::size_t Transform::GetSiblingIndex() const {
  if (parent_) {
    auto it = std::find(parent_->children_.begin(), parent_->children_.end(), this);
    return static_cast<std::size_t>(it - parent_->children_.begin());
  }
  return 0;
}

void Transform::SetSiblingIndex(std::size_t index) {
  if (!parent_) return;
  player().TreeChanged();
  parent_->ChangedBelow();
  auto& v = parent_->children_;
  v.erase(std::find(v.begin(), v.end(), this));
  // The index is clamped after the erase, so it counts places among the remaining siblings: moving
  // A to 2 in [A, B, C] leaves [B, C], then gives [B, C, A], and so does 9.
  v.insert(v.begin() + static_cast<std::ptrdiff_t>(std::min(index, v.size())), this);
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
  if (newParent == parent_) return;
  // A cycle would keep the walks up parent_, such as root() and path(), from ending.
  if (newParent && newParent->IsChildOf(this)) {
    player().log().Error("SetParent: '" + name() + "' cannot become a child of its own descendant");
    return;
  }
  if (player().RefuseTreeEdit(gameObject(), newParent)) return;
  // The world pose must be read before the move, while queries still go through the old parent.
  Vector3 wp = position();
  Quaternion wr = rotation();
  Vector3 ws = lossyScale();
  Transform* old = parent_;
  // Both chains count it before the move, so this one's own count never runs ahead of its new
  // ancestors' (the walk up stops at the first that holds the round).
  if (old) old->ChangedBelow();
  if (newParent) newParent->ChangedBelow();
  // Nothing here writes parent_ itself; the world setters below read it, so they rely on this call
  // having put the new parent in place.
  player().ReparentBookkeeping(gameObject(), old, newParent);
  if (worldPositionStays) {
    set_position(wp);
    set_rotation(wr);
    Vector3 ps = newParent ? newParent->lossyScale() : Vector3::one();
    // World scale is a product per axis, so the local one is a quotient: 6 under a parent scale of
    // 2 gives 3. Near zero the division is skipped and 6 stays 6.
    auto safe = [](float a, float b) { return std::fabs(b) > 1e-8f ? a / b : a; };
    set_localScale({safe(ws.x, ps.x), safe(ws.y, ps.y), safe(ws.z, ps.z)});
  }
}

// The version, wake and log steps come before the stale check because they apply to every move.
// Two moves with no query between them raise this version by two, but those of its children by
// one.
void Transform::Moved() {
  ++poseVersion_;
  if (wakeOnMove_) {
    // Cleared before the calls, so a request made again during them is kept.
    wakeOnMove_ = false;
    for (const auto& c : gameObject().components_) c->WakeSteps();
  }
  // Watch resets loggedRound_ to 0 and a log starts at round 1, so the first move under a new log
  // is noted.
  if (moveLog_ && loggedRound_ != moveLog_->round) {
    loggedRound_ = moveLog_->round;
    moveLog_->moved.push_back(id());
  }
  if (worldStale_) return;  // its subtree is stale already
  worldStale_ = true;
  for (Transform* c : children_) c->Moved();
}

void Transform::LocalChanged() {
  Moved();
  if (parent_) parent_->ChangedBelow();
}

void Transform::ChangedBelow() {
  const std::uint64_t round = player().transformChangeRound_;
  for (Transform* t = this; t && t->changesBelow_ != round; t = t->parent_) t->changesBelow_ = round;
}

// The round advances only if this transform already holds it. Holding 7 in round 7 returns 7 and
// starts round 8, so the next change below writes 8; holding 5 in round 7 needs no advance, as the
// next change writes 7 anyway.
std::uint64_t Transform::changesBelow() const {
  // A change from now on must write a round later than the one handed out.
  if (changesBelow_ == player().transformChangeRound_) ++player().transformChangeRound_;
  return changesBelow_;
}

void Transform::UpdateWorld() const {
  if (!worldStale_) return;
  const Matrix4x4 local = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
  if (parent_) {
    // The parent's cached fields are read directly below, so they must be fresh first. This also
    // keeps the rule that a fresh transform has no stale ancestor.
    parent_->UpdateWorld();
    world_ = parent_->world_ * local;
    worldPosition_ = parent_->world_.MultiplyPoint(localPosition_);
    // Normalizing keeps rounding errors from building up down a deep chain.
    worldRotation_ = (parent_->worldRotation_ * localRotation_).normalized();
    worldScale_ = Vector3::Scale(parent_->worldScale_, localScale_);
  } else {
    world_ = local;
    worldPosition_ = localPosition_;
    worldRotation_ = localRotation_;
    worldScale_ = localScale_;
  }
  worldStale_ = false;
  // The inverse waits until worldToLocalMatrix is called, so queries for position alone don't pay
  // for it.
  inverseStale_ = true;
}

Matrix4x4 Transform::localToWorldMatrix() const {
  UpdateWorld();
  return world_;
}

Matrix4x4 Transform::worldToLocalMatrix() const {
  UpdateWorld();
  if (inverseStale_) {
    worldInverse_ = world_.inverse();
    inverseStale_ = false;
  }
  return worldInverse_;
}

Vector3 Transform::position() const {
  UpdateWorld();
  return worldPosition_;
}

Quaternion Transform::rotation() const {
  UpdateWorld();
  return worldRotation_;
}

Vector3 Transform::lossyScale() const {
  UpdateWorld();
  return worldScale_;
}

void Transform::set_position(Vector3 world) {
  set_localPosition(parent_ ? parent_->worldToLocalMatrix().MultiplyPoint(world) : world);
}

void Transform::set_rotation(Quaternion world) {
  // World rotation is parent times local, so the parent's inverse goes on the left: under a parent
  // turned 90 degrees about y, a world turn of 120 about y is stored as 30.
  set_localRotation(parent_ ? (parent_->rotation().inverse() * world).normalized() : world);
}

void Transform::LookAt(Vector3 worldTarget, Vector3 worldUp) {
  Vector3 dir = worldTarget - position();
  // A target within a millionth of a unit gives no usable direction, so the rotation stays.
  if (dir.sqrMagnitude() < 1e-12f) return;
  set_rotation(Quaternion::LookRotation(dir, worldUp));
}

void Transform::Rotate(Vector3 eulerDegrees) {
  // Multiplying on the right turns about the transform's own axes, not the parent's.
  set_localRotation((localRotation_ * Quaternion::Euler(eulerDegrees)).normalized());
}

std::string Transform::path() const {
  std::string p = name();
  for (const Transform* t = parent_; t; t = t->parent_) p = t->name() + "/" + p;
  return p;
}

}  // namespace engine
