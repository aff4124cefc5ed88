#pragma once
// Ready-made shapes as game objects.
#include "platform/core/GameObject.h"
#include "platform/render/Primitives.h"

namespace engine {

// A new object in the current player's active scene, named after the shape ("Cube",
// "Sphere", …), with the shape's shared mesh, a renderer with the default material and
// the matching collider (a capsule for the cylinder, the mesh for the plane and quad).
GameObject* CreatePrimitive(PrimitiveType type);

}  // namespace engine
