/*
 * Plays a timed flight towards the Earth over the login scene, then hands over to the reception.
 * Boot either skips the intro or creates the component, whose Run routine builds the scenery,
 * starts the narration, animates the approach, plays the arrival phase and cleans up. Meanwhile
 * LateUpdate keeps the cockpit on the camera and the login canvases hidden. The running flag is
 * state of the current Player; Finish and AbortForLobby clear it before they mark the splash
 * complete, because IntroDone depends on both.
 */
#include "app/intro/TarvelEarthLanding360.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/signin/AuthSession.h"
#include "app/intro/TarvelEarthSplash.h"
#include "app/looks/TarvelReceptionLook.h"
#include "app/audio/TarvelNarrationPlayer.h"
#include "app/audio/TarvelStreamingAudio.h"
#include "app/looks/TarvelStreamingTex.h"
#include "app/looks/TarvelTexturedUnlit.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Clock.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Collider.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Light.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/graphics/Primitive.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ParticleSystem.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

namespace Tarvel::UI {

using engine::GameObject;
using engine::Player;
using engine::Ref;
using engine::Time;

namespace {
struct LandingState {
  bool isRunning = false;
};
LandingState& State() { return Player::Current().Statics<LandingState>(); }
bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }
}  // namespace

bool TarvelEarthLanding360::IsRunning() { return State().isRunning; }
void TarvelEarthLanding360::SetRunning(bool value) { State().isRunning = value; }
// Both halves are needed: before Boot neither flag is set, so "not running" alone would pass for
// "done".
bool TarvelEarthLanding360::IntroDone() { return TarvelEarthSplash::IsComplete() && !IsRunning(); }

void TarvelEarthLanding360::Boot() {
  if (engine::SceneManager::GetActiveScene().name != "Login") return;
  // An identity the launch brought, still on its way to the disk, skips the intro too.
  if (Tarvel::Auth::AuthSession::IsAuthenticated() || Tarvel::Auth::AuthSession::Storing()) {
    AbortForLobby("login already authenticated — skip Earth");
    return;
  }
  if (engine::FindObjectOfType<TarvelEarthLanding360>(true)) return;
  TarvelEarthSplash::ResetFlag();
  // The flag goes up before the component exists, so IntroDone is already false in the frames
  // before Run takes its first step.
  SetRunning(true);
  HideAllLoginUi(true);
  GameObject::Create("TarvelEarthLanding360")->AddComponent<TarvelEarthLanding360>();
}

void TarvelEarthLanding360::Start() { StartRoutine(Run()); }

void TarvelEarthLanding360::LateUpdate() {
  if (IsRunning()) HideAllLoginUi(true);
  GameObject* cockpit = _cockpit.get();
  // The reference is empty before BuildCockpit and again once the arrival phase starts; the pose
  // is copied only in between.
  if (!cockpit) return;
  if (engine::Camera* cam = ResolveCamera()) {
    cockpit->transform().set_position(cam->transform().position());
    cockpit->transform().set_rotation(cam->transform().rotation());
  }
}

// No XR origin in this player: the head is the main camera.
engine::Camera* TarvelEarthLanding360::ResolveCamera() { return engine::Camera::main(); }

// The default duration of 11 gives 7.15 seconds; a duration of 8 would give 5.2 and is raised to
// 6.
float TarvelEarthLanding360::ApproachSeconds() const { return std::max(6.0f, duration * 0.65f); }

// Each bound belongs to the next caption: u = 0.2 already shows the second one. In a 7.15 second
// approach the changes come at about 1.4, 3.2 and 5.0 seconds.
const char* TarvelEarthLanding360::CaptionFor(float u) {
  if (u < 0.2f) return "Deep space…";
  if (u < 0.45f) return "Earth rising ahead";
  if (u < 0.7f) return "Welcome to your new Tarvel";
  return "At work — without being on site";
}

// Phase timing is real time; the Earth's spin follows game time.
engine::Routine TarvelEarthLanding360::Run() {
  SetRunning(true);
  HideAllLoginUi(true);
  // Waits at most 30 frames for a main camera, then goes on without one; Animate and the arrival
  // phase both handle a null camera.
  for (int frames = 0; !ResolveCamera() && frames < 30; ++frames) co_await engine::NextFrame{};

  bool built = false;
  try {
    BuildScene();
    built = true;
  } catch (const std::exception& e) {
    Player::Current().log().Warning(std::string("[Tarvel Landing] build failed: ") + e.what());
  } catch (...) {
    Player::Current().log().Warning("[Tarvel Landing] build failed: unknown error");
  }
  // A failed build still goes through Finish: otherwise the running flag would stay up and
  // IntroDone would never turn true.
  if (!built) {
    Finish();
    co_return;
  }

  // Without a shared narrator this component loads and plays the clip itself. That routine is
  // started, not awaited, so a slow load does not hold up the approach.
  if (auto* narrator = Tarvel::Audio::TarvelNarrationPlayer::Instance())
    narrator->PlayFireAndForget("TarvelWelcomeNarration", 1);
  else
    StartRoutine(PlayNarrationAsync());

  const double start = Time::realtimeSinceStartup();
  const double approach = ApproachSeconds();
  while (Time::realtimeSinceStartup() - start < approach) {
    HideAllLoginUi(true);
    Animate(static_cast<float>(std::clamp((Time::realtimeSinceStartup() - start) / approach, 0.0, 1.0)));
    co_await engine::NextFrame{};
  }
  // The loop can end before a frame with u = 1 was shown, so the end pose is set here. Animate
  // also writes the caption, so the descending text has to come after it.
  Animate(1);
  SetCaption("Descending to campus…");
  co_await engine::WaitRealtime{0.6};
  co_await BuildingArrivalPhase();
  CleanupVisuals();
  Finish();
}

void TarvelEarthLanding360::BuildScene() {
  if (GameObject::Find("TQ_EarthLanding360")) return;
  GameObject* root = GameObject::Create("TQ_EarthLanding360");

  engine::RenderSettings& rs = engine::Graphics::Current().renderSettings;
  rs.ambientMode = engine::AmbientMode::Flat;
  rs.ambientLight = {0.02f, 0.03f, 0.06f, 1};
  rs.fog = false;

  // All cameras are changed, not just the main one. The near plane of 0.05 suits the cockpit bars
  // centred about half a unit ahead, and 500 leaves ample room for the Earth at its start distance
  // of 42.
  for (engine::Camera* cam : engine::Camera::allCameras()) {
    cam->clearFlags = engine::CameraClearFlags::SolidColor;
    cam->backgroundColor = {0.004f, 0.006f, 0.02f, 1};
    cam->nearClipPlane = 0.05f;
    cam->farClipPlane = 500;
  }

  ApplyDarkSpaceSkybox();
  BuildStarfield(root->transform());
  BuildEarth(root->transform());
  // The cockpit must exist before BuildCaption, which hangs the text on it.
  BuildCockpit(root->transform());
  BuildCaption();

  for (const char* name : {"TQ_EarthSplash", "TQ_LoginVrRoom"})
    if (GameObject* go = GameObject::Find(name)) go->SetActive(false);

  // Gives the Earth its start position and scale before the approach loop begins; until this call
  // it keeps the pose it was created with.
  Animate(0);
  Player::Current().log().Info("[Tarvel Landing] 360 space approach started");
}

void TarvelEarthLanding360::ApplyDarkSpaceSkybox() {
  auto shader = engine::Shader::Find("Skybox/Procedural");
  if (!shader) return;
  auto sky = std::make_shared<engine::Material>(shader);
  auto setFloat = [&](const char* name, float v) {
    if (sky->HasProperty(name)) sky->SetFloat(name, v);
  };
  auto setColor = [&](const char* name, engine::Color c) {
    if (sky->HasProperty(name)) sky->SetColor(name, c);
  };
  setFloat("_SunSize", 0);
  setFloat("_SunSizeConvergence", 1);
  setFloat("_AtmosphereThickness", 0.15f);
  setColor("_SkyTint", {0.01f, 0.02f, 0.05f, 1});
  setColor("_GroundColor", {0, 0, 0, 1});
  setFloat("_Exposure", 0.35f);
  engine::Graphics::Current().renderSettings.skybox = sky;
}

// The particle layer keeps emitter state only; the burst is recorded, not simulated.
void TarvelEarthLanding360::BuildStarfield(engine::Transform& parent) {
  GameObject* go = GameObject::Create("Starfield");
  go->transform().SetParent(&parent, false);
  auto* stars = go->AddComponent<engine::ui::ParticleSystem>();
  // With a zero rate nothing is added over time; the single Emit call supplies all 900 stars.
  stars->emissionRateOverTime = 0;
  stars->Play();
  stars->Emit(900);
  _stars = engine::Ref(stars);
}

void TarvelEarthLanding360::BuildEarth(engine::Transform& parent) {
  GameObject* earth = engine::CreatePrimitive(engine::PrimitiveType::Sphere);
  earth->set_name("Earth");
  earth->transform().SetParent(&parent, false);
  if (auto* collider = earth->GetComponent<engine::Collider>()) engine::Object::Destroy(collider);
  _earth = engine::Ref(earth);

  auto texture = TarvelStreamingTex::LoadJpg("NasaBlueMarble.jpg", engine::TextureWrapMode::Clamp);
  // The JPG comes first and the named images are the fallback. If both fail, the material is still
  // created with a null texture and the log line below says NULL.
  if (!texture) texture = TarvelTexturedUnlit::LoadTex({"NasaBlueMarble", "EarthGlobe", "EarthOrbitSplash"});
  _earthMat = TarvelTexturedUnlit::Create(texture, engine::Color::white(), false);
  earth->GetComponent<engine::MeshRenderer>()->set_sharedMaterial(_earthMat);
  // Only a starting angle: Animate multiplies its spin onto the current rotation, so this offset
  // carries through.
  earth->transform().set_localEulerAngles({0, 200, 0});
  Player::Current().log().Info(
      "[Tarvel Landing] Earth map assigned: " +
      (texture ? std::to_string(texture->width()) + "x" + std::to_string(texture->height()) : std::string("NULL")));

  GameObject* sun = GameObject::Create("SunLight");
  sun->transform().SetParent(&parent, false);
  sun->transform().set_rotation(engine::Quaternion::Euler(18, -55, 0));
  auto* light = sun->AddComponent<engine::Light>();
  light->type = engine::LightType::Directional;
  light->color = {1, 0.96f, 0.9f, 1};
  light->intensity = 1.35f;
  light->shadows = engine::LightShadows::None;
}

void TarvelEarthLanding360::BuildCockpit(engine::Transform& parent) {
  GameObject* cockpit = GameObject::Create("Cockpit");
  cockpit->transform().SetParent(&parent, false);
  _cockpit = engine::Ref(cockpit);
  engine::Transform& t = cockpit->transform();
  // Offsets are relative to the cockpit, which LateUpdate puts at the camera's pose: the frame
  // sits 0.62 ahead of the eye, the console nearer at 0.48.
  CreateBar(t, "Top", {0, 0.78f, 0.62f}, {1.7f, 0.07f, 0.04f});
  CreateBar(t, "Bottom", {0, -0.58f, 0.62f}, {1.7f, 0.14f, 0.04f});
  CreateBar(t, "Left", {-0.92f, 0.05f, 0.62f}, {0.07f, 1.4f, 0.04f});
  CreateBar(t, "Right", {0.92f, 0.05f, 0.62f}, {0.07f, 1.4f, 0.04f});
  CreateBar(t, "Console", {0, -0.45f, 0.48f}, {1.15f, 0.035f, 0.38f});
}

void TarvelEarthLanding360::CreateBar(engine::Transform& cockpit, const char* name, engine::Vector3 localPosition,
                                      engine::Vector3 localScale) {
  GameObject* bar = engine::CreatePrimitive(engine::PrimitiveType::Cube);
  bar->set_name(name);
  bar->transform().SetParent(&cockpit, false);
  bar->transform().set_localPosition(localPosition);
  bar->transform().set_localScale(localScale);
  if (auto* collider = bar->GetComponent<engine::Collider>()) engine::Object::Destroy(collider);
  std::shared_ptr<const engine::Shader> shader;
  // Takes the first shader that exists, in this order. If none does, the bar keeps the material it
  // was created with.
  for (const char* s : {"Universal Render Pipeline/Lit", "Standard", "Unlit/Color"})
    if ((shader = engine::Shader::Find(s))) break;
  if (!shader) return;
  auto mat = std::make_shared<engine::Material>(shader);
  const engine::Color metal{0.06f, 0.07f, 0.09f, 1};
  if (mat->HasProperty("_BaseColor")) mat->SetColor("_BaseColor", metal);
  if (mat->HasProperty("_Color")) mat->SetColor("_Color", metal);
  if (mat->HasProperty("_Metallic")) mat->SetFloat("_Metallic", 0.75f);
  bar->GetComponent<engine::MeshRenderer>()->set_sharedMaterial(mat);
}

void TarvelEarthLanding360::BuildCaption() {
  GameObject* go = GameObject::Create("LandingCaption");
  auto* canvas = go->AddComponent<engine::ui::Canvas>();
  canvas->renderMode = engine::ui::RenderMode::WorldSpace;
  canvas->sortingOrder = 60;
  go->GetOrAddComponent<engine::ui::RectTransform>()->sizeDelta = {1200, 240};
  // Turns canvas units into world units: 1200 by 240 becomes about 1.38 by 0.28.
  go->transform().set_localScale({0.00115f, 0.00115f, 0.00115f});

  GameObject* textGo = GameObject::Create("Text");
  textGo->transform().SetParent(&go->transform(), false);
  textGo->AddComponent<engine::ui::RectTransform>()->sizeDelta = {1200, 240};
  auto* text = textGo->AddComponent<engine::ui::Text>();
  text->font = "LegacyRuntime.ttf";
  text->fontSize = 40;
  text->alignment = engine::ui::TextAnchor::MiddleCenter;
  text->color = {0.92f, 0.95f, 1, 0.95f};
  text->text = "Deep space…";
  text->raycastTarget = false;

  // Parented first, then placed, because the local position below is meant relative to the
  // cockpit.
  if (GameObject* cockpit = _cockpit.get()) go->transform().SetParent(&cockpit->transform(), false);
  go->transform().set_localPosition({0, -0.32f, 0.85f});
  go->transform().set_localRotation(engine::Quaternion::identity());
  _caption = engine::Ref(text);
}

void TarvelEarthLanding360::SetCaption(const std::string& text) {
  if (engine::ui::Text* caption = _caption.get()) caption->text = text;
}

// Places the Earth for progress u from the current head pose, so it follows the player's gaze on
// each call instead of staying at a fixed point. Without a camera the head counts as the origin,
// looking forward.
void TarvelEarthLanding360::Animate(float u) {
  engine::Camera* cam = ResolveCamera();
  const engine::Vector3 head = cam ? cam->transform().position() : engine::Vector3{};
  engine::Vector3 gaze = cam ? cam->transform().forward() : engine::Vector3::forward();
  // Looking steeply up or down would put the Earth overhead or underfoot.
  if (std::fabs(engine::Vector3::Dot(gaze, engine::Vector3::up())) > 0.85f) gaze = engine::Vector3::forward();
  const engine::Vector3 raw = gaze * 0.85f + engine::Vector3::down() * 0.45f;
  const engine::Vector3 dir = raw.magnitude() > 1e-5f ? raw.normalized() : engine::Vector3{};

  if (GameObject* earth = _earth.get()) {
    const float c = std::clamp(u, 0.0f, 1.0f);
    // Smoothstep, slow at both ends. For u = 0.25, s = 0.0625 * 2.5 = 0.156, which with the
    // defaults gives a distance of about 37.2 and a scale of about 6.7; at u = 0.5 they are 26.5
    // and 10.5.
    const float s = c * c * (3 - 2 * c);
    const float distance = earthStartDistance + (earthEndDistance - earthStartDistance) * s;
    const float scale = earthStartScale + (earthEndScale - earthStartScale) * s;
    earth->transform().set_position(head + dir * distance);
    earth->transform().set_localScale({scale, scale, scale});
    earth->transform().set_rotation(
        engine::Quaternion::AngleAxis(static_cast<float>(Time::deltaTime()) * 6, engine::Vector3::up()) *
        earth->transform().rotation());
  }
  // Rewrites the caption on each call, so any other text lasts only until the next Animate.
  SetCaption(CaptionFor(u));
}

// Swaps space for the reception look while the caption carries over. Clearing the cockpit
// reference also stops LateUpdate from moving an object whose destruction is pending.
engine::Routine TarvelEarthLanding360::BuildingArrivalPhase() {
  for (Ref<GameObject>* held : {&_cockpit, &_earth}) {
    if (GameObject* go = held->get()) engine::Object::Destroy(go);
    *held = nullptr;
  }
  if (engine::ui::ParticleSystem* stars = _stars.get()) engine::Object::Destroy(&stars->gameObject());
  _stars = nullptr;

  TarvelReceptionLook::ApplyAllCameras();

  if (engine::ui::Text* caption = _caption.get()) {
    caption->text = "Entering interactive Tarvel reception…";
    caption->color = {0.95f, 0.92f, 0.75f, 1};
    // The cockpit's destroy is still pending: moving the canvas out now keeps it alive.
    engine::Transform* canvas = caption->transform().parent();
    engine::Camera* cam = ResolveCamera();
    if (canvas && cam) {
      canvas->SetParent(nullptr, true);
      const engine::Vector3 forward = cam->transform().forward();
      canvas->set_position(cam->transform().position() + forward * 1.6f + engine::Vector3::up() * 0.05f);
      // Drops the pitch so the text stands upright. The limit of 0.01 is a squared length: below
      // 0.1 the gaze is nearly vertical and has no dependable heading, so the canvas keeps its
      // rotation.
      const engine::Vector3 flat{forward.x, 0, forward.z};
      if (flat.sqrMagnitude() > 0.01f)
        canvas->set_rotation(engine::Quaternion::LookRotation(flat.normalized(), engine::Vector3::up()));
    }
  }

  const double t0 = Time::realtimeSinceStartup();
  while (Time::realtimeSinceStartup() - t0 < 1.2) {
    HideAllLoginUi(true);
    if (_caption && Time::realtimeSinceStartup() - t0 > 0.5)
      SetCaption("Look ahead — your access-code board follows you");
    co_await engine::NextFrame{};
  }
  // Once detached from the cockpit the canvas is no longer under the intro's root, so
  // CleanupVisuals would not reach it; it has to be destroyed here.
  if (engine::ui::Text* caption = _caption.get()) {
    if (engine::Transform* canvas = caption->transform().parent()) engine::Object::Destroy(&canvas->gameObject());
    _caption = nullptr;
  }
}

engine::Routine TarvelEarthLanding360::PlayNarrationAsync() {
  // The callback captures this by reference, which works because the routine stays suspended, with
  // the variable alive, until LoadAsync has made its one call.
  std::shared_ptr<engine::AudioClip> clip;
  co_await Tarvel::Audio::TarvelStreamingAudio::LoadAsync("TarvelWelcomeNarration",
                                                           [&clip](std::shared_ptr<engine::AudioClip> c) { clip = c; });
  if (!clip) {
    Player::Current().log().Warning("[Tarvel Landing] narration clip missing");
    co_return;
  }
  // The source sits on the intro's own object, not under the scenery root, so CleanupVisuals does
  // not cut the narration off; AbortForLobby does, by destroying the object.
  auto* source = gameObject().AddComponent<engine::AudioSource>();
  source->clip = clip;
  source->spatialBlend = 0;
  source->loop = false;
  source->volume = 0.85f;
  source->priority = 0;
  source->Play();
  _narration = engine::Ref(source);
  Player::Current().log().Info("[Tarvel Landing] narration playing");
}

// The running flag falls before MarkComplete, which invokes the completed signal: a listener that
// asks IntroDone from its handler must already get true.
void TarvelEarthLanding360::Finish() {
  SetRunning(false);
  TarvelEarthSplash::MarkComplete();
  Player::Current().log().Info("[Tarvel Landing] Earth arrival complete (360 + narration)");
}

// AbortForLobby can call this at any stage, so a missing root is accepted. The references are
// cleared at once because destruction is deferred and LateUpdate must not go on using the objects.
void TarvelEarthLanding360::CleanupVisuals() {
  if (GameObject* root = GameObject::Find("TQ_EarthLanding360")) engine::Object::Destroy(root);
  _earth = nullptr;
  _earthMat = nullptr;
  _cockpit = nullptr;
  _caption = nullptr;
  // The intro's dark space sky must not linger behind the reception.
  TarvelReceptionLook::ApplyEnvironment();
}

// Ends the intro from outside. It also works when none was created, as on the skip path in Boot:
// the flags are settled, the loop finds nothing and the name sweep removes leftovers.
void TarvelEarthLanding360::AbortForLobby(const std::string& reason) {
  SetRunning(false);
  TarvelEarthSplash::MarkComplete();
  Player& p = Player::Current();
  p.log().Info("[Tarvel Landing] AbortForLobby — " + reason);
  for (TarvelEarthLanding360* intro : p.FindObjectsOfType<TarvelEarthLanding360>(true)) {
    // Routines stop first so Run cannot resume on scenery that is being removed. Each step has its
    // own try, so a failure in one still lets the cleanup and the Destroy run.
    try {
      intro->StopAllRoutines();
    } catch (...) {
    }
    try {
      intro->CleanupVisuals();
    } catch (...) {
    }
    engine::Object::Destroy(&intro->gameObject());
  }
  for (const char* name : {"TQ_EarthLanding360", "TQ_EarthSplash", "TQ_Earth", "TQ_EarthLanding"})
    if (GameObject* go = GameObject::Find(name)) engine::Object::Destroy(go);
}

// Repeated on each frame of the intro, since canvases can appear late. Passing false touches only
// the three names below; the canvas scan is for hiding.
void TarvelEarthLanding360::HideAllLoginUi(bool hide) {
  for (const char* name : {"LoginCanvas", "TQ_EarthSplash", "Connection Canvas"})
    if (GameObject* go = GameObject::Find(name)) go->SetActive(!hide);
  if (!hide) return;
  for (engine::ui::Canvas* canvas : engine::FindObjectsOfType<engine::ui::Canvas>()) {
    GameObject& go = canvas->gameObject();
    if (!go.activeInHierarchy()) continue;  // switched off earlier in this pass
    const std::string n = go.name();
    // Exemptions are tested before the hiding rule and win over it: a canvas called TQ_LobbyLogin
    // would stay on although its name contains Login.
    if (n.starts_with("TQ_Earth") || Contains(n, "LandingCaption")) continue;
    if (n.starts_with("TQ_Dedicated") || n.starts_with("TQ_Lobby")) continue;
    if (Contains(n, "WorldHost") || Contains(n, "WorldJoin") || Contains(n, "WorldCast") || Contains(n, "WorldSignOut") ||
        Contains(n, "RoleTools"))
      continue;
    if (Contains(n, "Login") || n == "Tarvel_LobbyCanvas" || Contains(n, "Connection")) go.SetActive(false);
  }
}

}  // namespace Tarvel::UI
