#pragma once
// Scenario media around the worker on inverted spheres: 360° photos and videos on a 12 m sphere,
// 180° phone recordings on an 8 m sphere (both children of this component's object, so they move
// with it), and the walk plate (28 m, left where the eye was) and sky plate (42 m, following the
// head without turning) at the world root. One surface at a time: every show clears what was there.
//
// Shows are not serialised, but a show whose download ends after the stage was cleared or given a
// newer show changes nothing: every show takes the stage's generation, which `Clear` (and so every
// show) advances, and a stale one drops its picture and ends quietly.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Object.h"
#include "platform/core/Task.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/math/Math.h"
#include "platform/render/Material.h"
#include "platform/render/Texture.h"
#include "platform/video/VideoPlayer.h"

namespace Tarvel::Media {

// Keeps the sky plate centred on the head, turned by `Yaw` only, after each frame's updates.
class TarvelSkyPlateFollow : public engine::Behaviour {
 public:
  engine::Quaternion Yaw = engine::Quaternion::identity();

 protected:
  void LateUpdate() override;
};

class TarvelMediaStage : public engine::Behaviour {
 public:
  static constexpr const char* LogTag = "[Tarvel Media] ";
  static constexpr double kVideoPrepareSeconds = 25;

  // Scene values.
  float equirectRadius = 12;
  float phone180Radius = 8;

  // A surface exists and is active.
  bool IsShowing() const;
  // "equirect_360", "phone_180", or none after Clear.
  const std::optional<std::string>& ActiveProjection() const { return _activeProjection; }

  // Stops and destroys the video player, destroys the photo, the surface and the plate material;
  // each only when present, so a second call does nothing. Raises no error.
  void Clear();
  // Errors of the download ("url required", "download {0}: {1}", "texture decode failed") reach the
  // caller and leave the hidden surface.
  engine::Task<void> ShowStillAsync(std::string url, std::string projection);
  // A photo when the link is one, else a looping video; "video_prepare_failed" when it is not
  // prepared within 25 s of real time.
  engine::Task<void> ShowVideoOrStillAsync(std::string url, std::string projection);
  void SetVisible(bool visible);
  engine::Task<void> ShowWalkPlateAsync(std::string url, engine::Vector3 eye, engine::Vector3 lookFlat);
  engine::Task<void> ShowSkyPlateAsync(std::string url, engine::Vector3 eye, engine::Vector3 lookFlat);

  // "phone_180" when the lower-case projection holds "180" or "phone", else "equirect_360".
  static std::string NormalizeProjection(const std::optional<std::string>& projection);
  // The link as the log shows it: the value of any "sync_token" query parameter is "***".
  static std::string LinkForLog(const std::string& url);

  // Advances with every Clear (and so with every show): a show that started at one value and ends
  // at another was cleared or replaced meanwhile.
  std::uint64_t Generation() const { return _generation; }

  // What is shown, for the scene-mode controller, dumps and tests.
  engine::GameObject* Surface() const { return _meshGo.get(); }
  engine::MeshRenderer* SurfaceRenderer() const { return _renderer.get(); }
  engine::VideoPlayer* Video() const { return _video.get(); }
  const std::shared_ptr<engine::Texture2D>& Still() const { return _still; }
  const std::shared_ptr<engine::Material>& StageMaterial() const { return _mat; }

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  void EnsureMaterial();
  engine::MeshRenderer* EnsureSurface(const std::string& projection);
  engine::Task<void> ShowPlateAsync(std::string url, engine::Vector3 eye, engine::Vector3 lookFlat, bool sky);

  engine::Ref<engine::GameObject> _meshGo;
  engine::Ref<engine::MeshRenderer> _renderer;
  std::shared_ptr<engine::Material> _mat;
  std::shared_ptr<engine::Material> _walkMat;
  engine::Ref<engine::VideoPlayer> _video;
  std::shared_ptr<engine::Texture2D> _still;
  std::optional<std::string> _activeProjection;
  std::uint64_t _generation = 0;
};

}  // namespace Tarvel::Media
