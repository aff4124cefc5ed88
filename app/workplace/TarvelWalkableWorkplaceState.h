#pragma once
// The walkable workplace's static state, shared by its two source files; one per player.
#include <memory>
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/render/Texture.h"

namespace Tarvel::XR::detail {

struct WalkableState {
  engine::Ref<engine::Transform> root;            // none when no workplace is shown
  std::vector<engine::Vector3> stations;          // in the root's local space, in station order
  std::shared_ptr<engine::Texture2D> asphalt, rock, dirt, concrete;
  bool roadTexTried = false;
  bool sunlit = false;  // materials made now take the sunlit look
};

inline WalkableState& Walkable() { return engine::Player::Current().Statics<WalkableState>(); }

}  // namespace Tarvel::XR::detail
