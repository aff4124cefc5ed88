#pragma once
// Drives one player's XR rig from this machine's window and from scripts: the head's pose,
// the right controller's aim and trigger, and walking the rig.
#include <string>

#include "platform/math/Math.h"

namespace engine {
class Player;
class GameObject;
namespace xr {
class RayPointer;
}
}  // namespace engine

namespace tarvel_player {

class RigControl {
 public:
  static RigControl& Of(engine::Player& player);

  // The head in tracking space (the rig's), turned by yaw (degrees, to the right) and pitch
  // (degrees, up); handed to the head device for the next frame.
  void SetHead(engine::Vector3 position);
  void SetLook(float yawDegrees, float pitchDegrees);
  void Turn(float yawDegrees, float pitchDegrees) { SetLook(yaw_ + yawDegrees, pitch_ + pitchDegrees); }
  float yaw() const { return yaw_; }
  float pitch() const { return pitch_; }
  engine::Vector3 head() const { return head_; }

  // Aims the right controller, held below and right of the eyes, at a world point.
  bool AimAt(engine::Vector3 world, std::string* error);
  // Aims it at what the head camera shows at a pixel of a w x h picture (x right, y up).
  bool AimThroughPixel(engine::Vector2 pixel, int width, int height);
  void SetTrigger(bool down);
  // Walks the rig along the ground: x to the right, y ahead of the head's yaw (metres).
  void Walk(engine::Vector2 metres);

  // The window's cursor aims the right controller until a script points it elsewhere.
  bool mouseAims = false;

  // The right controller's pointer (its near-far or ray interactor), or null.
  static engine::xr::RayPointer* RightPointer(engine::Player& player);

 private:
  void Apply();
  engine::Player* player_ = nullptr;
  engine::Vector3 head_{0, 1.6f, 0};
  float yaw_ = 0, pitch_ = 0;
};

// The world point a path names for pointing: the centre of its rectangle, else of its
// collider, else its position. False with the reason when no active object has that path.
bool PointTarget(engine::Player& player, const std::string& path, engine::Vector3& world, std::string* error);
// A short description of what a pointer's ray met this frame, for messages.
std::string DescribeHit(engine::Player& player, engine::xr::RayPointer* pointer);

}  // namespace tarvel_player
