/*
 * Builds a photo card with a few empty anchor objects around it, then runs a speech made of two
 * routines side by side. Spawn creates and builds the object; SpeakCheckIn starts SpeakRoutine,
 * which starts GestureAndSubtitles and then waits for the voice, played by the narration player if
 * there is one and otherwise by an audio source of its own. _talking spans the whole speech: it
 * turns away a second start and keeps the gesture loop alive. Scene objects used across frames are
 * held as Ref and looked up again, since they may be destroyed mid-speech.
 */
#include "app/reception/TarvelReceptionist.h"

#include <algorithm>
#include <cmath>

#include "app/audio/TarvelNarrationPlayer.h"
#include "app/audio/TarvelStreamingAudio.h"
#include "app/looks/TarvelStreamingTex.h"
#include "app/looks/TarvelTexturedUnlit.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/graphics/Collider.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/graphics/Primitive.h"
#include "platform/text/Format.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

namespace Tarvel::UI {

using engine::GameObject;
using engine::Quaternion;
using engine::Ref;
using engine::Vector3;

namespace {

// The parent is set before the position, so `local` is measured in the parent's space.
GameObject* Anchor(const char* name, engine::Transform& parent, Vector3 local) {
  GameObject* go = GameObject::Create(name);
  go->transform().SetParent(&parent, false);
  go->transform().set_localPosition(local);
  return go;
}

}  // namespace

// Built on the first call and kept for the life of the program, so callers may hold the reference
// across frames. The number of lines sets how long each one shows: four over 20.2 s gives 5.05 s
// apiece.
const std::vector<std::string>& TarvelReceptionist::CheckInLines() {
  static const std::vector<std::string> lines = {
      "Welcome to Tarvel reception.",
      "Look at the floating board in front of you.",
      "Phone → Me → Approve Quest headset with that code.",
      "Then you enter the shared workplace to Host or Join.",
  };
  return lines;
}

// A null parent leaves the object without one. Build is called from here, so the card and anchors
// are in place before the caller gets the pointer.
TarvelReceptionist* TarvelReceptionist::Spawn(engine::Transform* parent) {
  GameObject* go = GameObject::Create("TQ_Receptionist");
  if (parent) go->transform().SetParent(parent, false);
  auto* receptionist = go->AddComponent<TarvelReceptionist>();
  receptionist->Build();
  return receptionist;
}

void TarvelReceptionist::Build() {
  engine::Player& player = engine::Player::Current();
  _root = Ref<GameObject>(&gameObject());
  // These are world values, set after parenting, so the parent's own placement does not shift her.
  transform().set_position({0.85f, 0, 3.05f});
  transform().set_rotation(Quaternion::Euler(0, 180, 0));

  auto photo = TarvelStreamingTex::LoadJpg("RxReceptionist.jpg", engine::TextureWrapMode::Clamp);
  // Second source for the same picture. If this fails too, the card gets a plain colour and a
  // warning is logged.
  if (!photo) photo = TarvelTexturedUnlit::LoadTex({"RxReceptionist"});

  GameObject* card = engine::CreatePrimitive(engine::PrimitiveType::Quad);
  card->set_name("ReceptionistCard");
  if (auto* collider = card->GetComponent<engine::Collider>()) engine::Object::Destroy(collider);
  card->transform().SetParent(&transform(), false);
  card->transform().set_localPosition({0, 1.2f, 0});
  // A one-unit quad scaled to 1.6 and centred at 1.2 spans heights 0.4 to 2.0, which puts the head
  // anchor at 1.7 inside the picture.
  card->transform().set_localScale({1.05f, 1.6f, 1});
  std::shared_ptr<engine::Material> material;
  if (photo) {
    material = TarvelTexturedUnlit::Create(photo, engine::Color::white(), false);
    player.log().Info(engine::fmt::Format("[Tarvel Reception] receptionist card {0}x{1}", photo->width(), photo->height()));
  } else {
    material = TarvelTexturedUnlit::CreateColor({0.1f, 0.28f, 0.22f, 1});
    player.log().Warning("[Tarvel Reception] RxReceptionist texture missing");
  }
  // The root turns her to the doorway, which puts the quad's face to the back wall: the card
  // shows from both sides so that the user sees her.
  if (material->HasProperty("_Cull")) material->SetFloat("_Cull", 0);
  card->GetComponent<engine::MeshRenderer>()->set_sharedMaterial(material);

  _torso = Ref<GameObject>(Anchor("TorsoAnchor", transform(), {0, 1.15f, 0}));
  GameObject* head = Anchor("HeadAnchor", transform(), {0, 1.7f, 0});
  _head = Ref<GameObject>(head);
  // The jaw hangs from the head anchor, so its position is relative to the head and a nod carries
  // it along.
  _jaw = Ref<GameObject>(Anchor("JawAnchor", head->transform(), {0, 0, 0}));
  _armL = Ref<GameObject>(Anchor("ArmLAnchor", transform(), {-0.3f, 1.2f, 0}));
  _armR = Ref<GameObject>(Anchor("ArmRAnchor", transform(), {0.3f, 1.2f, 0}));
  BuildSpeechBubble();
}

void TarvelReceptionist::BuildSpeechBubble() {
  GameObject* bubble = GameObject::Create("SpeechBubble");
  bubble->transform().SetParent(&transform(), false);
  auto* canvas = bubble->AddComponent<engine::ui::Canvas>();
  canvas->renderMode = engine::ui::RenderMode::WorldSpace;
  canvas->sortingOrder = 90;
  bubble->AddComponent<engine::ui::CanvasScaler>();
  bubble->GetComponent<engine::ui::RectTransform>()->sizeDelta = {900, 280};
  bubble->transform().set_localPosition({0, 2.25f, 0});
  // Shrinks the 900 by 280 canvas units to 0.9 by 0.28 in the root's space.
  bubble->transform().set_localScale(Vector3::one() * 0.001f);
  bubble->SetActive(false);
  _speechBubble.reset();  // never shown or filled: the subtitles go to the board
}

// Looks the text object up by name on each call, and the line is dropped silently when it does not
// exist.
void TarvelReceptionist::SetHeadSubtitle(const std::string& line) {
  if (GameObject* go = GameObject::Find("NarrationSubtitle"))
    if (auto* text = go->GetComponent<engine::ui::Text>()) text->text = line;
}

// Splits the duration into equal shares. With 4 lines over 20.2 s, 12 s gives 0.594 * 4 = 2.38, so
// index 2; at 20.2 s or later the product is 4 and the min holds it at 3. Durations under 1 count
// as 1, which avoids dividing by zero. An empty list also returns 0, so the caller must check for
// lines before indexing.
int TarvelReceptionist::SubtitleIndex(double elapsed, int lineCount, double duration) {
  if (lineCount <= 0) return 0;
  const double share = std::clamp(elapsed / std::max(duration, 1.0), 0.0, 1.0);
  return std::min(lineCount - 1, static_cast<int>(std::floor(share * lineCount)));
}

// Runs on the narrator, so the receptionist may be gone when the clip ends; the Ref is then null
// and no flag is written.
engine::Routine TarvelReceptionist::PlayOnNarrator(Audio::TarvelNarrationPlayer* narrator,
                                                   Ref<TarvelReceptionist> listener) {
  co_await narrator->PlayClipNamed(ClipName, 1);
  if (TarvelReceptionist* r = listener.get()) r->_voiceEnded = true;
}

void TarvelReceptionist::SpeakCheckIn() {
  if (_talking) return;
  StartRoutine(SpeakRoutine());
}

engine::Routine TarvelReceptionist::SpeakRoutine() {
  const std::vector<std::string>& lines = CheckInLines();
  // Must be set before the gesture routine starts, because its loop runs only while this is true.
  _talking = true;
  SetHeadSubtitle(lines.front());
  engine::Player::Current().log().Info("[Tarvel Reception] receptionist speaking");

  // The rest pose is read before the gestures move anything, so that it can be put back
  // afterwards.
  const Vector3 jawRest = _jaw ? _jaw.get()->transform().localPosition() : Vector3{};
  const Vector3 armRest = _armR ? _armR.get()->transform().localEulerAngles() : Vector3{};
  _gesture = StartRoutine(GestureAndSubtitles(lines, engine::Time::realtimeSinceStartup(), SpeechSeconds, jawRest));

  if (Audio::TarvelNarrationPlayer* narrator = Audio::TarvelNarrationPlayer::Instance()) {
    // Played by the narration player, which ducks the loops, as a routine of its own, so that it
    // ends with the player should the player go first; this routine waits for its end.
    _narrator = Ref<Audio::TarvelNarrationPlayer>(narrator);
    // Cleared before the clip starts; clearing it later could wipe out an early end and leave the
    // wait below hanging.
    _voiceEnded = false;
    narrator->StartRoutine(PlayOnNarrator(narrator, Ref<TarvelReceptionist>(this)));
    // Only `this` in the wait: the owner outlives it.
    co_await engine::WaitWhile([this] { return !_voiceEnded && _narrator && _narrator->isActiveAndEnabled(); });
  } else {
    std::shared_ptr<engine::AudioClip> clip;
    co_await Audio::TarvelStreamingAudio::LoadAsync(ClipName, [&clip](std::shared_ptr<engine::AudioClip> c) { clip = std::move(c); });
    // The gestures have been running during the load, so they are stopped here. Clearing _talking
    // lets a later call try again.
    if (!clip) {
      StopRoutine(_gesture);
      SetHeadSubtitle(NoVoiceLine);
      _talking = false;
      co_return;
    }
    auto* source = gameObject().AddComponent<engine::AudioSource>();
    source->playOnAwake = false;
    source->clip = clip;
    source->spatialBlend = 0;
    source->volume = 1;
    source->priority = 0;
    source->Play();
    _voice = Ref<engine::AudioSource>(source);
    co_await engine::WaitWhile([this] {
      engine::AudioSource* voice = _voice.get();
      return voice && voice->isPlaying();
    });
  }

  // Stopped before the pose and closing line are set, or another pass of the loop could overwrite
  // them.
  StopRoutine(_gesture);
  if (GameObject* jaw = _jaw.get()) jaw->transform().set_localPosition(jawRest);
  if (GameObject* arm = _armR.get()) arm->transform().set_localEulerAngles(armRest);
  if (GameObject* head = _head.get()) head->transform().set_localRotation(Quaternion::identity());
  SetHeadSubtitle(ClosingLine);
  _talking = false;
}

engine::Routine TarvelReceptionist::GestureAndSubtitles(std::vector<std::string> lines, double start, double duration,
                                                        Vector3 jawRest) {
  // -1 matches no index, so the first pass writes its line and later passes write only on a
  // change.
  int shown = -1;
  while (_talking) {
    const int index = SubtitleIndex(engine::Time::realtimeSinceStartup() - start, static_cast<int>(lines.size()), duration);
    if (index != shown && !lines.empty()) {
      SetHeadSubtitle(lines[static_cast<std::size_t>(index)]);
      shown = index;
    }
    const double t = engine::Time::time();
    if (GameObject* jaw = _jaw.get()) {
      // The opening swings between 0.012 and 0.04, so the jaw never quite returns to rest while
      // she talks. It drops by that amount and moves along z by 0.4 of it, at most 0.016.
      const float open = static_cast<float>(std::abs(std::sin(12 * t)) * 0.028 + 0.012);
      jaw->transform().set_localPosition({jawRest.x, jawRest.y - open, jawRest.z + 0.4f * open});
    }
    if (GameObject* head = _head.get())
      head->transform().set_localEulerAngles({static_cast<float>(4 * std::sin(2.2 * t)), 0, 0});
    // The pitch swings 18 degrees either side of -25, from -43 to -7. The left arm holds one fixed
    // pose.
    if (GameObject* arm = _armR.get())
      arm->transform().set_localEulerAngles({static_cast<float>(18 * std::sin(-2.5 * t) - 25), 0, 12});
    if (GameObject* arm = _armL.get()) arm->transform().set_localEulerAngles({-8, 0, -6});
    co_await engine::NextFrame{};
  }
}

}  // namespace Tarvel::UI
