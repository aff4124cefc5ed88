#pragma once
// Dresses the lobby scene: a floor with rails and a table, five role pads with face-up labels and a
// wayfinding sign. The workplace parts hide these by their object names while a workplace is shown,
// so the names are fixed. Every piece is built only when no active object of its name exists.
#include <string>

#include "platform/core/Component.h"
#include "platform/math/Math.h"

namespace Tarvel::XR {

class TarvelWorkplaceFloor : public engine::Behaviour {
 public:
  static constexpr const char* ObjectName = "TarvelWorkplaceFloor";

  // Start-up hook after the first scene: creates the floor when that scene is the lobby.
  static void Boot();

  void BuildFloor();
  void BuildPads();
  void BuildWayfindingSign();
  static void ApplyColor(engine::GameObject* object, engine::Color color);

 protected:
  void Start() override;

 private:
  void SpawnPad(const std::string& name, engine::Vector3 position, engine::Color color, const std::string& label);
};

}  // namespace Tarvel::XR
