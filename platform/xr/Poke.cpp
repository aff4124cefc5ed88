/*
 * Measures how far a controller's tip pushes into the boxes of a pressable object and publishes
 * the strongest push. Update starts from an empty state, tests the active controllers against the
 * enabled boxes and sets the observable once at the end, so subscribers do not hear of the
 * candidates in between.
 */
#include "platform/xr/Poke.h"

#include <algorithm>
#include <cmath>

#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collider.h"
#include "platform/xr/XRRig.h"

namespace engine::xr {

void XRPokeFilter::Start() { state_.set_Value({}); }

void XRPokeFilter::Update() {
  PokeStateData best;
  if (boxesTree_ != player().treeVersion()) {
    boxes_.clear();
    for (auto* box : gameObject().GetComponentsInChildren<BoxCollider>()) boxes_.emplace_back(box);
    boxesTree_ = player().treeVersion();
  }
  for (auto* controller : player().FindObjectsOfType<XRController>()) {
    if (!controller->isActiveAndEnabled()) continue;
    const Vector3 tip = controller->transform().position();
    for (const Ref<BoxCollider>& ref : boxes_) {
      BoxCollider* box = ref.get();
      if (!box || !box->enabled()) continue;
      const Transform& t = box->transform();
      const Vector3 local = t.InverseTransformPoint(tip) - box->center;
      const Vector3 half = box->size * 0.5f;
      if (std::fabs(local.x) > half.x || std::fabs(local.y) > half.y) continue;
      // Distances along the press axis in world units (the object's scale applied).
      const float scale = std::max(t.lossyScale().z, 1e-6f);
      const float past = (local.z + half.z) * scale;  // how far beyond the front face
      // The far limit is the box's whole thickness plus pokeDepth, so a tip pushed right through
      // still counts until it is that far behind the back face.
      if (past < -hoverDistance || past > pokeDepth + half.z * 2 * scale) continue;
      // With the defaults 0.05 and 0.02, a tip 0.05 in front gives 0, one on the front face 0.05 /
      // 0.07, about 0.71, and one 0.02 past it 1.
      const float strength = std::clamp((past + hoverDistance) / std::max(hoverDistance + pokeDepth, 1e-6f), 0.0f, 1.0f);
      // The first box in range is taken even at strength 0; on a tie the earlier one stays.
      if (best.target && strength <= best.interactionStrength) continue;
      best.target = Ref<Transform>(&box->transform());
      best.axisAlignedPokeInteractionPoint = t.TransformPoint(box->center + Vector3{0, 0, local.z});
      best.interactionStrength = strength;
    }
  }
  state_.set_Value(best);
}

}  // namespace engine::xr
