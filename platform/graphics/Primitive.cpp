/*
 * Builds a game object for a basic shape from the current Graphics' mesh and default material,
 * then adds the collider chosen for that shape.
 */
#include "platform/graphics/Primitive.h"

#include "platform/graphics/Collider.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/MeshFilter.h"
#include "platform/graphics/MeshRenderer.h"

namespace engine {

namespace {

const char* NameOf(PrimitiveType type) {
  switch (type) {
    case PrimitiveType::Sphere: return "Sphere";
    case PrimitiveType::Capsule: return "Capsule";
    case PrimitiveType::Cylinder: return "Cylinder";
    case PrimitiveType::Cube: return "Cube";
    case PrimitiveType::Plane: return "Plane";
    case PrimitiveType::Quad: return "Quad";
  }
  // Reached only by a value outside the cases above, such as a cast integer.
  return "Primitive";
}

}  // namespace

GameObject* CreatePrimitive(PrimitiveType type) {
  Graphics& graphics = Graphics::Current();
  std::shared_ptr<Mesh> mesh = graphics.PrimitiveMesh(type);
  GameObject* go = GameObject::Create(NameOf(type));
  // Set as shared, so the filter does not count it as its own and mesh() copies it before an edit.
  go->AddComponent<MeshFilter>()->set_sharedMesh(mesh);
  go->AddComponent<MeshRenderer>()->set_sharedMaterial(graphics.DefaultMaterial());
  switch (type) {
    case PrimitiveType::Sphere: go->AddComponent<SphereCollider>(); break;
    case PrimitiveType::Capsule:
    case PrimitiveType::Cylinder: go->AddComponent<CapsuleCollider>(); break;
    case PrimitiveType::Cube: go->AddComponent<BoxCollider>(); break;
    case PrimitiveType::Plane:
    // The collider gets the same mesh that the filter shows.
    case PrimitiveType::Quad: go->AddComponent<MeshCollider>()->sharedMesh = mesh; break;
  }
  return go;
}

}  // namespace engine
