// The shift's three world-space panels: the task card at its station, and the clock and eye-rest
// panels that ride in front of the headset.
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/shift/TarvelShift.h"
#include "app/signin/AuthSession.h"
#include "app/workplace/BillboardFacing.h"
#include "app/workplace/TarvelHead.h"
#include "app/workplace/TarvelPinMarkers.h"
#include "app/workplace/TarvelWalkableWorkplace.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Collider.h"
#include "platform/text/Strings.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/GraphicRaycaster.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

namespace Tarvel::Media {
namespace {

using engine::Color;
using engine::GameObject;
using engine::Vector2;
using engine::Vector3;

// The fourth number is alpha, so panel and card backgrounds let a little of the scene through
// while the button's green is opaque.
constexpr Color kPanelBg{0.06f, 0.10f, 0.12f, 0.94f};
constexpr Color kPanelInk{0.95f, 0.93f, 0.84f, 1};
constexpr Color kCardBg{0.08f, 0.11f, 0.13f, 0.96f};
constexpr Color kCardInk{0.96f, 0.94f, 0.86f, 1};
constexpr Color kDoneBg{0.12f, 0.38f, 0.28f, 1};

// A child of `parent` filling the part min..max of it, with zero offsets.
GameObject* Child(GameObject& parent, const std::string& name, Vector2 min, Vector2 max) {
  GameObject* go = GameObject::Create(name);
  go->transform().SetParent(&parent.transform(), false);
  go->AddComponent<engine::ui::RectTransform>()->Stretch(min, max);
  return go;
}

// Wraps across its width and runs on below its rectangle, as the panels' texts all do; rays pass.
engine::ui::Text* AddText(GameObject& go, const std::string& value, int size, bool bold, engine::ui::TextAnchor align,
                          Color color) {
  auto* text = go.AddComponent<engine::ui::Text>();
  text->text = value;
  text->font = "LegacyRuntime.ttf";
  text->fontSize = size;
  text->fontStyle = bold ? engine::ui::FontStyle::Bold : engine::ui::FontStyle::Normal;
  text->alignment = align;
  text->horizontalOverflow = engine::ui::HorizontalWrapMode::Wrap;
  text->verticalOverflow = engine::ui::VerticalWrapMode::Overflow;
  text->color = color;
  text->raycastTarget = false;
  return text;
}

GameObject* MakeRoot(const std::string& name, Vector2 size, float scale, int sortingOrder) {
  GameObject* go = GameObject::Create(name);
  auto* canvas = go->AddComponent<engine::ui::Canvas>();
  canvas->renderMode = engine::ui::RenderMode::WorldSpace;
  canvas->sortingOrder = sortingOrder;
  go->GetOrAddComponent<engine::ui::RectTransform>()->sizeDelta = size;
  go->transform().set_localScale({scale, scale, scale});
  return go;
}

}  // namespace

// --- Labels.

std::string TarvelShift::PhaseLabel(const std::string& phase) {
  // An unknown or empty phase falls through to "Induction"; ButtonLabel falls back in the same
  // way, so title and button stay in step.
  if (phase == "shadow") return "Shadowing";
  if (phase == "perform") return "Performing";
  if (phase == "prove") return "Proving";
  return "Induction";
}

// Matches on part of the role, ignoring case, so "Lead Mentor" counts as well as "mentor". With no
// role stored, AuthSession::Role gives "worker", which matches none of the three.
bool TarvelShift::IsMentor() {
  std::string role = engine::ToLower(Auth::AuthSession::Role());
  return engine::Contains(role, "mentor") || engine::Contains(role, "host") || engine::Contains(role, "assessor");
}

std::string TarvelShift::ButtonLabel(const std::string& phase) {
  // Tested before the phase, so a mentor gets this label in every phase.
  if (IsMentor()) return "Demonstrate this";
  if (phase == "shadow") return "I shadowed the mentor";
  if (phase == "perform") return "I performed this";
  if (phase == "prove") return "File the logbook slip";
  return "I have read this";
}

std::string TarvelShift::Clock(double seconds) {
  // NaN, infinite and negative times all read as 00:00:00; fractions are dropped, so a second
  // shows only once it has fully passed.
  const double whole = std::isfinite(seconds) && seconds > 0 ? std::floor(seconds) : 0;
  // The cap comes before the cast because converting a double too large for long long is undefined
  // behaviour.
  const auto total = static_cast<long long>(std::min(whole, 9.0e15));
  auto two = [](long long v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); };
  // Hours are not wrapped at 24. For example 3725.9 becomes 3725, giving 3725 / 3600 = 1, 62 % 60
  // = 2 and 3725 % 60 = 5, shown as "01:02:05"; 360000 shows "100:00:00".
  return two(total / 3600) + ":" + two(total / 60 % 60) + ":" + two(total % 60);
}

// --- Placement.

engine::Camera* TarvelShift::HeadsetCamera() { return XR::TarvelHead::Camera(); }

// Gives every task a place even when there are more tasks than stations: known stations first,
// then points continued along the line of the last two, then a fixed row when there are none. A
// negative index takes the first station if there is one.
Vector3 TarvelShift::StationAt(int index, const std::vector<Vector3>& stations) {
  const Vector3 lift{0, 1.25f, 0};
  const int n = static_cast<int>(stations.size());
  if (n >= 1 && index < n) return stations[static_cast<std::size_t>(std::max(index, 0))] + lift;
  if (n >= 1) {
    const Vector3 last = stations[static_cast<std::size_t>(n - 1)];
    const Vector3 prev = stations[static_cast<std::size_t>(std::max(n - 2, 0))];
    Vector3 step = last - prev;
    // With a single station last and prev are the same, and two stations under 0.5 apart give
    // hardly any step, so cards past the end would pile up. A fixed 2.4 along z replaces such a
    // step.
    if (step.sqrMagnitude() < 0.25f) step = {0, 0, 2.4f};
    // With stations at z 0 and 3, index 3 gives a factor of 3 - 2 + 1 = 2, so the card stands at z
    // 3 + 3 * 2 = 9.
    return last + step * static_cast<float>(index - n + 1) + lift;
  }
  // The height is already included here, so lift is not added. Index 0 stands at z 3.2 and index 1
  // at 5.6.
  return {0.6f, 1.35f, 2.4f * static_cast<float>(index) + 3.2f};
}

Vector3 TarvelShift::StationAt(int index) const { return StationAt(index, WorkplaceStations()); }

void TarvelShift::Place(GameObject* go, float forward, float right, float up) const {
  engine::Camera* camera = HeadsetCamera();
  if (!go || !camera) return;
  const engine::Transform& head = camera->transform();
  // The offsets run along the head's own axes, so the panel follows a tilted or turned head. Only
  // the position is set; turning the panel to the viewer is left to Face.
  go->transform().set_position(head.position() + head.forward() * forward + head.right() * right + head.up() * up);
}

void TarvelShift::Face(GameObject* go) const {
  engine::Camera* camera = HeadsetCamera();
  if (!go || !go->activeInHierarchy() || !camera) return;
  // Points from the viewer to the panel, not back, because a world-space canvas is read from
  // behind its forward axis. Dropping y below keeps the panel upright however high or low it
  // hangs.
  Vector3 direction = go->transform().position() - camera->transform().position();
  direction.y = 0;
  // Less than 0.01 away horizontally, straight above or below the head, there is no usable
  // heading, so the panel keeps its last rotation.
  if (direction.sqrMagnitude() < 0.0001f) return;
  go->transform().set_rotation(engine::Quaternion::LookRotation(direction, Vector3::up()));
  // MakePanel sets no camera, so the first successful call here supplies it; one already set is
  // kept.
  if (auto* canvas = go->GetComponent<engine::ui::Canvas>(); canvas && !canvas->worldCamera)
    canvas->worldCamera = engine::Ref<engine::Camera>(camera);
}

// --- Panels.

GameObject* TarvelShift::MakePanel(const std::string& name, Vector2 size, float scale, engine::ui::Text*& label) {
  // The sorting order of 180 puts these panels above the task cards, which use 60.
  GameObject* go = MakeRoot(name, size, scale, 180);
  GameObject* bg = Child(*go, "Bg", {0, 0}, {1, 1});
  auto* image = bg->AddComponent<engine::ui::Image>();
  image->color = kPanelBg;
  image->raycastTarget = false;
  GameObject* textGo = Child(*go, "Text", {0, 0}, {1, 1});
  auto* textRect = textGo->GetComponent<engine::ui::RectTransform>();
  // The margins are 28 at the sides and 16 above and below; the maximum corner needs negative
  // values to move inwards. On the 980 by 220 clock this leaves 924 by 188 for text.
  textRect->set_offsetMin({28, 16});
  textRect->set_offsetMax({-28, -16});
  label = AddText(*textGo, "", 36, false, engine::ui::TextAnchor::MiddleCenter, kPanelInk);
  return go;
}

// Each panel is checked by itself, so repeated calls build only what is absent. The paint methods
// do nothing until this has run.
void TarvelShift::EnsureChrome() {
  if (!_clock) {
    engine::ui::Text* text = nullptr;
    _clock = engine::Ref<GameObject>(MakePanel("TQ_ShiftClock", {980, 220}, 0.0007f, text));
    _clockText = engine::Ref<engine::ui::Text>(text);
  }
  if (!_rest) {
    engine::ui::Text* text = nullptr;
    GameObject* rest = MakePanel("TQ_ShiftRest", {1100, 360}, 0.0009f, text);
    // Starts hidden; PaintRest shows it once it has a text and a place.
    rest->SetActive(false);
    _rest = engine::Ref<GameObject>(rest);
    _restText = engine::Ref<engine::ui::Text>(text);
  }
}

GameObject* TarvelShift::MakeCard(const TqShiftTask& task, Vector3 position) {
  // The name carries the task's id, and CardShows compares it to tell whether a card still belongs
  // to a task. Change the naming in both places together.
  GameObject* card = MakeRoot(std::string(CardPrefix) + task.id, {980, 640}, 0.00062f, 60);
  card->AddComponent<engine::ui::TrackedDeviceGraphicRaycaster>();
  if (engine::Camera* head = HeadsetCamera())
    card->GetComponent<engine::ui::Canvas>()->worldCamera = engine::Ref<engine::Camera>(head);
  card->transform().set_position(position);
  card->AddComponent<BillboardFacing>();

  GameObject* bg = Child(*card, "Bg", {0, 0}, {1, 1});
  auto* image = bg->AddComponent<engine::ui::Image>();
  image->color = kCardBg;
  // The background lets rays pass, as the texts do, leaving the button's image as the card's only
  // target for UI rays.
  image->raycastTarget = false;

  const CardTexts texts = TextsFor(task);
  GameObject* title = Child(*card, "Title", {0.06f, 0.62f}, {0.94f, 0.94f});
  AddText(*title, texts.title, 42, true, engine::ui::TextAnchor::UpperCenter, kCardInk);

  GameObject* bodyGo = Child(*card, "Body", {0.06f, 0.28f}, {0.94f, 0.62f});
  AddText(*bodyGo, texts.body, 30, false, engine::ui::TextAnchor::UpperLeft, kCardInk);

  GameObject* done = Child(*card, "Done", {0.12f, 0.06f}, {0.88f, 0.24f});
  auto* doneImage = done->AddComponent<engine::ui::Image>();
  doneImage->color = kDoneBg;
  auto* button = done->AddComponent<engine::ui::Button>();
  button->targetGraphic = engine::Ref<engine::ui::Graphic>(doneImage);
  // The click comes long after this call returns, so the listener keeps its own copy of the id and
  // a Ref that yields null once the shift is gone, rather than references to task or this.
  const engine::Ref<TarvelShift> self(this);
  const std::string id = task.id;
  button->onClick.AddListener([self, id] {
    if (auto* shift = self.get()) shift->MarkAsync(id).Forget();
  });
  done->layer = 0;
  if (!done->GetComponent<engine::BoxCollider>()) {
    // The button's face, a little deep, so that physics rays find it.
    auto* box = done->AddComponent<engine::BoxCollider>();
    // The rectangle is a share of the card's, so the root's size must be set by now: 0.76 of 980
    // by 0.18 of 640 gives a face of 744.8 by 115.2. Its centre is read rather than assumed to be
    // the origin.
    const engine::Rect face = done->GetComponent<engine::ui::RectTransform>()->rect();
    box->center = {face.center().x, face.center().y, 0};
    box->size = {face.width, face.height, 10};
    box->isTrigger = false;
  }
  GameObject* label = Child(*done, "Label", {0, 0}, {1, 1});
  AddText(*label, texts.label, 34, true, engine::ui::TextAnchor::MiddleCenter, Color::white());
  return card;
}

// The single source of a card's words: MakeCard writes them and CardShows compares against them.
// The phase is the shift's current one, not the task's own.
TarvelShift::CardTexts TarvelShift::TextsFor(const TqShiftTask& task) const {
  CardTexts texts;
  texts.title = PhaseLabel(_phase) + "\n" + (task.title.empty() ? "Task" : task.title);
  texts.body = task.prompt;
  if (_phase == "prove" && !_logbooks.empty()) {
    texts.body += "\nLogbooks: ";
    // The separator goes before each entry but the first, so entries A and B read "Logbooks: A,
    // B".
    for (std::size_t i = 0; i < _logbooks.size(); ++i) texts.body += (i ? ", " : "") + _logbooks[i];
  }
  texts.label = ButtonLabel(_phase);
  return texts;
}

bool TarvelShift::CardShows(GameObject& card, const TqShiftTask& task, Vector3 position) const {
  // True means the existing card can stand as it is. A change of phase, logbooks or role shows up
  // through the texts compared below.
  if (card.name() != std::string(CardPrefix) + task.id || card.transform().position() != position) return false;
  // The paths must match the child names MakeCard gives. A missing child or text yields null,
  // which counts as a mismatch.
  auto textAt = [&card](const char* path) -> const std::string* {
    engine::Transform* t = card.transform().Find(path);
    auto* text = t ? t->gameObject().GetComponent<engine::ui::Text>() : nullptr;
    return text ? &text->text : nullptr;
  };
  const CardTexts texts = TextsFor(task);
  const std::string* title = textAt("Title");
  const std::string* body = textAt("Body");
  const std::string* label = textAt("Done/Label");
  return title && body && label && *title == texts.title && *body == texts.body && *label == texts.label;
}

std::string TarvelShift::ClockText() const {
  std::string text = std::string(IsMentor() ? "Mentor shift" : "Work shift") + "  " + Clock(_worked) + " / " +
                     Clock(_shiftSeconds);
  // The two escaped bytes are the UTF-8 form of a middle dot; the space after them also ends the
  // hex escape.
  text += "\n" + PhaseLabel(_phase) + " \xC2\xB7 " + (_resumed ? "Resumed this project" : "New sitting on this project");
  text += "\nEye rest every " + std::to_string(_breakEvery / 60) + " min";
  if (!_note.empty()) text += "\n" + _note;
  return text;
}

std::string TarvelShift::RestText() const {
  // Rounds up, so 0.2 seconds left still reads 1 and 0 appears only when the rest is over. NaN,
  // infinite and negative values read 0.
  const double left = std::isfinite(_restLeft) && _restLeft > 0 ? std::ceil(_restLeft) : 0;
  return "Rest your eyes\n" + std::to_string(static_cast<long long>(std::min(left, 9.0e15))) +
         " seconds\nThe work clock is paused.";
}

void TarvelShift::PaintClock() {
  auto* text = _clockText.get();
  if (!text) return;
  text->text = ClockText();
  // Ahead of the head, to the left and below the line of sight, leaving the middle of the view
  // free.
  Place(_clock.get(), 1.15f, -0.46f, -0.32f);
}

void TarvelShift::PaintRest() {
  auto* text = _restText.get();
  if (!text) return;
  text->text = RestText();
  if (auto* rest = _rest.get()) {
    // Placed dead ahead before it is activated, so it does not appear first at its old place. Face
    // skips inactive panels, so it can turn this one only after the activation.
    Place(rest, 1.4f, 0, 0);
    rest->SetActive(true);
  }
}

// Both accessors give null until EnsureChrome has built the panel.
GameObject* TarvelShift::clockPanel() const { return _clock.get(); }
GameObject* TarvelShift::restPanel() const { return _rest.get(); }

// --- The workplace around the shift.

std::vector<Vector3> TarvelShift::WorkplaceStations() { return XR::TarvelWalkableWorkplace::Stations(); }

// The networked-object framework may spawn toys after the workplace hid the lobby's.
void TarvelShift::HideLobbyToys() { XR::TarvelWalkableWorkplace::HideLobbyToys(); }

// Once the shift shows its card, the markers of whatever mode placed them are gone.
void TarvelShift::ClearPinMarkers() {
  if (auto* markers = engine::FindObjectOfType<TarvelPinMarkers>()) markers->Clear();
}

}  // namespace Tarvel::Media
