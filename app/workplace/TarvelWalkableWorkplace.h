#pragma once
// The walkable workplace: one root "TQ_WalkableWorkplace" at the worker's feet, turned to the
// worker's gaze, built from a built-in template or the server's props, or an invisible walk surface
// that carries a model or lies under a photograph; its task-panel stations; and the lobby objects it
// hides while shown and brings back on Dismiss. It starts and ends the site atmosphere of outdoor
// layouts and puts the open sky back after indoor ones.
//
// State is static (kept per player). The root owns everything built for the workplace; the hidden
// list refers to lobby objects, which are only ever deactivated and reactivated, never destroyed.
// Layouts are authored in the root's local space: metres, +z ahead of the worker, +y up.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/session/TqWireRecords.h"
#include "platform/core/GameObject.h"
#include "platform/math/Math.h"
#include "platform/render/Texture.h"

namespace Tarvel::XR {

class TarvelWalkableWorkplace {
 public:
  static constexpr const char* RootName = "TQ_WalkableWorkplace";
  static constexpr const char* LogTag = "[Tarvel Workplace] ";
  static constexpr int MaxProps = 240;
  static constexpr int MaxStations = 24;
  // The rig's teleport interactor uses this interaction layer.
  static constexpr int TeleportLayer = 31;

  // Builds a walkable layout around the worker: the layout's non-empty template wins over
  // `templateName`; a layout with props is built from them. Throws what a builder throws.
  static void Show(const std::string& templateName, const std::string& title, const Net::TqWorkplace* layout);
  // A fresh root with only the invisible walk floor, for a model or a photograph.
  static void ShowWalkSurface(const std::optional<std::string>& title);
  // Removes the workplace and restores the lobby; also ends the site atmosphere.
  static void Dismiss();

  // One of the six template ids for a free workplace name (empty when absent).
  static std::string Normalize(std::string_view name);
  // The stations in world space, in station order; empty without a workplace.
  static std::vector<engine::Vector3> Stations();
  // The current root, or null.
  static engine::Transform* ActiveRoot();
  // Hangs a model root under the workplace root and takes its "TQ_Station_" markers as stations.
  static void AttachImported(engine::GameObject* imported);
  // Hides everything of the workplace but the walk-on surfaces (a photograph over a model).
  static void KeepFloorOnly();
  // Hides the workplace's meshes so a photograph plate shows instead; signs stay.
  static void PreferPhotograph();
  // Hides the lobby's networked toys outside the workplace (the shift calls it once a second).
  static void HideLobbyToys();
  // The lobby objects hidden for the workplace (here and by the recorded plate workplace), in order.
  static std::vector<engine::GameObject*> Hidden();

  // ---- layouts (TarvelWalkableWorkplaceLayouts.cpp) ----
  static void BuildTrench(engine::Transform& root);
  static void BuildPlant(engine::Transform& root);
  static void BuildClinic(engine::Transform& root);
  static void BuildWarehouse(engine::Transform& root);
  static void BuildKitchen(engine::Transform& root);
  static void BuildInduction(engine::Transform& root);
  static void BuildListed(engine::Transform& root, const Net::TqWorkplace& layout);
  static bool LayoutHasCrew(const Net::TqWorkplace* layout);

  static void PlaceProp(engine::Transform& root, const Net::TqProp& prop, int index);
  static std::string PropName(std::string_view raw, std::string_view kind, int index);
  static engine::Color PropColor(const Net::TqProp& prop);
  static engine::Vector3 PropScale(const Net::TqProp& prop, float fallback);
  static std::shared_ptr<engine::Texture2D> Tex(std::string_view name);
  static void EnsureRoadTextures();

  // Primitive makers: one named child of `parent` each, returned (Board and WallRun return nothing).
  static engine::GameObject* Floor(engine::Transform& parent, const std::string& name, engine::Vector3 pos, float scale,
                                   engine::Color color);
  static engine::GameObject* Box(engine::Transform& parent, const std::string& name, engine::Vector3 pos,
                                 engine::Vector3 scale, engine::Color color);
  static engine::GameObject* RotBox(engine::Transform& parent, const std::string& name, engine::Vector3 pos,
                                    engine::Vector3 scale, engine::Quaternion localRot,
                                    const std::shared_ptr<engine::Texture2D>& tex, float tileU, float tileV,
                                    engine::Color fallback);
  static engine::GameObject* Cyl(engine::Transform& parent, const std::string& name, engine::Vector3 pos,
                                 engine::Vector3 scale, engine::Color color);
  static void Board(engine::Transform& parent, const std::string& name, const std::string& title, engine::Vector3 pos,
                    engine::Vector2 size);
  static void WallRun(engine::Transform& parent, const std::string& name, float halfX, float halfZ, float height,
                      engine::Color color, engine::Vector3 center, bool northDoor);
  static void Paint(engine::GameObject* go, engine::Color color);
  static void PaintTex(engine::GameObject* go, const std::shared_ptr<engine::Texture2D>& tex, float tileU, float tileV,
                       engine::Color fallback);

  // The camera the workplace faces and signs are seen from: the head camera, else none.
  static engine::Transform* ViewingCamera();

 private:
  static void HideLobbyChrome();
  static void PlaceInFrontOfWorker(engine::Transform& root);
  static void Sign(engine::Transform& parent, const std::string& title, engine::Vector3 pos);
  static void SetStations(std::vector<engine::Vector3> stations);
  static void DestroyCurrentRoot();
};

}  // namespace Tarvel::XR
