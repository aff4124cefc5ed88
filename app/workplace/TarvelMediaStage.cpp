/*
 * Shows a photo or video on a sphere around the viewer and lets a slow download lose quietly to a
 * newer request. A show first calls Clear, builds a sphere with its renderer off, notes the
 * generation, waits for the picture or the player, and goes on only if the component still lives
 * and the generation is unchanged. The renderer is switched on once the content is in place, so a
 * bare sphere is not seen. Stills and videos share one material that outlives Clear; a plate gets
 * a new one each time.
 */
#include "app/workplace/TarvelMediaStage.h"

#include <stdexcept>
#include <utility>

#include "app/looks/TarvelTexturedUnlit.h"
#include "app/workplace/TarvelAuthMedia.h"
#include "app/workplace/TarvelHead.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Collider.h"
#include "platform/graphics/Primitive.h"
#include "platform/render/Shader.h"
#include "platform/text/Strings.h"

namespace Tarvel::Media {

using engine::GameObject;
using engine::Vector3;

// Without a head camera the plate keeps its last place. The head's rotation is not read, so
// turning the head moves the view across the picture instead of dragging the picture along.
void TarvelSkyPlateFollow::LateUpdate() {
  engine::Camera* head = XR::TarvelHead::Camera();
  if (!head) return;
  transform().set_position(head->transform().position());
  transform().set_rotation(Yaw);
}

std::string TarvelMediaStage::NormalizeProjection(const std::optional<std::string>& projection) {
  std::string lower = engine::ToLower(projection.value_or(""));
  return engine::Contains(lower, "180") || engine::Contains(lower, "phone") ? "phone_180" : "equirect_360";
}

// Rewrites the part between "?" and "#" and compares parameter names without regard to case:
// "v.mp4?q=1&Sync_Token=abc#t" splits into "q=1" and "Sync_Token=abc" and comes back as
// "v.mp4?q=1&Sync_Token=***#t". A parameter without "=" is copied as it is.
std::string TarvelMediaStage::LinkForLog(const std::string& url) {
  std::size_t mark = url.find('?');
  if (mark == std::string::npos) return url;
  std::size_t end = url.find('#', mark);
  std::string query = url.substr(mark + 1, end == std::string::npos ? std::string::npos : end - mark - 1);
  std::string out;
  for (const std::string& param : engine::Split(query, '&')) {
    if (!out.empty()) out += "&";
    std::size_t equals = param.find('=');
    if (equals != std::string::npos && engine::ToLower(param.substr(0, equals)) == "sync_token")
      out += param.substr(0, equals) + "=***";
    else
      out += param;
  }
  return url.substr(0, mark + 1) + out + (end == std::string::npos ? "" : url.substr(end));
}

void TarvelMediaStage::Awake() { EnsureMaterial(); }

void TarvelMediaStage::OnDestroy() {
  Clear();
  _mat.reset();
}

// Shaders are tried in order of preference, and HasProperty guards each setting because a fallback
// may lack it. Does nothing once the material exists, so Awake and EnsureSurface can both call it.
void TarvelMediaStage::EnsureMaterial() {
  if (_mat) return;
  std::shared_ptr<const engine::Shader> shader = engine::Shader::Find("Universal Render Pipeline/Unlit");
  if (!shader) shader = engine::Shader::Find("Unlit/Texture");
  if (!shader) shader = engine::Shader::Find("Sprites/Default");
  _mat = std::make_shared<engine::Material>(shader);
  _mat->name = "TQ_MediaStage";
  if (_mat->HasProperty("_BaseColor")) _mat->SetColor("_BaseColor", engine::Color::white());
  // The worker stands inside the spheres: their inner faces are the ones to draw (a mirrored mesh
  // keeps its outer faces as front faces).
  if (_mat->HasProperty("_Cull")) _mat->SetFloat("_Cull", 1);
}

// Looks at the object's active flag and not at the renderer, so it can be true while a picture is
// still loading.
bool TarvelMediaStage::IsShowing() const {
  GameObject* surface = _meshGo.get();
  return surface && surface->activeSelf();
}

void TarvelMediaStage::Clear() {
  ++_generation;  // shows still loading become stale
  if (engine::VideoPlayer* video = _video.get()) {
    video->Stop();
    engine::Object::Destroy(video);
  }
  _video.reset();
  _still.reset();
  // The stage material outlives the surface, so the old picture is taken off it here; the next
  // show would otherwise start with it.
  if (_mat) _mat->set_mainTexture(nullptr);
  if (GameObject* surface = _meshGo.get()) engine::Object::Destroy(surface);
  _meshGo.reset();
  _renderer.reset();
  _walkMat.reset();
  _activeProjection.reset();
}

void TarvelMediaStage::SetVisible(bool visible) {
  if (GameObject* surface = _meshGo.get()) surface->SetActive(visible);
}

// Overwrites the surface handles without destroying what they held, so Clear must come first, as
// it does in both callers.
engine::MeshRenderer* TarvelMediaStage::EnsureSurface(const std::string& projection) {
  EnsureMaterial();
  const std::string normalized = NormalizeProjection(projection);
  _activeProjection = normalized;
  const bool phone = normalized == "phone_180";
  GameObject* sphere = engine::CreatePrimitive(engine::PrimitiveType::Sphere);
  sphere->set_name(phone ? "TQ_MediaPhone180" : "TQ_MediaEquirect");
  sphere->transform().SetParent(&transform(), false);
  const float r = phone ? phone180Radius : equirectRadius;
  sphere->transform().set_localPosition(phone ? Vector3{0, 1.5f, 0} : Vector3::zero());
  // The sphere's seam faces +z; turned half round, the middle of the picture lies straight ahead.
  sphere->transform().set_localRotation(engine::Quaternion::AngleAxis(180, Vector3::up()));
  // Mirrored in x so the picture reads the right way round from inside.
  sphere->transform().set_localScale({-2 * r, 2 * r, 2 * r});
  if (auto* collider = sphere->GetComponent<engine::Collider>()) engine::Object::Destroy(collider);
  auto* renderer = sphere->GetComponent<engine::MeshRenderer>();
  renderer->set_sharedMaterial(_mat);
  renderer->set_enabled(false);
  _meshGo = engine::Ref<GameObject>(sphere);
  _renderer = engine::Ref<engine::MeshRenderer>(renderer);
  return renderer;
}

engine::Task<void> TarvelMediaStage::ShowStillAsync(std::string url, std::string projection) {
  engine::Ref<TarvelMediaStage> self(this);
  Clear();
  EnsureSurface(projection);
  // Read after Clear, which advances the counter: a value taken earlier would make this show look
  // stale to itself.
  const std::uint64_t generation = _generation;
  engine::Debug::Log(std::string(LogTag) + "Loading plate\xE2\x80\xA6");
  std::shared_ptr<engine::Texture2D> texture;
  // The error is held rather than passed on at once, so that the check for staleness comes first:
  // when a replaced show's download fails, its caller gets no error.
  std::exception_ptr failure;
  try {
    texture = co_await TarvelAuthMedia::LoadTextureAsync(url);
  } catch (...) {
    failure = std::current_exception();
  }
  // The handle is tested first because _generation is a member and must not be read once the
  // component is gone.
  if (!self || generation != _generation) co_return;  // cleared or replaced meanwhile: the picture goes
  if (failure) std::rethrow_exception(failure);
  _still = std::move(texture);
  _mat->set_mainTexture(_still);
  if (engine::MeshRenderer* renderer = _renderer.get()) renderer->set_enabled(true);
  engine::Debug::Log(std::string(LogTag) + "Still " + projection + " " + LinkForLog(url));
}

engine::Task<void> TarvelMediaStage::ShowVideoOrStillAsync(std::string url, std::string projection) {
  engine::Ref<TarvelMediaStage> self(this);
  if (TarvelAuthMedia::LooksLikeImage(url)) {
    co_await ShowStillAsync(url, projection);
    co_return;
  }
  Clear();
  engine::MeshRenderer* renderer = EnsureSurface(projection);
  const std::uint64_t generation = _generation;
  auto* video = renderer->gameObject().AddComponent<engine::VideoPlayer>();
  video->playOnAwake = false;
  video->isLooping = true;
  video->renderMode = engine::VideoRenderMode::MaterialOverride;
  video->targetMaterialRenderer = engine::Ref<engine::MeshRenderer>(renderer);
  video->targetMaterialProperty = "_BaseMap";
  video->url = TarvelAuthMedia::WithToken(url);
  _video = engine::Ref<engine::VideoPlayer>(video);
  video->Prepare();
  const double started = engine::Time::realtimeSinceStartup();

  for (;;) {
    if (!self || generation != _generation) co_return;  // the stage let go of this player
    engine::VideoPlayer* current = _video.get();
    if (!current) co_return;
    if (current->isPrepared()) break;
    // Comes after the isPrepared test, so a player that is ready just at the limit still plays. On
    // timeout only the player goes; the hidden surface stays until the next Clear.
    if (engine::Time::realtimeSinceStartup() - started >= kVideoPrepareSeconds) {
      engine::Debug::LogWarning(std::string(LogTag) + "Video prepare failed \xE2\x80\x94 falling back if poster available");
      current->Stop();
      engine::Object::Destroy(current);
      _video.reset();
      throw std::runtime_error("video_prepare_failed");
    }
    co_await engine::NextFrameAsync{};
  }

  // No wait lies between the loop's last check and this line, so the handle is still filled.
  engine::VideoPlayer* current = _video.get();
  if (_mat->HasProperty("_MainTex")) current->targetMaterialProperty = "_MainTex";
  current->Play();
  if (engine::MeshRenderer* surface = _renderer.get()) surface->set_enabled(true);
  engine::Debug::Log(std::string(LogTag) + "Video " + projection + " " + LinkForLog(url));
  co_await engine::NextFrameAsync{};
}

engine::Task<void> TarvelMediaStage::ShowWalkPlateAsync(std::string url, Vector3 eye, Vector3 lookFlat) {
  co_await ShowPlateAsync(std::move(url), eye, lookFlat, false);
}

engine::Task<void> TarvelMediaStage::ShowSkyPlateAsync(std::string url, Vector3 eye, Vector3 lookFlat) {
  co_await ShowPlateAsync(std::move(url), eye, lookFlat, true);
}

engine::Task<void> TarvelMediaStage::ShowPlateAsync(std::string url, Vector3 eye, Vector3 lookFlat, bool sky) {
  engine::Ref<TarvelMediaStage> self(this);
  Clear();
  Vector3 flat{lookFlat.x, 0, lookFlat.z};
  // A look almost straight up or down has no usable heading: (0.05, -1, 0.05) flattens to a
  // squared length of 0.005, under the limit of 0.01, so world forward is used.
  if (flat.sqrMagnitude() < 0.01f) flat = Vector3::forward();
  GameObject* sphere = engine::CreatePrimitive(engine::PrimitiveType::Sphere);
  sphere->set_name(sky ? "TQ_SkyPlate" : "TQ_WalkPlate");
  sphere->transform().set_position(eye);
  const float scale = sky ? 84.0f : 56.0f;
  sphere->transform().set_localScale({scale, scale, scale});
  const engine::Quaternion facing = engine::Quaternion::LookRotation(flat.normalized(), Vector3::up()) *
                                    engine::Quaternion::AngleAxis(90, Vector3::up());
  sphere->transform().set_rotation(facing);
  if (auto* collider = sphere->GetComponent<engine::Collider>()) engine::Object::Destroy(collider);
  auto* renderer = sphere->GetComponent<engine::MeshRenderer>();
  renderer->set_enabled(false);
  // Stored before the wait, so that a Clear or a newer show during the download can find this
  // sphere and destroy it; it has no parent that would take it along.
  _meshGo = engine::Ref<GameObject>(sphere);
  _renderer = engine::Ref<engine::MeshRenderer>(renderer);
  _activeProjection = "equirect_360";
  const std::uint64_t generation = _generation;

  std::shared_ptr<engine::Texture2D> texture;
  std::exception_ptr failure;
  try {
    texture = co_await TarvelAuthMedia::LoadTextureAsync(url);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || generation != _generation) co_return;
  if (failure) {
    // Unlike a failed still, a failed plate leaves no surface behind. The generation check above
    // makes sure that Clear removes this show's sphere and not a newer one's.
    Clear();
    std::rethrow_exception(failure);
  }
  _still = std::move(texture);
  _walkMat = UI::TarvelTexturedUnlit::Create(_still, engine::Color::white(), true);
  if (engine::MeshRenderer* plate = _renderer.get()) {
    plate->set_sharedMaterial(_walkMat);
    plate->set_enabled(true);
  }
  if (sky) {
    // The follower sets the rotation from Yaw every frame, and Yaw starts as identity, so without
    // the facing the picture would swing away from the look direction. Until the picture has
    // loaded there is no follower, and the sphere waits at the eye.
    if (GameObject* plate = _meshGo.get()) plate->AddComponent<TarvelSkyPlateFollow>()->Yaw = facing;
    engine::Debug::Log(std::string(LogTag) + "Sky plate " + LinkForLog(url));
  } else {
    engine::Debug::Log(std::string(LogTag) + "Walk plate " + LinkForLog(url));
  }
}

}  // namespace Tarvel::Media
