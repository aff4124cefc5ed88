#pragma once
// The outdoor look of a site: the scene's sun set from the shift hour, a coastal sky, a linear haze,
// the global sun values the sunlit material reads, two synthesised sound beds (wind and surf) that
// follow the head, and crew figures with an idle sway and a name label. Beginning a site silences
// the arrival-pad aura loop and saves the scene light; End restores both and the lobby's open sky.
//
// State is static (kept per player). The sound root is the service's own; crew figures belong to
// the site root they are placed under and go with it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/core/Component.h"
#include "platform/core/Routine.h"
#include "platform/math/Math.h"

namespace Tarvel::XR {

class TarvelSiteAtmosphere {
 public:
  static constexpr const char* SoundRootName = "TQ_SiteSound";
  static constexpr int SampleRate = 22050;
  static constexpr std::size_t SeamSamples = 882;  // 40 ms
  static constexpr engine::Color SunColor{1.05f, 0.96f, 0.82f, 1};
  static constexpr float SiteAmbient = 0.42f;

  static void Begin(engine::Transform* site, float hour, bool placeCrew);
  static void End();
  // One crew figure "TQ_Npc_" + role under the site; nothing for a blank role.
  static void PlaceCrew(engine::Transform* site, const std::string& role, engine::Vector3 localPos, float yaw);
  static void ClearFogForPhoto();

  // The hour that sets the sun (10.5 until a site begins with another).
  static float ShiftHour();
  // The sun's Euler angles (elevation, azimuth, 0) for an hour.
  static engine::Vector3 SunAngles(float hour);
  // The sound root while a site runs, else null.
  static engine::GameObject* SoundRoot();

  // The bed samples at t seconds, before clamping.
  static float Wind(double t);
  static float Surf(double t);
  // A mono looping clip of `seconds` at 22050 samples per second, clamped to -1..1, whose last
  // 40 ms blend into the 40 ms that lead into its first sample, so the wrap is seamless.
  static std::shared_ptr<engine::AudioClip> Loop(const std::string& name, double seconds,
                                                 const std::function<float(double)>& sample);
  // The samples of such a loop.
  static std::vector<float> LoopSamples(double seconds, float (*sample)(double));
  // Starts synthesising the two beds on a worker thread (start-up hook, any scene), so that no
  // site's first frame spends milliseconds on them; Begin makes them itself when they are not ready.
  static void PrepareBeds();

 private:
  static void ApplySun();
  static void ApplySkyAndHaze();
  static void DuckArrivalPad();
  static void RestoreArrivalPad();
  static void SiteSound(engine::Transform* site);
  static void EndSound();
  static void Bed(engine::Transform& root, const std::string& name, std::shared_ptr<engine::AudioClip> clip,
                  engine::Vector3 localPos, float spatial, float volume, float minDistance, float maxDistance);
  static void Crew(engine::Transform* site);
  static void Figure(engine::Transform& site, const std::string& role, engine::Vector3 localPos, float yaw);
};

// On the sound root: for its first 2.8 s keeps the listener and restarts any bed that is not playing.
class TarvelSiteSoundKeep : public engine::Behaviour {
 protected:
  void Start() override;

 private:
  engine::Routine Keep();
};

// The idle sway of a crew figure's body and arm, on scaled time.
class TarvelCrewIdle : public engine::Behaviour {
 public:
  TarvelCrewIdle();
  engine::Ref<engine::Transform> Body, Arm;
  float seed() const { return _seed; }

 protected:
  void Update() override;

 private:
  float _seed;
};

// Turns a crew label toward the main camera by yaw only, after each frame's updates.
class TarvelCrewLabel : public engine::Behaviour {
 protected:
  void LateUpdate() override;
};

}  // namespace Tarvel::XR
