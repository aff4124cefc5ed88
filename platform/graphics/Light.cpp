/*
 * Copies a light's settings, with its transform's world position and forward direction, into the
 * item the renderer reads.
 */
#include "platform/graphics/Light.h"

#include "platform/core/Transform.h"

namespace engine {

LightItem Light::ToItem() const {
  LightItem item;
  item.type = type;
  item.position = transform().position();
  item.direction = transform().forward();
  item.color = color;
  item.intensity = intensity;
  item.range = range;
  item.spotAngle = spotAngle;
  return item;
}

}  // namespace engine
