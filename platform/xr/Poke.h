#pragma once
// Poking with a fingertip: a poke filter on a pressable object watches the controllers' tips
// (each hand's controller position) and publishes how far one of them pushes into the object.
// The object is pressed along its forward (+z): the front face of its box colliders is the
// rest, and a tip approaching from within `hoverDistance` in front of it up to `pokeDepth` past
// it raises the strength from 0 to 1.
#include <cstdint>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/ObservableValue.h"
#include "platform/math/Math.h"

namespace engine {
class BoxCollider;
}

namespace engine::xr {

struct PokeStateData {
  // The collider's object the tip pokes (null: nothing pokes).
  Ref<Transform> target;
  // The tip's point moved onto the poke axis through the target's centre (world space).
  Vector3 axisAlignedPokeInteractionPoint;
  float interactionStrength = 0;
  bool operator==(const PokeStateData& o) const {
    return target.get() == o.target.get() && axisAlignedPokeInteractionPoint == o.axisAlignedPokeInteractionPoint &&
           interactionStrength == o.interactionStrength;
  }
};

// What publishes a poke state; the subscriber hears of every change.
class IPokeStateDataProvider {
 public:
  virtual ~IPokeStateDataProvider() = default;
  virtual const ObservableValue<PokeStateData>& pokeStateData() const = 0;
};

class XRPokeFilter : public Behaviour, public IPokeStateDataProvider {
 public:
  float hoverDistance = 0.05f;
  float pokeDepth = 0.02f;
  const ObservableValue<PokeStateData>& pokeStateData() const override { return state_; }

 protected:
  void Start() override;
  void Update() override;

 private:
  ObservableValue<PokeStateData> state_;
  // The box colliders on and below the object, as of one version of the object tree.
  std::vector<Ref<BoxCollider>> boxes_;
  std::uint64_t boxesTree_ = ~std::uint64_t{0};
};

}  // namespace engine::xr
