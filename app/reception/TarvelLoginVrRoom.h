#pragma once
// The reception the user lands in after the Earth intro: its scenery and lights, where the user
// is placed, and a snapshot of the finished room in the data folder. Every build step looks for
// the pieces it makes under the given parent first, so building twice makes nothing twice.
#include <memory>
#include <string>

#include "platform/core/Component.h"
#include "platform/core/GameObject.h"
#include "platform/core/Routine.h"
#include "platform/math/Math.h"
#include "platform/render/Material.h"

namespace engine {
class Camera;
}

namespace Tarvel::Auth {

class TarvelLoginVrRoom : public engine::Behaviour {
 public:
  using MaterialPtr = std::shared_ptr<engine::Material>;

  static constexpr const char* RoomRootName = "TQ_LoginVrRoom";
  static constexpr const char* ShotFileName = "tq_reception_shot.png";
  static constexpr int ShotWidth = 1280;
  static constexpr int ShotHeight = 720;

  // Which pictures were found; a missing one leaves its surface in a flat colour.
  struct ReceptionPictures {
    bool wall = false, floor = false, carpet = false, desk = false, ceiling = false, feature = false;
  };

  // The six pictures, their materials, the room pieces and the two plants under `parent`.
  static ReceptionPictures BuildReceptionRoom(engine::Transform* parent);

  // A cube or cylinder under `parent` at a world position; an existing child of that name is
  // reused (placed, scaled and given the material again).
  static engine::GameObject* MakeBoxMat(engine::Transform* parent, const std::string& name, engine::Vector3 position,
                                        engine::Vector3 scale, const MaterialPtr& material);
  static engine::GameObject* MakeCylinderMat(engine::Transform* parent, const std::string& name,
                                             engine::Vector3 position, engine::Vector3 scale,
                                             const MaterialPtr& material);
  // With a flat material of its own.
  static engine::GameObject* MakeCylinder(engine::Transform* parent, const std::string& name, engine::Vector3 position,
                                          engine::Vector3 scale, engine::Color colour);
  // Pot, foliage and top: three cylinders named after the plant.
  static void MakePlantMat(engine::Transform* parent, const std::string& name, engine::Vector3 basePos,
                           const MaterialPtr& potMat, const MaterialPtr& leafMat);

  // The logo poster on the feature wall; none without a logo picture.
  void BuildReceptionSignage(engine::Transform* parent);
  // Three point lights and three recess discs.
  void BuildReceptionLights(engine::Transform* parent);

  // Indoor look, then every light of the loaded scenes brought into the room's range.
  static void BoostLighting();
  // The head camera at the doorway, eye height kept when plausible, looking along +Z.
  static void PlacePlayerInReception();

  // Real-time holds: every frame until `seconds` have passed.
  engine::Routine HoldPlayerInDoorway(float seconds);
  engine::Routine HoldBrightClear(float seconds);
  // Waits for the room to settle, renders it once from the head and writes the PNG.
  engine::Routine CaptureReceptionShot();

  // The XR origin (an object whose name begins with "XR Origin") and the camera under it.
  static engine::GameObject* FindXrOrigin();
  static engine::Camera* FindOriginCamera(const engine::GameObject& origin);

  // The eye height the user is placed at for a tracked camera height.
  static float SpawnEyeHeight(float cameraHeight);
};

}  // namespace Tarvel::Auth
