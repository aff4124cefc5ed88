/*
 * Switches the render settings and the cameras between a flat indoor look and an open-sky look.
 * Both write the same global settings, so the one applied last wins. The sky material is made on
 * first use and shared from then on through the player's statics.
 */
#include "app/looks/TarvelReceptionLook.h"

#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Graphics.h"

namespace Tarvel::UI {

namespace {

struct LookState {
  // Kept for the life of the player, across scene loads: one sky material however often applied.
  std::shared_ptr<engine::Material> openSkyMat;
};
LookState& State() { return engine::Player::Current().Statics<LookState>(); }

// Cameras on active objects, switched-off ones included: they get the look before they are enabled.
std::vector<engine::Camera*> CamerasOnActiveObjects() { return engine::FindObjectsOfType<engine::Camera>(false); }

}  // namespace

std::shared_ptr<engine::Material> TarvelReceptionLook::OpenSkyMaterial() { return State().openSkyMat; }

void TarvelReceptionLook::ApplyEnvironment() {
  engine::RenderSettings& rs = engine::Graphics::Current().renderSettings;
  rs.skybox = nullptr;
  rs.ambientMode = engine::AmbientMode::Flat;
  rs.ambientLight = Ambient;
  rs.fog = false;
  rs.subtractiveShadowColor = engine::Color::black();
}

// The far plane is only ever raised: 30 becomes 80, while 60 stays as it is. A camera coming from
// the open sky thus keeps its longer range.
void TarvelReceptionLook::ApplyCamera(engine::Camera* camera) {
  if (!camera) return;
  camera->clearFlags = engine::CameraClearFlags::SolidColor;
  camera->backgroundColor = ClearColor;
  camera->nearClipPlane = 0.05f;
  if (camera->farClipPlane < 40) camera->farClipPlane = 80;
}

void TarvelReceptionLook::ApplyAllCameras() {
  ApplyEnvironment();
  for (engine::Camera* cam : CamerasOnActiveObjects()) ApplyCamera(cam);
}

// A missing shader is not remembered, so the next call looks for it again. The material is stored
// only once its properties are set.
void TarvelReceptionLook::EnsureOpenSkyMaterial() {
  LookState& s = State();
  if (s.openSkyMat) return;
  auto shader = engine::Shader::Find("Skybox/Procedural");
  if (!shader) {
    engine::Debug::LogWarning("[Tarvel Look] Skybox/Procedural missing — keeping scene skybox");
    return;
  }
  auto mat = std::make_shared<engine::Material>(shader);
  mat->name = "TQ_OpenBlueSky";
  mat->SetFloat("_SunSize", 0.04f);
  mat->SetFloat("_SunSizeConvergence", 5);
  mat->SetFloat("_AtmosphereThickness", 0.95f);
  mat->SetColor("_SkyTint", {0.55f, 0.65f, 0.85f, 1});
  mat->SetColor("_GroundColor", {0.35f, 0.38f, 0.32f, 1});
  mat->SetFloat("_Exposure", 1.35f);
  s.openSkyMat = mat;
}

// The ambient mode and the cameras change even when no sky material could be made; the skybox
// already in the settings is then kept.
void TarvelReceptionLook::ApplyOpenBlueSky() {
  EnsureOpenSkyMaterial();
  engine::RenderSettings& rs = engine::Graphics::Current().renderSettings;
  if (auto mat = State().openSkyMat) rs.skybox = mat;
  rs.ambientMode = engine::AmbientMode::Skybox;
  rs.ambientIntensity = 1.05f;
  rs.fog = false;
  rs.subtractiveShadowColor = engine::Color::black();
  for (engine::Camera* cam : CamerasOnActiveObjects()) {
    cam->clearFlags = engine::CameraClearFlags::Skybox;
    cam->nearClipPlane = 0.05f;
    // Outdoors needs more depth than indoors: a far plane of 60 becomes 200, while one of 80 or
    // more is kept.
    if (cam->farClipPlane < 80) cam->farClipPlane = 200;
  }
}

}  // namespace Tarvel::UI
