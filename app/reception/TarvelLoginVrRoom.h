#pragma once
// The interactive reception the user lands in after the Earth intro. Once the intro is done it
// makes sure of the XR rig, builds the room (its scenery and lights, where the user is placed,
// a snapshot of the finished room in the data folder), the sign-in board "LoginCanvas" wired to
// the sign-in, a check-in kiosk with a backup-code sheet and four zone hotspots, brings in the
// gaze-following board and the receptionist, and starts the sign-in. Every build step looks for
// the pieces it makes first, so building twice makes nothing twice.
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/GameObject.h"
#include "platform/core/Routine.h"
#include "platform/math/Math.h"
#include "platform/render/Material.h"

namespace engine {
class Camera;
namespace ui {
class RectTransform;
}
}  // namespace engine

namespace Tarvel::Auth {

class TarvelLoginVrRoom : public engine::Behaviour {
 public:
  using MaterialPtr = std::shared_ptr<engine::Material>;

  static constexpr const char* RoomRootName = "TQ_LoginVrRoom";
  // How long the reception waits for the intro, in seconds of real time.
  static constexpr double IntroWaitSeconds = 20;

  // Start-up hook, once per process after the first scene has loaded: the reception of "Login".
  static void Boot();

  // Once the intro is done (or after its wait): rig, room, board, gaze board, receptionist,
  // sign-in.
  engine::Routine StartAfterSplash();
  // The XR rig when the scene has none; flat main cameras outside it are switched off.
  static void EnsureOrigin();
  static void DisableOrphanFlatCamera();
  // The room under "TQ_LoginVrRoom", once.
  void EnsureRoomGeometry();
  // The sign-in board "LoginCanvas" with "PanelBg", "StatusText" and "NarrationSubtitle".
  static void EnsureWorldSpaceLoginCanvas();
  // The sign-in controller's status and approval reach the board (and the gate).
  static void WireLoginHud();
  static void ImproveLoginBoardLook();
  // "CheckInKiosk" with "Backup code", and its sheet "CheckInBackupSheet".
  static void BuildInteractiveCheckInKiosk(engine::Transform* parent);
  // What "Backup code" does: the code (or the start of a sign-in) on the sheet, shown.
  static void ShowBackupSheet(engine::GameObject& sheet);
  // "Hot_Studios", "Hot_Mentors", "Hot_Evidence" and "Hot_Reception".
  static void BuildInteractiveZonePads(engine::Transform* parent);
  static void ShowHotspotOnHeadBoard(const std::string& title, const std::string& body);
  // Anchors min..max, zero offsets: the rectangle fills that part of its parent.
  static void Stretch(engine::ui::RectTransform& rect, engine::Vector2 anchorMin = {0, 0},
                      engine::Vector2 anchorMax = {1, 1});

  struct Hotspot {
    const char* name;
    engine::Vector3 centre;
    engine::Color colour;
    const char* title;
    const char* body;
  };
  static const std::vector<Hotspot>& Hotspots();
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

  // The XR origin (found by type, else an object whose name begins with "XR Origin") and its
  // head camera.
  static engine::GameObject* FindXrOrigin();
  static engine::Camera* FindOriginCamera(const engine::GameObject& origin);

  // The eye height the user is placed at for a tracked camera height.
  static float SpawnEyeHeight(float cameraHeight);

 protected:
  void Start() override;
};

}  // namespace Tarvel::Auth
