/*
 * Builds the app's two scenes in code and hands them, together with the startup hooks, to the
 * player options. Install is the way in: it appends both lists and settles the first scene. Each
 * scene builder places the rig and the event system first, then creates objects whose components
 * do the actual work. The wiring between components done here is that of the session status line,
 * which reads the voice and scene mode objects through callbacks.
 */
#include "app/scenes/AppScenes.h"

#include "app/lobby/TarvelBootFlow.h"
#include "app/lobby/TarvelWorkplaceFloor.h"
#include "app/multiplayer/NetworkManagerVRMultiplayer.h"
#include "app/phone/TarvelPhoneRig.h"
#include "app/session/TarvelComfortController.h"
#include "app/media/TarvelLiveKitVoice.h"
#include "app/session/TarvelSessionBridge.h"
#include "app/session/TarvelSessionStatusHud.h"
#include "app/signin/DeviceCodeLoginController.h"
#include "app/update/TarvelVrUpdater.h"
#include "app/minigames/SlingshotStation.h"
#include "app/minigames/Stations.h"
#include "app/shared_space/SharedRoom.h"
#include "app/shift/TarvelEvidenceHook.h"
#include "app/shift/TarvelShift.h"
#include "app/workplace/TarvelSceneModeController.h"
#include "app/update/TarvelWorkplaceUpdater.h"
#include "app/workplace/TarvelSiteAtmosphere.h"
#include "app/workplace/TarvelWorkerBodies.h"
#include "app/audio/TarvelAmbientMusic.h"
#include "app/audio/TarvelAndroidTts.h"
#include "app/audio/TarvelAuraAudio.h"
#include "app/audio/TarvelNarrationPlayer.h"
#include "app/signin/LoginAutoStart.h"
#include "app/signin/LoginGate.h"
#include "app/reception/TarvelLoginVrRoom.h"
#include "app/intro/TarvelEarthLanding360.h"
#include "app/looks/TarvelShaders.h"
#include "app/scenes/OptionsMenu.h"
#include "app/scenes/RoomBoards.h"
#include "app/scenes/StatusBoards.h"
#include "app/scenes/TutorialBoard.h"
#include "app/xr/TarvelXrUiBootstrap.h"
#include "platform/audio/AudioSource.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Light.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/InputModules.h"
#include "platform/ui/Text.h"
#include "platform/xr/XRRigBuilder.h"

namespace Tarvel::Scenes {

using engine::GameObject;

// Every scene starts with the XR rig at the origin: the head camera (the main camera, with the
// audio listener) at standing eye height and both controllers; and the UI event system.
static void PlaceMainCamera() {
  GameObject* rig = engine::xr::CreateXRRig();
  // The path must match the hierarchy that CreateXRRig builds. If the head is not found, the scene
  // still gets its event system but no audio listener from here.
  if (engine::Transform* head = rig->transform().Find("Camera Offset/Main Camera"))
    head->gameObject().AddComponent<engine::AudioListener>();
  GameObject* events = GameObject::Create("EventSystem");
  events->AddComponent<engine::ui::EventSystem>();
  // The input module sits on the same object as the event system, so the two live and go together.
  events->AddComponent<engine::ui::XRUIInputModule>();
}

// The reception builds everything else it shows, its sign-in board included.
void BuildLogin() {
  PlaceMainCamera();
  GameObject* login = GameObject::Create("DeviceCodeLogin");
  // The controller is added before LoginAutoStart, so it is already on the object when that
  // component is made.
  login->AddComponent<Auth::DeviceCodeLoginController>();
  login->AddComponent<Auth::LoginAutoStart>();
  GameObject::Create("LoginGate")->AddComponent<Auth::LoginGate>();
}

// The shared room of the lobby: props, a socket and the networked controls that the players
// of a session handle together.
static void PlaceSharedSpace() { XRMultiplayer::PlaceSharedRoom(); }

void BuildXRPlayground() {
  PlaceMainCamera();
  // The scene's sun; outdoor workplaces set it from the shift hour and put it back when they end.
  GameObject* sun = GameObject::Create("Directional Light");
  // Only the rotation matters for a directional light, which is why no position is set.
  sun->transform().set_eulerAngles({50, -30, 0});
  sun->AddComponent<engine::Light>()->type = engine::LightType::Directional;
  // The multiplayer core goes in before the menus, the boards and the shared room, so those are
  // added to a scene that already holds it.
  XRMultiplayer::PlaceMultiplayerCore();
  PlaceOptionsMenu();
  PlaceOfflineMenu();
  PlaceTutorialBoard();
  PlaceRoomBoards();
  // Placed, not created: the parts that look the bridge up when they are made find it at once.
  GameObject::Create("TarvelSessionBridge")->AddComponent<Net::TarvelSessionBridge>();
  // The pointer is kept because the status line's voice callback below needs this very component.
  // The scene mode controller is kept for the same reason, so both must be created before the
  // callbacks are set.
  auto* mediaVoice = GameObject::Create("TarvelLiveKitVoice")->AddComponent<Voice::TarvelLiveKitVoice>();
  GameObject::Create("TarvelEvidenceHook")->AddComponent<Evidence::TarvelEvidenceHook>();
  auto* sceneModes = GameObject::Create("TarvelSceneModeController")->AddComponent<Media::TarvelSceneModeController>();
  engine::ui::Text* lineText = BuildSessionStatusLine();
  // The result of BuildSessionStatusLine is used without a test, so that function has to return a
  // text. The status component goes onto the text's own object and shares its lifetime.
  auto* statusHud = lineText->gameObject().AddComponent<Session::TarvelSessionStatusHud>();
  statusHud->statusLine = engine::Ref(lineText);
  // The callback captures a reference object instead of the raw pointer, because the status line
  // may outlive the voice object. Once that is gone, get() yields null and the reading keeps its
  // default values.
  statusHud->voice = [voice = engine::Ref<Voice::TarvelLiveKitVoice>(mediaVoice)] {
    Session::TarvelSessionStatusHud::VoiceReading reading;
    if (const Voice::TarvelLiveKitVoice* v = voice.get()) {
      reading.isConnected = v->IsConnected();
      reading.isMicPublished = v->IsMicPublished();
    }
    return reading;
  };
  // The line reads the controller it found when it was made.
  statusHud->sceneMode = [controller = engine::Ref<Media::TarvelSceneModeController>(sceneModes)] {
    Session::TarvelSessionStatusHud::SceneModeReading reading;
    // Mode and template are read afresh at each call, so the line follows later changes; without a
    // controller the default reading is returned.
    if (const Media::TarvelSceneModeController* c = controller.get()) {
      reading.activeMode = c->ActiveMode();
      reading.activeTemplate = c->ActiveTemplate();
    }
    return reading;
  };
  GameObject::Create("TarvelComfortController")->AddComponent<Comfort::TarvelComfortController>();
  // This component and TarvelWorkplaceFloor are placed here and also have a Boot hook in
  // StartupHooks, so a change to how either is created must consider both routes.
  GameObject::Create("TarvelVrUpdater")->AddComponent<Update::TarvelVrUpdater>();
  // The lobby's floor, pads and sign; the board itself comes with the boot flow.
  GameObject::Create(XR::TarvelWorkplaceFloor::ObjectName)->AddComponent<XR::TarvelWorkplaceFloor>();
  PlaceSharedSpace();
  XRMultiplayer::MiniGames::PlaceMiniGameStations();
  XRMultiplayer::MiniGames::PlaceSlingshotStation();
}

std::vector<std::pair<std::string, engine::SceneBuilder>> BuildList() {
  // Scenes are known by these names. "Login" is also the default first scene in Install, so
  // renaming it means changing both places.
  return {{"Login", BuildLogin}, {"XRPlayground", BuildXRPlayground}};
}

std::vector<engine::StartupHook> StartupHooks() {
  using engine::LoadPhase;
  // Each entry states its own load phase, and the list is not sorted by phase: the splash screen
  // entry stands between two of SubsystemRegistration. Moving a line therefore does not move it to
  // another phase. Some classes appear twice, with early preparation and a later Boot:
  // TarvelXrUiBootstrap resets its statics before it boots, and TarvelBootFlow hooks scene loading
  // ahead of its own Boot after a scene has loaded. The lambdas capture nothing, so they can be
  // kept and called at any later time.
  return {
      {LoadPhase::SubsystemRegistration, "XRMultiplayer.ResetStatics", [] { XRMultiplayer::ResetMultiplayerStatics(); }},
      {LoadPhase::SubsystemRegistration, "TarvelShaders.Register", [] { UI::TarvelShaders::Register(); }},
      {LoadPhase::SubsystemRegistration, "TarvelShift.InstallLocalStart", [] { Media::TarvelShift::InstallLocalStart(); }},
      {LoadPhase::SubsystemRegistration, "TarvelXrUiBootstrap.ResetStatics", [] { XR::TarvelXrUiBootstrap::ResetStatics(); }},
      {LoadPhase::BeforeSplashScreen, "TarvelPhoneRig.ReleaseScreenBeforeSplash", [] { XR::TarvelPhoneRig::ReleaseScreenBeforeSplash(); }},
      {LoadPhase::SubsystemRegistration, "TarvelBootFlow.HookSceneLoaded", [] { UI::TarvelBootFlow::HookSceneLoaded(); }},
      {LoadPhase::AfterSceneLoad, "TarvelBootFlow.Boot", [] { UI::TarvelBootFlow::Boot(); }},
      {LoadPhase::AfterSceneLoad, "TarvelWorkplaceFloor.Boot", [] { XR::TarvelWorkplaceFloor::Boot(); }},
      {LoadPhase::AfterSceneLoad, "TarvelPhoneRig.Boot", [] { XR::TarvelPhoneRig::Boot(); }},
      {LoadPhase::AfterSceneLoad, "TarvelXrUiBootstrap.Boot", [] { XR::TarvelXrUiBootstrap::Boot(); }},
      {LoadPhase::AfterSceneLoad, "TarvelEarthLanding360.Boot", [] { UI::TarvelEarthLanding360::Boot(); }},
      {LoadPhase::AfterSceneLoad, "TarvelLoginVrRoom.Boot", [] { Auth::TarvelLoginVrRoom::Boot(); }},
      {LoadPhase::AfterSceneLoad, "TarvelNarrationPlayer.Boot", [] { Audio::TarvelNarrationPlayer::Boot(); }},
      {LoadPhase::AfterSceneLoad, "TarvelAmbientMusic.Boot", [] { Audio::TarvelAmbientMusic::Boot(); }},
      {LoadPhase::AfterSceneLoad, "TarvelAuraAudio.Boot", [] { Audio::TarvelAuraAudio::Boot(); }},
      {LoadPhase::AfterSceneLoad, "TarvelAndroidTts.Boot", [] { Audio::TarvelAndroidTts::Boot(); }},
      {LoadPhase::AfterSceneLoad, "TarvelVrUpdater.Boot", [] { Update::TarvelVrUpdater::Boot(); }},
      {LoadPhase::AfterSceneLoad, "TarvelWorkplaceUpdater.Boot", [] { Update::TarvelWorkplaceUpdater::Boot(); }},
      {LoadPhase::AfterSceneLoad, "TarvelWorkerBodies.Boot", [] { XR::TarvelWorkerBodies::Boot(); }},
      {LoadPhase::AfterSceneLoad, "TarvelSiteAtmosphere.PrepareBeds", [] { XR::TarvelSiteAtmosphere::PrepareBeds(); }},
  };
}

void Install(engine::PlayerOptions& options) {
  // Scenes are appended, so those already in the options stay in front. Moving is fine because
  // BuildList returns a fresh vector that lives until the loop ends.
  for (auto& scene : BuildList()) options.scenes.push_back(std::move(scene));
  // A first scene chosen beforehand is respected: options that already say "XRPlayground" start
  // there and skip the login scene. Only an empty name falls back to the default.
  if (options.firstScene.empty()) options.firstScene = "Login";
  // Hooks are appended like the scenes, so calling Install twice on the same options would
  // register everything twice.
  for (auto& hook : StartupHooks()) options.startupHooks.push_back(std::move(hook));
}

}  // namespace Tarvel::Scenes
