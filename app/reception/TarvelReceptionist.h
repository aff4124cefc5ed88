#pragma once
// The receptionist behind the reception desk: a life-size photo card that greets the user with
// the spoken check-in, four subtitle lines on the sign-in board meanwhile, and a small set of
// animation anchors (jaw, head, arms) that move while she talks.
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"
#include "platform/math/Math.h"

namespace engine {
class AudioSource;
namespace ui {
class Text;
}
}  // namespace engine

namespace Tarvel::Audio {
class TarvelNarrationPlayer;
}

namespace Tarvel::UI {

class TarvelReceptionist : public engine::Behaviour {
 public:
  static constexpr const char* ClipName = "TarvelReceptionNarration";
  // How long the subtitle timeline takes the clip to be.
  static constexpr double SpeechSeconds = 20.2;
  static const std::vector<std::string>& CheckInLines();
  static constexpr const char* NoVoiceLine = "Welcome — your access code is on this board.";
  static constexpr const char* ClosingLine = "When the code is approved, you are ready.";

  // "TQ_Receptionist" under `parent`, built.
  static TarvelReceptionist* Spawn(engine::Transform* parent);
  // Starts the check-in speech unless one is running.
  void SpeakCheckIn();
  bool talking() const { return _talking; }

  // The subtitle line for `elapsed` seconds into a timeline of `lineCount` lines over `duration`.
  static int SubtitleIndex(double elapsed, int lineCount, double duration);

 private:
  static engine::Routine PlayOnNarrator(Audio::TarvelNarrationPlayer* narrator,
                                        engine::Ref<TarvelReceptionist> listener);
  void Build();
  void BuildSpeechBubble();
  static void SetHeadSubtitle(const std::string& line);
  engine::Routine SpeakRoutine();
  engine::Routine GestureAndSubtitles(std::vector<std::string> lines, double start, double duration,
                                      engine::Vector3 jawRest);

  engine::Ref<engine::GameObject> _root, _torso, _head, _jaw, _armL, _armR;
  engine::Ref<engine::AudioSource> _voice;
  engine::Ref<engine::ui::Text> _speechBubble;
  bool _talking = false;
  engine::RoutineHandle _gesture;
  engine::Ref<Audio::TarvelNarrationPlayer> _narrator;
  bool _voiceEnded = false;
};

}  // namespace Tarvel::UI
