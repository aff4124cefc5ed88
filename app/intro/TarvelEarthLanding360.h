#pragma once
// The Earth-arrival intro's component and the running half of the intro-done signal:
// the start-up hook that starts or skips the intro, the abort for the lobby, and the
// rule that hides the login canvases while the intro shows.
#include <memory>
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"
#include "platform/render/Material.h"

namespace engine {
class Camera;
class AudioSource;
namespace ui {
class Text;
class ParticleSystem;
}  // namespace ui
}  // namespace engine

namespace Tarvel::UI {

class TarvelEarthLanding360 : public engine::Behaviour {
 public:
  // Tuning; the approach lasts max(6, duration * 0.65) seconds.
  float duration = 11;
  float earthStartDistance = 42;
  float earthEndDistance = 11;
  float earthStartScale = 5;
  float earthEndScale = 16;

  static bool IsRunning();
  // Intro done: complete and not running.
  static bool IntroDone();
  // Start-up hook, once per process after the first scene has loaded.
  static void Boot();
  static void AbortForLobby(const std::string& reason);
  static void HideAllLoginUi(bool hide);

  // The caption for approach progress u (0..1).
  static const char* CaptionFor(float u);
  float ApproachSeconds() const;

  // Destroys the intro's scenery and applies the reception look.
  void CleanupVisuals();

 protected:
  void Start() override;
  void LateUpdate() override;
  // Throws on failure; the intro then finishes at once without visuals.
  virtual void BuildScene();

 private:
  engine::Routine Run();
  void ApplyDarkSpaceSkybox();
  void BuildStarfield(engine::Transform& parent);
  void BuildEarth(engine::Transform& parent);
  void BuildCockpit(engine::Transform& parent);
  void CreateBar(engine::Transform& cockpit, const char* name, engine::Vector3 localPosition,
                 engine::Vector3 localScale);
  void BuildCaption();
  void Animate(float u);
  engine::Routine BuildingArrivalPhase();
  engine::Routine PlayNarrationAsync();
  void SetCaption(const std::string& text);
  void Finish();
  static engine::Camera* ResolveCamera();
  static void SetRunning(bool value);

  engine::Ref<engine::GameObject> _earth;
  std::shared_ptr<engine::Material> _earthMat;
  engine::Ref<engine::GameObject> _cockpit;
  engine::Ref<engine::ui::Text> _caption;
  engine::Ref<engine::AudioSource> _narration;
  engine::Ref<engine::ui::ParticleSystem> _stars;
};

}  // namespace Tarvel::UI
