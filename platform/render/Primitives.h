#pragma once
// The engine's primitive shapes, centred on their origin.
#include "platform/render/Mesh.h"

namespace engine {

enum class PrimitiveType { Sphere, Capsule, Cylinder, Cube, Plane, Quad };

// Sphere: 1 m across. Capsule: 2 m tall, radius 0.5 m. Cylinder: 2 m tall, radius 0.5 m.
// Cube: 1 m edges. Plane: 10 m x 10 m facing +y. Quad: 1 m x 1 m facing -z.
Mesh CreatePrimitiveMesh(PrimitiveType type);

}  // namespace engine
