/*
 * Swaps the lobby for a walkable workplace and back again. Show and ShowWalkSurface both end the
 * running atmosphere, destroy the previous root, create a new one, record it in the per-player
 * state, turn it to the head camera's heading and hide lobby objects. AttachImported,
 * KeepFloorOnly and PreferPhotograph work on that recorded root and do nothing without one, so
 * they belong after one of those two calls. Station positions are stored relative to the root and
 * become world positions only when they are read.
 */
#include "app/workplace/TarvelWalkableWorkplace.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "app/looks/TarvelReceptionLook.h"
#include "app/workplace/TarvelHead.h"
#include "app/workplace/TarvelLobbyHidden.h"
#include "app/workplace/TarvelSiteAtmosphere.h"
#include "app/workplace/TarvelWalkableWorkplaceState.h"
#include "platform/core/Log.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Collider.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/graphics/SkinnedMeshRenderer.h"
#include "platform/text/Format.h"
#include "platform/text/Strings.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/xr/TeleportationArea.h"
#include "platform/xr/XRRig.h"

namespace Tarvel::XR {
namespace {

using detail::Walkable;
using engine::GameObject;
using engine::Transform;
using engine::Vector3;

// Ignores case only, not blanks: "Coastal" matches "coastal", but " coastal" does not.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) { return engine::ToLower(a) == engine::ToLower(b); }

// The station number after the prefix: a whole number with blanks around it and a sign allowed.
std::optional<int> StationNumber(std::string_view rest) {
  // Must outlive `digits`, which is only a view into it.
  const std::string trimmed = engine::Trim(rest);
  std::string_view digits = trimmed;
  // from_chars takes a minus but no plus; after a plus only digits may follow.
  if (!digits.empty() && digits[0] == '+') {
    digits.remove_prefix(1);
    // Without this test "+-3" would pass, because from_chars would accept the minus left after the
    // plus is removed.
    if (digits.empty() || digits[0] < '0' || digits[0] > '9') return std::nullopt;
  }
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be consumed: " +7 " gives 7 and "-2" gives -2, while "12a", an empty
  // suffix and a number too large for int all give no number.
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Every transform of the subtree, inactive ones included, in depth-first order from the root itself.
void CollectDepthFirst(Transform& t, std::vector<Transform*>& out) {
  out.push_back(&t);
  for (std::size_t i = 0; i < t.childCount(); ++i) CollectDepthFirst(*t.GetChild(i), out);
}

// Looks at this one object only, so a collider on a child of a teleport surface does not count as
// part of it.
bool HasTeleportArea(const GameObject& go) { return go.GetComponent<engine::xr::TeleportationArea>() != nullptr; }

// Switches off colliders on inactive objects too, but spares those that share an object with a
// teleport area, so the worker can still move about.
void SwitchOffColliders(Transform& root) {
  for (engine::Collider* collider : root.gameObject().GetComponentsInChildren<engine::Collider>(true))
    if (!HasTeleportArea(collider->gameObject())) collider->set_enabled(false);
}

}  // namespace

// Looks for keywords anywhere in the trimmed, lower-cased name, and the first matching group wins.
// The order of the tests therefore matters: "Roadside Warehouse" gives "trench_site" because
// "road" is tried before "warehouse". Each id maps to itself, so a name that is already an id
// passes through unchanged; an empty or unknown name gives "induction_room".
std::string TarvelWalkableWorkplace::Normalize(std::string_view name) {
  const std::string n = engine::ToLower(engine::Trim(name));
  const auto any = [&](std::initializer_list<const char*> words) {
    for (const char* word : words)
      if (n.find(word) != std::string::npos) return true;
    return false;
  };
  if (any({"trench", "road", "civil"})) return "trench_site";
  if (any({"plant", "workshop", "mine"})) return "plant_floor";
  if (any({"clinic", "health"})) return "clinic_room";
  if (any({"warehouse", "farm", "retail"})) return "warehouse";
  if (any({"kitchen", "hospitality"})) return "kitchen";
  return "induction_room";
}

Transform* TarvelWalkableWorkplace::ActiveRoot() { return Walkable().root.get(); }

std::vector<engine::GameObject*> TarvelWalkableWorkplace::Hidden() {
  std::vector<GameObject*> out;
  // Entries whose object no longer exists are left out, so the result can be shorter than the
  // list.
  for (const auto& ref : TarvelLobbyHidden::List())
    if (GameObject* go = ref.get()) out.push_back(go);
  return out;
}

std::vector<Vector3> TarvelWalkableWorkplace::Stations() {
  detail::WalkableState& s = Walkable();
  Transform* root = s.root.get();
  if (!root || s.stations.empty()) return s.stations;
  std::vector<Vector3> world;
  world.reserve(s.stations.size());
  // Converted on each call, so the result follows the root wherever it has been placed or turned.
  for (const Vector3& local : s.stations) world.push_back(root->TransformPoint(local));
  return world;
}

// Replaces the whole list; the positions must be in the root's local space, because Stations()
// applies the root's transform to them.
void TarvelWalkableWorkplace::SetStations(std::vector<Vector3> stations) { Walkable().stations = std::move(stations); }

Transform* TarvelWalkableWorkplace::ViewingCamera() {
  engine::Camera* camera = TarvelHead::Camera();
  return camera ? &camera->transform() : nullptr;
}

void TarvelWalkableWorkplace::PlaceInFrontOfWorker(Transform& root) {
  Transform* camera = ViewingCamera();
  Vector3 direction = Vector3::forward();
  Vector3 position = Vector3::zero();
  if (camera) {
    Vector3 flat = camera->forward();
    flat.y = 0;
    // A gaze within about 6 degrees of straight up or down leaves a flat part shorter than 0.1
    // (0.01 squared), too short for a steady heading, so world forward is kept instead.
    if (flat.sqrMagnitude() > 0.01f) direction = flat.normalized();
    const Vector3 at = camera->position();
    // On the rig's floor, not at eye height; without an XR origin the floor is y = 0.
    position = {at.x, 0, at.z};
    if (engine::xr::XROrigin* origin = engine::xr::XROrigin::Find()) position.y = origin->transform().position().y;
  }
  root.SetPositionAndRotation(position, engine::Quaternion::LookRotation(direction, Vector3::up()));
}

void TarvelWalkableWorkplace::DestroyCurrentRoot() {
  detail::WalkableState& s = Walkable();
  // By name (a half-built root of a failed Show is found so) and by reference (a root that was
  // deactivated is not found by name).
  if (GameObject* named = GameObject::Find(RootName)) engine::Object::Destroy(named);
  if (Transform* root = s.root.get()) engine::Object::Destroy(&root->gameObject());
  // Clearing both here means that ActiveRoot() and Stations() report nothing until a new root is
  // recorded, even if the next build fails.
  s.root.reset();
  s.stations.clear();
}

void TarvelWalkableWorkplace::Show(const std::string& templateName, const std::string& title,
                                   const Net::TqWorkplace* layout) {
  // Ending the old atmosphere first puts back the scene light it saved, so a Begin further down
  // does not save the previous site's light as the one to restore.
  TarvelSiteAtmosphere::End();
  DestroyCurrentRoot();
  Transform& root = GameObject::Create(RootName)->transform();

  // A layout template "Road works" gives "trench_site" whatever templateName says. With server
  // props the id no longer picks a builder, but it still serves as the sign's fallback title and
  // in the log.
  std::string id = Normalize(layout && !layout->template_.empty() ? layout->template_ : templateName);
  const bool fromServer = layout && !layout->props.empty();
  if (fromServer) {
    BuildListed(root, *layout);
  } else if (id == "trench_site") {
    BuildTrench(root);
  } else if (id == "plant_floor") {
    BuildPlant(root);
  } else if (id == "clinic_room") {
    BuildClinic(root);
  } else if (id == "warehouse") {
    BuildWarehouse(root);
  } else if (id == "kitchen") {
    BuildKitchen(root);
  } else {
    BuildInduction(root);
    id = "induction_room";
  }

  Sign(root, title.empty() ? id : title, {0, 2.2f, 2.4f});
  // Recorded only after the builder has returned, so a builder that throws leaves no active root;
  // recorded before the lobby is hidden, because HideLobbyToys needs it to spare the workplace's
  // own objects.
  Walkable().root = engine::Ref<Transform>(&root);
  // The layout is built in local space first and then moved as a whole, so builders need not know
  // where the worker stands.
  PlaceInFrontOfWorker(root);
  // When one workplace follows another without Dismiss, the list still holds the lobby objects and
  // they are not searched for again.
  if (TarvelLobbyHidden::List().empty()) HideLobbyChrome();

  // The workplace is already complete here, so a standard exception from the atmosphere costs only
  // the look and is logged as a warning.
  try {
    if (!fromServer && id == "trench_site") {
      TarvelSiteAtmosphere::Begin(&root, 10.5f, true);
    } else if (fromServer && EqualsIgnoreCase(layout->atmosphere, "coastal")) {
      // An hour of 0.01 or less counts as not given and becomes 10.5, while 14.5 is used as it is.
      // Crew are requested only when the layout brings none of its own.
      TarvelSiteAtmosphere::Begin(&root, layout->hour > 0.01f ? layout->hour : 10.5f, !LayoutHasCrew(layout));
    } else {
      try {
        UI::TarvelReceptionLook::ApplyOpenBlueSky();
      } catch (...) {
      }
    }
  } catch (const std::exception& e) {
    engine::Debug::LogWarning(std::string(LogTag) + "atmosphere skipped: " + e.what());
  }

  engine::Debug::Log(std::string(LogTag) + "walkable " + id +
                     (fromServer ? " server-props=" + std::to_string(layout->props.size()) : std::string(" built-in")) +
                     " stations=" + std::to_string(Walkable().stations.size()));
}

void TarvelWalkableWorkplace::ShowWalkSurface(const std::optional<std::string>& title) {
  TarvelSiteAtmosphere::End();
  DestroyCurrentRoot();
  Transform& root = GameObject::Create(RootName)->transform();
  Walkable().root = engine::Ref<Transform>(&root);
  SetStations({});

  GameObject* floor = Floor(root, "TQ_WalkFloor", Vector3::zero(), 12, {0.45f, 0.42f, 0.36f, 1});
  // Only the drawing is switched off; the floor object stays active, so its other components are
  // unaffected.
  if (auto* renderer = floor->GetComponent<engine::MeshRenderer>()) renderer->set_enabled(false);

  PlaceInFrontOfWorker(root);
  HideLobbyChrome();
  engine::Debug::Log(std::string(LogTag) + "walk surface for " + title.value_or("workplace"));
}

void TarvelWalkableWorkplace::Dismiss() {
  DestroyCurrentRoot();
  TarvelLobbyHidden::RestoreAll();
  TarvelSiteAtmosphere::End();
}

void TarvelWalkableWorkplace::HideLobbyChrome() {
  // The "TQ_" lobby furniture has to be named here, because HideLobbyToys skips every name with
  // that prefix.
  for (const char* name : {"TQ_WorkplaceFloor", "RailN", "RailS", "RailE", "RailW", "TQ_LobbyTable", "TQ_LobbyTableLegL",
                           "TQ_LobbyTableLegR", "TQ_WorkplaceSign", "Environment", "NetworkInteractables"})
    TarvelLobbyHidden::Hide(GameObject::Find(name));
  for (GameObject* go : engine::Player::Current().AllObjects(false)) {
    if (!go->activeInHierarchy()) continue;
    const std::string name = go->name();
    if (engine::StartsWith(name, "Pad_") || engine::StartsWith(name, "TQ_GrabCube_")) TarvelLobbyHidden::Hide(go);
  }
  HideLobbyToys();
}

void TarvelWalkableWorkplace::HideLobbyToys() {
  Transform* root = Walkable().root.get();
  for (GameObject* go : engine::Player::Current().AllObjects(false)) {
    if (!go->activeSelf() || !go->activeInHierarchy()) continue;
    // Parts of an imported model may carry toy-like names such as "Sphere -", so nothing under the
    // root is hidden.
    if (root && go->transform().IsChildOf(root)) continue;
    const std::string name = go->name();
    // The app's own run-time objects (task cards, markers) are never toys, whatever their ids say.
    if (engine::StartsWith(name, "TQ_")) continue;
    if (!engine::Contains(name, "NetworkInteractable") && !engine::Contains(name, "Sphere -") &&
        !engine::Contains(name, "FlatCube") && !engine::Contains(name, "Pyramid"))
      continue;
    TarvelLobbyHidden::Hide(go);
  }
}

void TarvelWalkableWorkplace::AttachImported(GameObject* imported) {
  Transform* root = ActiveRoot();
  if (!root || !imported) return;
  // Keeps the model's local values rather than its world pose; position and rotation are then
  // zeroed so that its origin meets the root's, while its own scale is kept.
  imported->transform().SetParent(root, false);
  imported->transform().set_localPosition(Vector3::zero());
  imported->transform().set_localRotation(engine::Quaternion::identity());

  struct Marker {
    long long key;
    Vector3 position;
  };
  std::vector<Marker> markers;
  std::vector<Transform*> all;
  CollectDepthFirst(imported->transform(), all);
  constexpr std::string_view Prefix = "TQ_Station_";
  for (Transform* t : all) {
    const std::string name = t->gameObject().name();
    if (!engine::StartsWith(name, Prefix)) continue;
    const std::optional<int> number = StationNumber(std::string_view(name).substr(Prefix.size()));
    // Markers without a usable number get 1000 plus the count found so far. Suffixes "2", "b", "1"
    // in tree order get keys 2, 1001 and 1, and so end up as "1", "2", "b".
    const long long key = number ? *number : static_cast<long long>(markers.size()) + 1000;
    markers.push_back({key, root->InverseTransformPoint(t->position())});
  }
  // A model without markers leaves the present stations as they are.
  if (markers.empty()) return;
  // The stable sort keeps markers with equal numbers in tree order.
  std::stable_sort(markers.begin(), markers.end(), [](const Marker& a, const Marker& b) { return a.key < b.key; });
  std::vector<Vector3> stations;
  for (const Marker& m : markers) stations.push_back(m.position);
  SetStations(std::move(stations));
}

// Nothing here switches these parts on again; they come back only with a freshly built root.
void TarvelWalkableWorkplace::KeepFloorOnly() {
  Transform* root = ActiveRoot();
  if (!root) return;
  GameObject& go = root->gameObject();
  for (auto* renderer : go.GetComponentsInChildren<engine::MeshRenderer>(true)) renderer->set_enabled(false);
  for (auto* renderer : go.GetComponentsInChildren<engine::SkinnedMeshRenderer>(true)) renderer->set_enabled(false);
  for (auto* canvas : go.GetComponentsInChildren<engine::ui::Canvas>(true)) canvas->gameObject().SetActive(false);
  SwitchOffColliders(*root);
}

// Touches plain mesh renderers only; unlike KeepFloorOnly it leaves skinned meshes and canvases
// showing.
void TarvelWalkableWorkplace::PreferPhotograph() {
  Transform* root = ActiveRoot();
  if (!root) return;
  for (auto* renderer : root->gameObject().GetComponentsInChildren<engine::MeshRenderer>(true))
    renderer->set_enabled(false);
  SwitchOffColliders(*root);
}

void TarvelWalkableWorkplace::Sign(Transform& parent, const std::string& title, Vector3 pos) {
  GameObject* sign = GameObject::Create("TQ_WorkplaceTitle");
  sign->transform().SetParent(&parent, false);
  sign->transform().set_localPosition(pos);
  sign->transform().set_localRotation(engine::Quaternion::identity());
  // Scales the 900 by 180 canvas units to a sign 3.6 m wide and 0.72 m high.
  sign->transform().set_localScale({0.004f, 0.004f, 0.004f});
  auto* canvas = sign->AddComponent<engine::ui::Canvas>();
  canvas->renderMode = engine::ui::RenderMode::WorldSpace;
  if (Transform* camera = ViewingCamera())
    canvas->worldCamera = engine::Ref<engine::Camera>(camera->gameObject().GetComponent<engine::Camera>());
  sign->GetOrAddComponent<engine::ui::RectTransform>()->sizeDelta = {900, 180};

  GameObject* textGo = GameObject::Create("Text");
  textGo->transform().SetParent(&sign->transform(), false);
  textGo->AddComponent<engine::ui::RectTransform>()->Stretch();
  auto* text = textGo->AddComponent<engine::ui::Text>();
  text->font = "LegacyRuntime.ttf";
  text->fontSize = 42;
  text->alignment = engine::ui::TextAnchor::MiddleCenter;
  text->color = {0.95f, 0.9f, 0.7f, 1};
  text->text = title;
  text->raycastTarget = false;
}

}  // namespace Tarvel::XR
