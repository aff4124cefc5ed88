/*
 * Turns a scene configuration into marker objects standing in the workplace. Apply removes the
 * previous set, then either hands the pins to PlaceOnStations or works out a position, colour,
 * label and gaze target for each viewpoint and pin itself. Both paths end in SpawnMarker, which
 * builds the marker's small object tree and records its root in `_spawned`, the list Clear works
 * from. Positions are settled once, at spawn time, in world coordinates.
 */
#include "app/workplace/TarvelPinMarkers.h"

#include <cmath>
#include <cstdlib>

#include "app/workplace/BillboardFacing.h"
#include "app/workplace/TarvelHead.h"
#include "app/workplace/TqPlateGaze.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/graphics/Primitive.h"
#include "platform/render/Shader.h"
#include "platform/text/Format.h"
#include "platform/text/Strings.h"
#include "platform/text/Utf8.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

namespace Tarvel::Media {

using engine::GameObject;
using engine::Vector3;

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kDegToRad = kTwoPi / 360.0f;

// Angle 0 lies on +z and a quarter turn on +x, the same convention AroundHeadset uses for yaw.
Vector3 OnRing(float radius, float height, float angle) { return {radius * std::sin(angle), height, radius * std::cos(angle)}; }

// The colour and skip tests look for lower-case words, so a kind such as "Hazard" must be lowered
// before it can match.
std::string KindOf(const std::string& kind) { return engine::ToLower(kind); }

// Every call makes a new material, so recolouring one part leaves the others as they are.
void Paint(GameObject& part, engine::Color color) {
  if (auto* renderer = part.GetComponent<engine::MeshRenderer>())
    renderer->set_sharedMaterial(TarvelPinMarkers::MakeColorMat(color));
}

}  // namespace

// The arguments are all built before the call, so a formatted fallback put last costs its
// formatting even when an earlier entry wins.
std::string TarvelPinMarkers::FirstNonEmpty(std::initializer_list<std::optional<std::string>> entries) {
  for (const auto& entry : entries)
    if (entry && !entry->empty()) return *entry;
  return {};
}

// Counts code points rather than bytes, so a multi-byte character is never cut in half. A label of
// 48 stays whole; one of 49 becomes 46 with the ellipsis.
std::string TarvelPinMarkers::ShortLabel(const std::string& label) {
  if (engine::CodePointCount(label) <= 48) return label;
  return engine::FirstCodePoints(label, 45) + "\xE2\x80\xA6";
}

// The first shader found wins. They name their colour differently, so the material itself is asked
// which property it has.
std::shared_ptr<engine::Material> TarvelPinMarkers::MakeColorMat(engine::Color color) {
  std::shared_ptr<const engine::Shader> shader = engine::Shader::Find("Universal Render Pipeline/Unlit");
  if (!shader) shader = engine::Shader::Find("Unlit/Color");
  if (!shader) shader = engine::Shader::Find("Sprites/Default");
  auto material = std::make_shared<engine::Material>(shader);
  material->SetColor(material->HasProperty("_BaseColor") ? "_BaseColor" : "_Color", color);
  return material;
}

// Only the head's position is used, not where it faces: yaw 0 is world +z. At pitch -6 and radius
// 3.2 the point lies about 0.33 below the head.
Vector3 TarvelPinMarkers::AroundHeadset(float yawDeg, float pitchDeg, float radius) {
  engine::Camera* head = XR::TarvelHead::Camera();
  Vector3 centre = head ? head->transform().position() : Vector3{0, 1.6f, 0};
  const float yaw = yawDeg * kDegToRad, pitch = pitchDeg * kDegToRad;
  return centre + Vector3{std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)} * radius;
}

void TarvelPinMarkers::Clear() {
  for (auto& marker : _spawned)
    if (GameObject* go = marker.get()) engine::Object::Destroy(go);
  _spawned.clear();
}

void TarvelPinMarkers::Apply(const Net::TqSceneConfig* config, bool onSphere, Teleport onTeleport,
                             std::span<const Vector3> walkStations) {
  // Comes before the null check, so an absent configuration still removes the old markers.
  Clear();
  if (!config) return;
  // With stations, `onSphere` and `onTeleport` have no effect.
  if (!walkStations.empty()) {
    PlaceOnStations(*config, walkStations);
    return;
  }

  const auto& viewpoints = config->viewpoints;
  const std::size_t views = viewpoints.size();
  for (std::size_t i = 0; i < views; ++i) {
    const Net::TqViewpoint& vp = viewpoints[i];
    // Dividing by the count, not by the last index, keeps the last marker off the first: four
    // viewpoints give 0, 90, 180 and 270 degrees.
    const float f = static_cast<float>(i) / static_cast<float>(views < 2 ? 1 : views);
    const Vector3 position = onSphere ? AroundHeadset(360.0f * f, -6.0f, 3.2f) : OnRing(ringRadius, pinHeight, kTwoPi * f);
    const std::string name = vp.title ? *vp.title : vp.id ? *vp.id : engine::fmt::Format("Place {0}", i + 1);
    const std::string id = vp.id ? *vp.id : engine::fmt::Format("vp{0}", i);
    // The viewpoint's real id or nothing. The made-up "vp0" style id only names the object and is
    // not passed on as a place to move to.
    const std::string gaze = onSphere ? vp.id.value_or("") : std::string();
    SpawnMarker(id, "MOVE \xC2\xB7 " + name, position, kGreen, gaze, onTeleport);
  }

  const auto& pins = config->pins;
  const std::size_t count = pins.size();
  for (std::size_t i = 0; i < count; ++i) {
    const Net::TqPin& pin = pins[i];
    Vector3 position;
    // An explicit position wins over the angles. Fewer than three coordinates count as none, and
    // further ones are ignored.
    if (pin.position.size() >= 3) {
      position = {pin.position[0], pin.position[1], pin.position[2]};
    } else if (std::abs(pin.yaw) <= 0.01f && std::abs(pin.pitch) <= 0.01f) {
      // Angles within 0.01 degrees of zero count as unset, so the pin takes a ring slot numbered
      // on from the viewpoints. With one viewpoint and three pins, the pins stand at 90, 180 and
      // 270 degrees.
      const std::size_t slots = count + views < 2 ? 1 : count + views;
      position = OnRing(ringRadius, pinHeight, kTwoPi * static_cast<float>(views + i) / static_cast<float>(slots));
    } else if (onSphere) {
      position = AroundHeadset(pin.yaw, pin.pitch, 3.2f);
    } else {
      // Centred on the world origin, with the rise cut to 0.35 so steep pins stay near the ring's
      // height: pitch 30 at the default sizes gives 1.4 + 3.2 * 0.5 * 0.35 = 1.96.
      const float yaw = pin.yaw * kDegToRad, pitch = pin.pitch * kDegToRad, r = ringRadius;
      position = {r * std::sin(yaw) * std::cos(pitch), pinHeight + r * std::sin(pitch) * 0.35f,
                  r * std::cos(yaw) * std::cos(pitch)};
    }
    const std::string label =
        ShortLabel(FirstNonEmpty({pin.label, pin.prompt, pin.id, engine::fmt::Format("Pin {0}", i + 1)}));
    const std::string kind = KindOf(pin.kind);
    // Movement is tested first, so a hazard pin that also has a teleport target is green.
    const engine::Color color = engine::Contains(kind, "move") || !pin.teleport_to.empty() ? kGreen
                                : engine::Contains(kind, "hazard")                           ? kRed
                                                                                             : kAmber;
    const std::string gaze = onSphere ? pin.teleport_to : std::string();
    const std::string id = pin.id ? *pin.id : engine::fmt::Format("pin{0}", i);
    SpawnMarker(id, label, position, color, gaze, onTeleport);
  }
}

void TarvelPinMarkers::PlaceOnStations(const Net::TqSceneConfig& config, std::span<const Vector3> stations) {
  if (stations.empty()) return;
  const std::size_t stationCount = stations.size();
  std::size_t placed = 0;
  for (std::size_t index = 0; index < config.pins.size(); ++index) {
    const Net::TqPin& pin = config.pins[index];
    const std::string kind = KindOf(pin.kind);
    // A skipped pin takes no station, because `placed` advances only once a marker has been
    // spawned.
    if (engine::Contains(kind, "teleport") || engine::Contains(kind, "move")) continue;
    Vector3 position = stations[placed % stationCount];
    // Each further round over the stations shifts along x so that markers do not coincide. With
    // three stations, the fourth pin returns to the first station, moved by 0.55.
    position.x += 0.55f * static_cast<float>(placed / stationCount);
    // The label numbers the markers actually placed, while the fallback id keeps the pin's index
    // in the configuration. If pin 0 is skipped, the next one is labelled "Pin 1" and has the id
    // "pin1".
    const std::string label =
        ShortLabel(FirstNonEmpty({pin.label, pin.prompt, pin.id, engine::fmt::Format("Pin {0}", placed + 1)}));
    const engine::Color color = engine::Contains(kind, "hazard") ? kRed : engine::Contains(kind, "ppe") ? kBlue : kAmber;
    const std::string id = pin.id ? *pin.id : engine::fmt::Format("pin{0}", index);
    SpawnMarker(id, label, position, color, std::string(), nullptr);
    ++placed;
  }
}

GameObject* TarvelPinMarkers::SpawnMarker(const std::string& id, const std::string& label, Vector3 position,
                                          engine::Color color, const std::string& gazeViewpoint,
                                          const Teleport& onTeleport) {
  GameObject* marker = GameObject::Create("TQ_Pin_" + id);
  marker->transform().SetParent(&transform(), false);
  // Set after parenting and as a world position, so where this component's object stands does not
  // shift the marker.
  marker->transform().set_position(position);
  // Recorded before the parts are built, so Clear can still remove a marker whose construction
  // failed half-way.
  _spawned.emplace_back(marker);

  // Gaze movement needs both a target and a callback. PlaceOnStations passes neither, so its
  // markers are only for looking at.
  if (onTeleport && !gazeViewpoint.empty()) {
    auto* gaze = marker->AddComponent<TqPlateGaze>();
    gaze->ViewpointId = gazeViewpoint;
    gaze->OnArrive = onTeleport;
  }

  GameObject* pole = engine::CreatePrimitive(engine::PrimitiveType::Cylinder);
  pole->set_name("Pole");
  pole->transform().SetParent(&marker->transform(), false);
  pole->transform().set_localPosition({0, 0.5f, 0});
  pole->transform().set_localScale({0.06f, 0.5f, 0.06f});
  Paint(*pole, color);

  GameObject* head = engine::CreatePrimitive(engine::PrimitiveType::Sphere);
  head->set_name("Head");
  head->transform().SetParent(&marker->transform(), false);
  head->transform().set_localPosition({0, 1.05f, 0});
  head->transform().set_localScale({0.22f, 0.22f, 0.22f});
  Paint(*head, color);

  GameObject* canvasGo = GameObject::Create("Label");
  canvasGo->transform().SetParent(&marker->transform(), false);
  canvasGo->transform().set_localPosition({0, 1.35f, 0});
  // Scales the 400 by 80 canvas down to 1.6 by 0.32 units in the marker's space. A change to this
  // scale resizes the text as well.
  canvasGo->transform().set_localScale({0.004f, 0.004f, 0.004f});
  canvasGo->AddComponent<engine::ui::Canvas>()->renderMode = engine::ui::RenderMode::WorldSpace;
  canvasGo->GetOrAddComponent<engine::ui::RectTransform>()->sizeDelta = {400, 80};
  canvasGo->AddComponent<BillboardFacing>();

  GameObject* textGo = GameObject::Create("Text");
  textGo->transform().SetParent(&canvasGo->transform(), false);
  textGo->GetOrAddComponent<engine::ui::RectTransform>()->sizeDelta = {400, 80};
  auto* text = textGo->AddComponent<engine::ui::Text>();
  text->font = "LegacyRuntime.ttf";
  text->fontSize = 36;
  text->alignment = engine::ui::TextAnchor::MiddleCenter;
  text->color = engine::Color::white();
  text->text = label;
  return marker;
}

}  // namespace Tarvel::Media
