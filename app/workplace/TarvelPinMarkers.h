#pragma once
// The scene configuration's viewpoints and pins as markers in the workplace: a coloured pole with a
// ball on top and a label that turns to the worker. They stand on a ring around the world origin,
// on a sphere around the head (a recorded plate workplace, where looking at one moves the worker to
// another viewpoint), or at the task stations of a walkable workplace. The markers are children of
// this component's object and belong to it: `Apply` and `Clear` remove those it made.
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/session/TqWireRecords.h"
#include "platform/core/Component.h"
#include "platform/core/Object.h"
#include "platform/math/Math.h"
#include "platform/render/Material.h"

namespace Tarvel::Media {

class TarvelPinMarkers : public engine::Behaviour {
 public:
  using Teleport = std::function<void(const std::string&)>;

  static constexpr engine::Color kGreen{0.2f, 0.75f, 0.4f, 1};
  static constexpr engine::Color kRed{0.9f, 0.25f, 0.2f, 1};
  static constexpr engine::Color kBlue{0.25f, 0.55f, 0.85f, 1};
  static constexpr engine::Color kAmber{0.95f, 0.7f, 0.15f, 1};

  // Scene values.
  float ringRadius = 3.2f;
  float pinHeight = 1.4f;

  void Clear();
  // Clears, then places the configuration's markers (none for an absent one). With stations, only
  // the pins, at the stations.
  void Apply(const Net::TqSceneConfig* config, bool onSphere, Teleport onTeleport = nullptr,
             std::span<const engine::Vector3> walkStations = {});
  void PlaceOnStations(const Net::TqSceneConfig& config, std::span<const engine::Vector3> stations);
  // A point on a sphere around the head (or around (0, 1.6, 0) without one); degrees.
  static engine::Vector3 AroundHeadset(float yawDeg, float pitchDeg, float radius);
  engine::GameObject* SpawnMarker(const std::string& id, const std::string& label, engine::Vector3 position,
                                  engine::Color color, const std::string& gazeViewpoint, const Teleport& onTeleport);
  // The first entry neither absent nor empty, else the empty text.
  static std::string FirstNonEmpty(std::initializer_list<std::optional<std::string>> entries);
  // A label longer than 48 characters: its first 45 and "…".
  static std::string ShortLabel(const std::string& label);
  static std::shared_ptr<engine::Material> MakeColorMat(engine::Color color);

  const std::vector<engine::Ref<engine::GameObject>>& Spawned() const { return _spawned; }

 private:
  std::vector<engine::Ref<engine::GameObject>> _spawned;
};

}  // namespace Tarvel::Media
