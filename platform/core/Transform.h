#pragma once
// Position, rotation and scale of a game object, local to its parent.
#include <vector>

#define TARVEL_DEFINING_TRANSFORM
#include "platform/core/Component.h"
#undef TARVEL_DEFINING_TRANSFORM
#include "platform/math/Math.h"

namespace engine {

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
  void set_localPosition(Vector3 v) { localPosition_ = v; }
  void set_localRotation(Quaternion q) { localRotation_ = q; }
  void set_localScale(Vector3 v) { localScale_ = v; }
  void set_localEulerAngles(Vector3 e) { localRotation_ = Quaternion::Euler(e); }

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
  Matrix4x4 worldToLocalMatrix() const { return localToWorldMatrix().inverse(); }
  Vector3 TransformPoint(Vector3 p) const { return localToWorldMatrix().MultiplyPoint(p); }
  Vector3 InverseTransformPoint(Vector3 p) const { return worldToLocalMatrix().MultiplyPoint(p); }
  Vector3 TransformDirection(Vector3 d) const { return rotation() * d; }
  Vector3 InverseTransformDirection(Vector3 d) const { return rotation().inverse() * d; }

  // Path from the root, "Root/Child".
  std::string path() const;

 private:
  friend class GameObject;
  friend class Player;
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  Vector3 localPosition_;
  Quaternion localRotation_;
  Vector3 localScale_ = Vector3::one();
};

}  // namespace engine

#include "platform/core/GameObject.h"
