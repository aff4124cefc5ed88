/*
 * Gives a workplace its sun, sky, haze, looping wind and surf and, on request, two crew figures.
 * Begin first undoes a running site through End, then saves the scene light and the aura's volume
 * before changing them; End puts both back from state held per app instance. The sound loops are
 * computed from noise, ahead of time on another thread through PrepareBeds or else when a site
 * first needs them. Small components keep the loops playing, sway the figures and turn their
 * labels to the camera.
 */
#include "app/workplace/TarvelSiteAtmosphere.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <random>

#include "app/audio/TarvelAuraAudio.h"
#include "app/audio/TarvelNarrationPlayer.h"
#include "app/looks/TarvelReceptionLook.h"
#include "app/looks/TarvelTexturedUnlit.h"
#include "app/workplace/TarvelHead.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Clock.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Light.h"
#include "platform/graphics/MeshFilter.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/text/Strings.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

namespace Tarvel::XR {
namespace {

using engine::Color;
using engine::GameObject;
using engine::Quaternion;
using engine::Transform;
using engine::Vector3;

// The two beds' samples, made once per app instance.
struct BedSamples {
  // Mono samples from -1 to 1 at SampleRate: three seconds of wind, four of surf.
  std::vector<float> wind, surf;
};

struct SiteState {
  float shiftHour = 10.5f;
  engine::Ref<engine::Light> light;
  Quaternion lightRot;
  Color lightColor;
  float lightIntensity = 0;
  // Tells whether the three light values above hold a saved state; End restores them only then.
  bool lightSaved = false;
  float auraVolume = -1;  // below 0: nothing saved
  std::shared_ptr<engine::Material> sky;  // made once, reused by every site
  engine::Ref<GameObject> soundRoot;
  std::mt19937 random{std::random_device{}()};
  std::shared_future<BedSamples> beds;  // valid once PrepareBeds ran or a site began
};

SiteState& Site() { return engine::Player::Current().Statics<SiteState>(); }

Transform* HeadCamera() {
  engine::Camera* camera = TarvelHead::Camera();
  return camera ? &camera->transform() : nullptr;
}

// Rounds to the nearest whole number, with exact halves going to the even neighbour: 2.5 gives 2 *
// round(1.25) = 2, and 3.5 gives 2 * round(1.75) = 4.
double RoundHalfEven(double x) {
  const double nearest = std::round(x);  // halves away from zero
  return std::fabs(x - std::trunc(x)) == 0.5 ? 2 * std::round(x / 2) : nearest;
}

engine::AudioSource* AuraSource() {
  auto* aura = engine::FindObjectOfType<Audio::TarvelAuraAudio>();
  return aura ? aura->source() : nullptr;
}

GameObject* Part(Transform& figure, const std::string& name, engine::PrimitiveType shape, Vector3 pos, Vector3 scale,
                 Color color) {
  // Made from the shape's mesh directly: the figures have no colliders.
  GameObject* part = GameObject::Create(name);
  part->transform().SetParent(&figure, false);
  part->transform().set_localPosition(pos);
  part->transform().set_localRotation(Quaternion::identity());
  part->transform().set_localScale(scale);
  part->AddComponent<engine::MeshFilter>()->set_sharedMesh(engine::Graphics::Current().PrimitiveMesh(shape));
  part->AddComponent<engine::MeshRenderer>()->set_sharedMaterial(UI::TarvelTexturedUnlit::CreateSunlit(nullptr, 1, 1, color));
  return part;
}

void Label(Transform& figure, const std::string& role) {
  GameObject* label = GameObject::Create("Label");
  label->transform().SetParent(&figure, false);
  label->transform().set_localPosition({0, 2.05f, 0});
  // Scales the canvas from its layout units to the site's: 360 by 64 becomes 1.26 by 0.224.
  label->transform().set_localScale({0.0035f, 0.0035f, 0.0035f});
  label->AddComponent<engine::ui::Canvas>()->renderMode = engine::ui::RenderMode::WorldSpace;
  label->GetOrAddComponent<engine::ui::RectTransform>()->sizeDelta = {360, 64};
  GameObject* textGo = GameObject::Create("Text");
  textGo->transform().SetParent(&label->transform(), false);
  textGo->AddComponent<engine::ui::RectTransform>()->Stretch();
  auto* text = textGo->AddComponent<engine::ui::Text>();
  text->font = "LegacyRuntime.ttf";
  text->fontSize = 42;
  text->alignment = engine::ui::TextAnchor::MiddleCenter;
  text->color = {1, 0.95f, 0.8f, 1};
  text->text = role;
  text->raycastTarget = false;
  label->AddComponent<TarvelCrewLabel>();
}

}  // namespace

float TarvelSiteAtmosphere::ShiftHour() { return Site().shiftHour; }

GameObject* TarvelSiteAtmosphere::SoundRoot() { return Site().soundRoot.get(); }

// Maps the hours 6 to 18 onto a from 0 to 1 and clamps the rest, so night hours get the sun of the
// nearer end. The pitch rises to 58 degrees at noon and falls again while the yaw runs from -70 to
// 80. At 10.5, a is 0.375, which gives a pitch of about 53.6 and a yaw of -13.75.
Vector3 TarvelSiteAtmosphere::SunAngles(float hour) {
  const float a = std::clamp((hour - 6) / 12, 0.0f, 1.0f);
  return {58 * std::sin(a * engine::kPi), a * 150 - 70, 0};
}

// Without a site nothing happens, and a running site is left as it is.
void TarvelSiteAtmosphere::Begin(Transform* site, float hour, bool placeCrew) {
  if (!site) return;
  End();  // a running site is undone first, so the light it saved comes back before it is saved again
  // An hour of zero or below counts as not given and becomes 10.5.
  Site().shiftHour = hour > 0.01f ? hour : 10.5f;
  engine::Graphics::Current().anisotropicFiltering = engine::AnisotropicFiltering::ForceEnable;
  ApplySun();
  ApplySkyAndHaze();
  DuckArrivalPad();
  SiteSound(site);
  if (placeCrew) Crew(site);
}

// The light is found by its object name. When there is none, nothing is saved and the shader
// globals stay at the neutral values End has just set.
void TarvelSiteAtmosphere::ApplySun() {
  SiteState& s = Site();
  GameObject* go = GameObject::Find("Directional Light");
  engine::Light* light = go ? go->GetComponent<engine::Light>() : nullptr;
  s.light = engine::Ref<engine::Light>(light);
  if (!light) return;
  s.lightRot = light->transform().rotation();
  s.lightColor = light->color;
  s.lightIntensity = light->intensity;
  s.lightSaved = true;
  light->transform().set_rotation(Quaternion::Euler(SunAngles(s.shiftHour)));
  light->color = {1, 0.94f, 0.82f, 1};
  light->intensity = 1.25f;
  // A directional light shines along its forward axis, so the way to the sun is the opposite.
  const Vector3 toSun = -light->transform().forward();
  engine::Shader::SetGlobalVector("_TQSunDir", {toSun.x, toSun.y, toSun.z, 0});
  engine::Shader::SetGlobalColor("_TQSunColor", SunColor);
  engine::Shader::SetGlobalFloat("_TQAmbient", SiteAmbient);
}

void TarvelSiteAtmosphere::ApplySkyAndHaze() {
  SiteState& s = Site();
  engine::RenderSettings& rs = engine::Graphics::Current().renderSettings;
  // Without the sky shader the old skybox and ambient settings stay; the haze and the camera
  // changes below apply either way.
  if (auto shader = engine::Shader::Find("Skybox/Procedural")) {
    if (!s.sky) {
      s.sky = std::make_shared<engine::Material>(shader);
      s.sky->name = "TQ_CoastalSky";
    }
    s.sky->SetFloat("_SunSize", 0.045f);
    s.sky->SetFloat("_SunSizeConvergence", 2);
    s.sky->SetFloat("_AtmosphereThickness", 1.15f);
    s.sky->SetColor("_SkyTint", {0.42f, 0.62f, 0.92f, 1});
    s.sky->SetColor("_GroundColor", {0.22f, 0.38f, 0.44f, 1});
    s.sky->SetFloat("_Exposure", 1.28f);
    rs.skybox = s.sky;
    rs.ambientMode = engine::AmbientMode::Skybox;
    rs.ambientIntensity = 1.1f;
  }
  rs.fog = true;
  rs.fogMode = engine::FogMode::Linear;
  rs.fogColor = {0.64f, 0.74f, 0.80f, 1};
  // Linear haze begins at 16 and is complete at 72, so something 44 away is half covered.
  rs.fogStartDistance = 16;
  rs.fogEndDistance = 72;
  // A camera that clears to a plain colour would not show the sky. A far plane below 120 is moved
  // out to 160, well past the end of the haze: 100 becomes 160, while 130 stays.
  for (engine::Camera* camera : engine::FindObjectsOfType<engine::Camera>()) {
    camera->clearFlags = engine::CameraClearFlags::Skybox;
    if (camera->farClipPlane < 120) camera->farClipPlane = 160;
  }
}

// Must not run twice without a restore between, or the saved volume would be the ducked 0; the End
// at the head of Begin sees to that. Without an aura source the saved value stays below 0.
void TarvelSiteAtmosphere::DuckArrivalPad() {
  if (engine::AudioSource* source = AuraSource()) {
    Site().auraVolume = source->volume;
    source->volume = 0;
  }
}

void TarvelSiteAtmosphere::RestoreArrivalPad() {
  SiteState& s = Site();
  if (s.auraVolume < 0) return;
  if (engine::AudioSource* source = AuraSource()) source->volume = s.auraVolume;
  // Marks the volume as given back, so a further End does not overwrite one set since.
  s.auraVolume = -1;
}

// A slow envelope times a faster noise spread over -1 to 1. With noise between 0 and 1 the
// envelope runs from 0.28 to 0.83, so gusts swell and fade but the wind does not fall silent.
float TarvelSiteAtmosphere::Wind(double t) {
  const float x = static_cast<float>(t);
  return (0.55f * engine::PerlinNoise(0.35f * x, 0.2f) + 0.28f) * (2 * engine::PerlinNoise(4.2f * x, 1.7f) - 1);
}

// Built like Wind, with a regular swell as envelope: it runs between 0.18 and 0.90 and repeats
// about every 1.18 seconds. Four seconds hold 3.4 swells, so the loop does not close by itself and
// needs the seam in Synthesise.
float TarvelSiteAtmosphere::Surf(double t) {
  const float x = static_cast<float>(t);
  return (0.72f * std::fabs(std::sin(0.85f * engine::kPi * x)) + 0.18f) * (2 * engine::PerlinNoise(6 * x, 3.2f) - 1);
}

namespace {

// Makes at least one sample, even for a length of zero, and limits each computed value to -1 to 1.
template <class Sample>
std::vector<float> Synthesise(double seconds, const Sample& sample) {
  const std::size_t n = static_cast<std::size_t>(std::max(1.0, RoundHalfEven(seconds * TarvelSiteAtmosphere::SampleRate)));
  const double rate = TarvelSiteAtmosphere::SampleRate;
  const auto at = [&](double t) { return std::clamp(sample(t), -1.0f, 1.0f); };
  std::vector<float> samples(n);
  for (std::size_t i = 0; i < n; ++i) samples[i] = at(static_cast<double>(i) / rate);
  // The tail fades into the stretch of the signal that leads into the first sample, so that the
  // last sample runs on into the first when the clip wraps.
  const std::size_t seam = std::min(TarvelSiteAtmosphere::SeamSamples, n);
  for (std::size_t i = 0; i < seam; ++i) {
    float& tail = samples[n - seam + i];
    // Reads the signal at times before zero, so a sample function must accept negative seconds.
    // The last step reads one sample before time zero. With a seam of 4 the weights are 0, 0.25,
    // 0.5 and 0.75; a clip shorter than the seam is faded over its whole length.
    const float lead = at((static_cast<double>(i) - static_cast<double>(seam)) / rate);
    tail += (static_cast<float>(i) / static_cast<float>(seam)) * (lead - tail);
  }
  return samples;
}

// Pure computation: safe on any thread.
BedSamples MakeBeds() {
  return {TarvelSiteAtmosphere::LoopSamples(3, &TarvelSiteAtmosphere::Wind),
          TarvelSiteAtmosphere::LoopSamples(4, &TarvelSiteAtmosphere::Surf)};
}

// The prepared beds when they are ready, else made here and now.
const BedSamples& Beds() {
  SiteState& s = Site();
  if (!s.beds.valid() || s.beds.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    // The result is stored in the same kind of future that PrepareBeds leaves, so later sites
    // reuse it. Once ready, the future is not replaced, which keeps the returned reference valid.
    std::promise<BedSamples> made;
    made.set_value(MakeBeds());
    s.beds = made.get_future().share();
  }
  return s.beds.get();
}

}  // namespace

std::vector<float> TarvelSiteAtmosphere::LoopSamples(double seconds, float (*sample)(double)) {
  return Synthesise(seconds, sample);
}

std::shared_ptr<engine::AudioClip> TarvelSiteAtmosphere::Loop(const std::string& name, double seconds,
                                                               const std::function<float(double)>& sample) {
  return engine::AudioClip::Create(name, Synthesise(seconds, sample), 1, SampleRate);
}

void TarvelSiteAtmosphere::PrepareBeds() {
  SiteState& s = Site();
  // Does nothing once beds are under way or made, so repeated calls start no second computation.
  if (!s.beds.valid()) s.beds = std::async(std::launch::async, &MakeBeds).share();
}

void TarvelSiteAtmosphere::Bed(Transform& root, const std::string& name, std::shared_ptr<engine::AudioClip> clip,
                               Vector3 localPos, float spatial, float volume, float minDistance, float maxDistance) {
  GameObject* bed = GameObject::Create("TQ_Snd_" + name);
  bed->transform().SetParent(&root, false);
  bed->transform().set_localPosition(localPos);
  auto* source = bed->AddComponent<engine::AudioSource>();
  // Playback waits for the Play call below, when the clip, loop and levels are set.
  source->playOnAwake = false;
  source->clip = std::move(clip);
  source->loop = true;
  source->spatialBlend = spatial;
  source->volume = volume;
  source->minDistance = minDistance;
  source->maxDistance = maxDistance;
  source->rolloffMode = engine::AudioRolloffMode::Linear;
  source->Play();
}

// Hangs the sounds on the head camera so that they travel with the worker, or on the site when
// there is no camera.
void TarvelSiteAtmosphere::SiteSound(Transform* site) {
  EndSound();
  try {
    Audio::TarvelNarrationPlayer::EnsureListener();
  } catch (...) {
  }
  GameObject* root = GameObject::Create(SoundRootName);
  engine::Object::DontDestroyOnLoad(root);
  Transform* camera = HeadCamera();
  root->transform().SetParent(camera ? camera : site, false);
  root->transform().set_localPosition(Vector3::zero());
  // Stored before the beds are fetched, so EndSound can still remove the root if making them
  // throws.
  Site().soundRoot = engine::Ref<GameObject>(root);
  const BedSamples& beds = Beds();
  Bed(root->transform(), "Wind", engine::AudioClip::Create("TQ_Wind", beds.wind, 1, SampleRate), Vector3::zero(), 0,
      0.82f, 1, 40);
  Bed(root->transform(), "Surf", engine::AudioClip::Create("TQ_Surf", beds.surf, 1, SampleRate), Vector3::zero(), 0,
      0.70f, 1, 40);
  root->AddComponent<TarvelSiteSoundKeep>();
}

void TarvelSiteAtmosphere::EndSound() {
  SiteState& s = Site();
  if (GameObject* root = s.soundRoot.get()) engine::Object::Destroy(root);
  s.soundRoot.reset();
}

void TarvelSiteAtmosphere::Crew(Transform* site) {
  PlaceCrew(site, "Barrier crew", {-1.15f, 0, 10.2f}, 200);
  PlaceCrew(site, "Plant operator", {2.15f, 0, 22.4f}, 40);
}

// The trimmed role names the figure and is its label text; a role of blanks alone makes no figure.
void TarvelSiteAtmosphere::PlaceCrew(Transform* site, const std::string& role, Vector3 localPos, float yaw) {
  const std::string trimmed = engine::Trim(role);
  if (!site || trimmed.empty()) return;
  Figure(*site, trimmed, localPos, yaw);
}

// Builds the figure from primitive shapes around an origin at its feet, in site coordinates with
// the yaw in degrees. Only the vest and the arm are handed to TarvelCrewIdle; head and legs stay
// still.
void TarvelSiteAtmosphere::Figure(Transform& site, const std::string& role, Vector3 localPos, float yaw) {
  GameObject* figure = GameObject::Create("TQ_Npc_" + role);
  Transform& t = figure->transform();
  t.SetParent(&site, false);
  t.set_localPosition(localPos);
  t.set_localRotation(Quaternion::Euler(0, yaw, 0));
  using engine::PrimitiveType;
  GameObject* vest = Part(t, "Vest", PrimitiveType::Capsule, {0, 1.05f, 0}, {0.36f, 0.28f, 0.22f}, {0.95f, 0.55f, 0.08f});
  Part(t, "Head", PrimitiveType::Sphere, {0, 1.62f, 0}, {0.22f, 0.24f, 0.22f}, {0.55f, 0.40f, 0.32f});
  GameObject* arm = Part(t, "Arm", PrimitiveType::Capsule, {0.22f, 1.05f, 0.12f}, {0.08f, 0.22f, 0.08f}, {0.16f, 0.20f, 0.28f});
  Part(t, "Legs", PrimitiveType::Capsule, {0, 0.42f, 0}, {0.22f, 0.28f, 0.16f}, {0.10f, 0.12f, 0.16f});
  Label(t, role);
  auto* idle = figure->AddComponent<TarvelCrewIdle>();
  idle->Body = engine::Ref<Transform>(&vest->transform());
  idle->Arm = engine::Ref<Transform>(&arm->transform());
}

// Haze would lie over a photographed surroundings too. Only the switch changes here, and the next
// Begin turns it on again.
void TarvelSiteAtmosphere::ClearFogForPhoto() { engine::Graphics::Current().renderSettings.fog = false; }

// Also runs when no site is active, as in the first Begin: the light and volume are then left
// alone, while the shader globals and the reception sky are set regardless.
void TarvelSiteAtmosphere::End() {
  SiteState& s = Site();
  if (s.lightSaved) {
    // The light may have been destroyed since it was saved; then there is nothing to restore it
    // to.
    if (engine::Light* light = s.light.get()) {
      light->transform().set_rotation(s.lightRot);
      light->color = s.lightColor;
      light->intensity = s.lightIntensity;
    }
  }
  s.lightSaved = false;
  engine::Shader::SetGlobalVector("_TQSunDir", {0, 1, 0, 0});
  engine::Shader::SetGlobalColor("_TQSunColor", {0, 0, 0, 0});
  engine::Shader::SetGlobalFloat("_TQAmbient", 1);
  RestoreArrivalPad();
  EndSound();
  try {
    // An error here is swallowed because Begin calls End first and would otherwise stop before
    // building the new site.
    UI::TarvelReceptionLook::ApplyOpenBlueSky();
  } catch (...) {
  }
}

// ---- components ----

void TarvelSiteSoundKeep::Start() { StartRoutine(Keep()); }

// Makes eight passes with seven waits of 0.4 seconds, so it watches for about 2.8 seconds and then
// ends. Real time is used, so a paused or slowed game clock does not stretch the waits.
engine::Routine TarvelSiteSoundKeep::Keep() {
  for (int pass = 0; pass < 8; ++pass) {
    try {
      Audio::TarvelNarrationPlayer::EnsureListener();
    } catch (...) {
    }
    for (engine::AudioSource* source : gameObject().GetComponentsInChildren<engine::AudioSource>(true))
      if (!source->isPlaying()) source->Play();
    if (pass < 7) co_await engine::WaitRealtime{0.4};
  }
}

// A random offset of 0 to 10 seconds keeps figures made together from swaying in step.
TarvelCrewIdle::TarvelCrewIdle() : _seed(std::uniform_real_distribution<float>(0, 10)(Site().random)) {}

// Sets the rotations outright from the clock, so no error builds up over frames. The body turns 6
// degrees each way in about 10.5 seconds, the arm 28 degrees in about 4.5 while keeping its 12
// degree tilt.
void TarvelCrewIdle::Update() {
  const float t = static_cast<float>(engine::Time::time()) + _seed;
  if (Transform* body = Body.get()) body->set_localRotation(Quaternion::Euler(0, 6 * std::sin(0.6f * t), 0));
  if (Transform* arm = Arm.get()) arm->set_localRotation(Quaternion::Euler(28 * std::sin(1.4f * t), 0, 12));
}

// Runs after the frame's Update calls, so it follows a camera moved there. The label's forward
// axis points away from the camera, which lets the text read the right way round.
void TarvelCrewLabel::LateUpdate() {
  engine::Camera* camera = engine::Camera::main();
  if (!camera) return;
  Vector3 direction = transform().position() - camera->transform().position();
  // Dropping the height keeps the label upright; a camera within 0.01 of straight above or below
  // then leaves no direction to turn to, and the last rotation stays.
  direction.y = 0;
  if (direction.sqrMagnitude() < 0.0001f) return;
  transform().set_rotation(Quaternion::LookRotation(direction, Vector3::up()));
  if (auto* canvas = GetComponent<engine::ui::Canvas>(); canvas && !canvas->worldCamera)
    canvas->worldCamera = engine::Ref<engine::Camera>(camera);
}

}  // namespace Tarvel::XR
