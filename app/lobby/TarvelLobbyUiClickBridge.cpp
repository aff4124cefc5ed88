/*
 * Turns physics rays into clicks on the lobby board's buttons, its chips and the task cards. A
 * scan collects the buttons, fits a box collider to each and notes its plain colour. The frame
 * step then casts rays against those colliders, ranks the hits, lights the winner and fires it
 * when a trigger goes down. Phone presses scan first and choose their button without the cached
 * collider lookups, but they end in the same Fire and so share its cooldown clock. Pointers and
 * lookups kept between frames are tied to the object tree's version number and rebuilt once it
 * moves on.
 */
#include "app/lobby/TarvelLobbyUiClickBridge.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "app/lobby/TarvelLobbyOverlay.h"
#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/text/Format.h"
#include "platform/text/Strings.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/xr/Interactors.h"
#include "platform/xr/XRRig.h"

namespace Tarvel::UI {

using engine::GameObject;
using engine::Ref;
using engine::Vector3;
using engine::ui::Button;
using engine::xr::XRNode;

namespace {

constexpr float kSameDistance = 0.02f;
// Matched against the start of a button's own name or an ancestor's, so this naming decides both
// whether a card's buttons are found and how large their colliders become.
constexpr const char* kTaskPrefix = "TQ_Task_";
constexpr const char* kRoots[] = {TarvelLobbyOverlay::RootName, TarvelLobbyOverlay::ShowName,
                                  TarvelLobbyOverlay::ExitScenarioName};

// Unscaled time keeps the scan interval, the click cooldown and the log interval running while
// game time is slowed or paused.
double Unscaled() { return engine::Time::unscaledTime(); }

// Null when the button has no target graphic or one that is not an Image; such a button can still
// be fired but is never tinted.
engine::ui::Image* ImageOf(const Button& btn) { return dynamic_cast<engine::ui::Image*>(btn.targetGraphic.get()); }

bool IsChipName(const std::string& name) {
  return name == TarvelLobbyOverlay::ShowName || name == TarvelLobbyOverlay::ExitScenarioName;
}

// Used to break near ties in Candidate. A box counts in its own size units, so a 200 by 50 button
// gives 10000; other colliders count by their bounds.
float AreaOf(const engine::Collider& col) {
  if (auto* box = dynamic_cast<const engine::BoxCollider*>(&col)) return std::fabs(box->size.get().x * box->size.get().y);
  const engine::Bounds b = col.bounds();
  return b.size().x * b.size().y;
}

// Whether an interactor sits under a controller, and the controller's hand.
bool HandOf(const engine::Component& interactor, XRNode& hand) {
  auto* controller = interactor.GetComponentInParent<engine::xr::XRController>(true);
  // Without a controller `hand` keeps the caller's value, so it means something only when the
  // result is true.
  if (controller) hand = controller->node;
  return controller != nullptr;
}

// The lookup by name is tried first; the walk over all objects then finds a root that is switched
// off, so hidden boards and chips get colliders too. The scene check passes over objects that
// belong to no scene.
GameObject* FindRoot(const char* name) {
  if (GameObject* active = GameObject::Find(name)) return active;
  for (GameObject* go : engine::Player::Current().AllObjects(true))
    if (go->name() == name && go->scene().IsValid()) return go;
  return nullptr;
}

}  // namespace

// A button hit along a ray: its distance (metres) and its face's area.
struct TarvelLobbyUiClickBridge::Candidate {
  Button* best = nullptr;
  float distance = std::numeric_limits<float>::max();
  float area = std::numeric_limits<float>::max();
  // Nearer by more than 2 cm wins; within 2 cm the smaller face wins, so a small button lying on a
  // larger one is chosen.
  void Consider(Button* btn, float d, float a) {
    // Lookups that led to no lobby button may be passed straight in; they leave the current best
    // alone.
    if (!btn) return;
    // With a 10000 face held at 1.00 m, a hit at 0.97 m wins whatever its size. A hit at 1.01 m
    // wins only with a face below 10000, and its distance then becomes the one later hits are
    // measured against.
    if (!best || d < distance - kSameDistance || (std::fabs(d - distance) <= kSameDistance && a < area)) {
      best = btn;
      distance = d;
      area = a;
    }
  }
};

// --- statics ------------------------------------------------------------------------------------

TarvelLobbyUiClickBridge* TarvelLobbyUiClickBridge::Ensure(TarvelLobbyOverlay* overlay) {
  if (!overlay) return nullptr;
  auto* bridge = overlay->GetComponent<TarvelLobbyUiClickBridge>();
  if (!bridge) bridge = overlay->gameObject().AddComponent<TarvelLobbyUiClickBridge>();
  // An existing bridge is pointed at the given board as well, so a rebuilt board can call this
  // again without gaining a second bridge.
  bridge->_overlay = Ref<TarvelLobbyOverlay>(overlay);
  bridge->RefreshButtons();
  return bridge;
}

void TarvelLobbyUiClickBridge::Poke() {
  if (auto* bridge = engine::FindObjectOfType<TarvelLobbyUiClickBridge>()) bridge->RefreshButtons();
}

bool TarvelLobbyUiClickBridge::PressScreenRay(Vector3 origin, Vector3 direction) {
  auto* bridge = engine::FindObjectOfType<TarvelLobbyUiClickBridge>();
  // A tap may come before a bridge exists; if there is a board, one is made on the spot.
  if (!bridge)
    if (auto* board = engine::FindObjectOfType<TarvelLobbyOverlay>()) bridge = Ensure(board);
  if (!bridge) return false;
  // Scanning first gives buttons made since the last timed scan their colliders, without which the
  // ray would pass through them.
  bridge->RefreshButtons();
  Button* best = nullptr;
  float distance = 0, area = 0;
  if (!TryBestAlongRay(origin, direction, kTapMetres, best, distance, area)) return false;
  // The "phone" start of this label selects the shorter cooldown in Fire. Its result is dropped,
  // since the caller is told whether a button was found.
  bridge->Fire(best, "phone-tap");
  return true;
}

bool TarvelLobbyUiClickBridge::PressTaskButton() {
  auto* bridge = engine::FindObjectOfType<TarvelLobbyUiClickBridge>();
  if (!bridge) return false;
  bridge->RefreshButtons();
  // Goes in scan order, with the board's and chips' buttons before those of the card canvases.
  // Unlike a tap, this makes no bridge when none exists.
  for (auto& ref : bridge->_buttons)
    if (Button* btn = ref.get(); btn && UnderTaskCard(*btn)) {
      bridge->Fire(btn, "phone");
      return true;
    }
  return false;
}

Button* TarvelLobbyUiClickBridge::BestButtonAlongRay(Vector3 origin, Vector3 dir, float dist) {
  Button* best = nullptr;
  float distance = 0, area = 0;
  return TryBestAlongRay(origin, dir, dist, best, distance, area) ? best : nullptr;
}

bool TarvelLobbyUiClickBridge::TryBestAlongRay(Vector3 origin, Vector3 dir, float dist, Button*& best,
                                               float& bestDist, float& bestArea) {
  // Being static, this resolves each collider afresh instead of through LobbyButtonOf. On a miss
  // `best` is null and both numbers stay at the largest float.
  Candidate c;
  // A zero direction gives no ray, so it counts as a miss and is not cast.
  if (dir.sqrMagnitude() > 0) {
    for (const engine::RaycastHit& hit : engine::Physics::RaycastAll(origin, dir, dist)) {
      engine::Collider* col = hit.collider.get();
      if (!col) continue;
      c.Consider(ButtonFromCollider(col), hit.distance, AreaOf(*col));
    }
  }
  best = c.best;
  bestDist = c.distance;
  bestArea = c.area;
  return best != nullptr;
}

bool TarvelLobbyUiClickBridge::UnderTaskCard(const Button& btn) {
  // The walk starts at the button itself, so a button whose own name has the prefix counts as
  // well.
  for (const engine::Transform* t = &btn.transform(); t; t = t->parent())
    if (engine::StartsWith(t->gameObject().name(), kTaskPrefix)) return true;
  return false;
}

// Reuses a box collider already on the object; its size, centre and trigger flag are overwritten
// by the fit.
void TarvelLobbyUiClickBridge::EnsureCollider(Button& btn) {
  GameObject& go = btn.gameObject();
  auto* box = go.GetComponent<engine::BoxCollider>();
  if (!box) box = go.AddComponent<engine::BoxCollider>();
  FitCollider(*box, go.GetComponent<engine::ui::RectTransform>(), UnderTaskCard(btn));
}

void TarvelLobbyUiClickBridge::FitCollider(engine::BoxCollider& box, const engine::ui::RectTransform* rect,
                                           bool taskCard) {
  if (rect) {
    const engine::Rect r = rect->rect();
    // Layout can give zero or negative extents; the absolute value and the floor of 8 keep the box
    // thick enough to hit. A plain 300 by 4 button gets 300 by 8 by 24, a card button of 300 by 30
    // gets 745 by 115 by 80, and one of 300 by 60 keeps its face at depth 80.
    const float w = std::max(std::fabs(r.width), 8.0f), h = std::max(std::fabs(r.height), 8.0f);
    if (taskCard) {
      // A card's button is pressed from arm's length: a thin one gets the card's whole width.
      box.size = std::min(w, h) < 40 ? Vector3{745, 115, 80} : Vector3{w, h, 80};
    } else {
      box.size = {w, h, 24};
    }
    // The rectangle's centre moves away from the object's origin when the pivot is not in the
    // middle, so the box has to follow it.
    box.center = {r.center().x, r.center().y, 0};
  }
  // A solid collider is hit by ray casts even where queries are set to pass over triggers.
  box.isTrigger = false;
}

Button* TarvelLobbyUiClickBridge::ButtonFromCollider(engine::Collider* col) {
  if (!col) return nullptr;
  GameObject& t = col->gameObject();
  // The nearest button at or above the collider is preferred; one below it is taken only when
  // there is none above.
  Button* btn = t.GetComponentInParent<Button>(true);
  if (!btn) btn = t.GetComponentInChildren<Button>(true);
  if (!btn) {
    GameObject& root = t.transform().root().gameObject();
    if (IsChipName(root.name())) btn = root.GetComponentInChildren<Button>(true);
    // Handles a chip whose collider and button sit in different branches. The nearest chip at or
    // above the collider decides, and its button replaces one found through the root; the walk
    // stops there even if that chip holds no button.
    for (const engine::Transform* up = &t.transform(); up; up = up->parent())
      if (IsChipName(up->gameObject().name())) {
        if (Button* under = up->gameObject().GetComponentInChildren<Button>(true)) btn = under;
        break;
      }
  }
  // Colliders of other UI can lead to a button too; this check keeps the rays from pressing
  // anything outside the lobby and the cards.
  return btn && IsLobbyButton(*btn) ? btn : nullptr;
}

bool TarvelLobbyUiClickBridge::IsLobbyButton(const Button& btn) {
  // One matching name on the button or an ancestor is enough.
  for (const engine::Transform* t = &btn.transform(); t; t = t->parent()) {
    const std::string& name = t->gameObject().name();
    if (name == TarvelLobbyOverlay::RootName || IsChipName(name) || name == "ShowHit" ||
        engine::StartsWith(name, kTaskPrefix))
      return true;
  }
  return false;
}

bool TarvelLobbyUiClickBridge::TriggerHeld(XRNode node) {
  engine::xr::InputDevice device = engine::xr::InputDevices::GetDeviceAtXRNode(node);
  if (!device.isValid()) return false;
  bool pressed = false;
  // The digital button is asked first. When it is absent or not pressed the analogue pull decides,
  // and it must exceed 0.55: 0.55 itself is not held, 0.6 is.
  if (device.TryGetFeatureValue(engine::xr::CommonUsages::triggerButton, pressed) && pressed) return true;
  float value = 0;
  return device.TryGetFeatureValue(engine::xr::CommonUsages::trigger, value) && value > 0.55f;
}

// Searches the scene for interactors on each call. The frame step gets the same answer from its
// own trigger readings and InteractorPressHeld, which uses the cached lists.
bool TarvelLobbyUiClickBridge::ReadTriggerHeld() {
  if (TriggerHeld(XRNode::RightHand) || TriggerHeld(XRNode::LeftHand)) return true;
  for (auto* nearFar : engine::FindObjectsOfType<engine::xr::NearFarInteractor>())
    if (nearFar->isActiveAndEnabled() && nearFar->uiPressHeld()) return true;
  for (auto* ray : engine::FindObjectsOfType<engine::xr::XRRayInteractor>())
    if (ray->isActiveAndEnabled() && ray->uiPressHeld()) return true;
  return false;
}

bool TarvelLobbyUiClickBridge::TryHandOrigin(XRNode node, engine::xr::XROrigin* rig, Vector3& pos, Vector3& dir) {
  pos = {};
  dir = {};
  engine::xr::InputDevice device = engine::xr::InputDevices::GetDeviceAtXRNode(node);
  engine::Quaternion rotation;
  // A failure at the rotation can leave a position already written, so the outputs count only when
  // the result is true.
  if (!device.isValid() || !device.TryGetFeatureValue(engine::xr::CommonUsages::devicePosition, pos) ||
      !device.TryGetFeatureValue(engine::xr::CommonUsages::deviceRotation, rotation))
    return false;
  dir = rotation * Vector3::forward();
  // The device reports tracking space; the rig's space makes it a ray in the scene.
  if (engine::xr::XROrigin* origin = rig) {
    // The floor offset object is preferred because it lies between the rig and the tracked poses;
    // without one the rig's own transform serves, and without a rig the pose stays in tracking
    // space.
    GameObject* offset = origin->CameraFloorOffsetObject.get();
    engine::Transform& space = offset ? offset->transform() : origin->transform();
    pos = space.TransformPoint(pos);
    dir = space.TransformDirection(dir);
  }
  return true;
}

// --- the scan -----------------------------------------------------------------------------------

void TarvelLobbyUiClickBridge::AddScanned(std::size_t index) {
  Found& f = _found[index];
  Button* btn = f.button.get();
  // The button was destroyed since the last search; its entry is left out of the lists.
  if (!btn) return;
  _buttons.push_back(f.button);
  // For the lit button this reads the highlight, which RefreshButtons replaces afterwards with the
  // colour it saved.
  if (engine::ui::Image* image = ImageOf(*btn)) _baseColors.emplace_back(f.button, image->color);
  GameObject& go = btn->gameObject();
  engine::Player& owner = player();
  // The collider, the rectangle and the card stay what they were while the tree does.
  if (f.tree != owner.treeVersion() || !f.box) {
    EnsureCollider(*btn);
    f.box = go.GetComponent<engine::BoxCollider>();
    f.rect = go.GetComponent<engine::ui::RectTransform>();
    f.taskCard = UnderTaskCard(*btn);
    // Read after EnsureCollider, because adding a collider changes the version. If a later button
    // in the same scan adds one, this entry is redone in the next scan; that scan has nothing to
    // add, so the entries then hold.
    f.tree = owner.treeVersion();
  } else {
    // Layout can resize a rectangle without changing the tree, so the box is refitted on each scan
    // even when the cached pointers still hold.
    FitCollider(*f.box, f.rect, f.taskCard);
  }
  go.layer = 0;
}

void TarvelLobbyUiClickBridge::RefreshButtons() {
  // The lit button's colour is its highlight: its own colour from before is kept.
  std::optional<engine::Color> litBase;
  // Must run before the lists are cleared, as the old list is the one place that still has the lit
  // button's plain colour.
  for (auto& [ref, color] : _baseColors)
    if (_lit && ref == _lit) litBase = color;
  _buttons.clear();
  _baseColors.clear();
  // Brings pending layout up to date so that the rectangles read below have their current sizes.
  engine::ui::Canvas::ForceUpdateCanvases();
  // Which buttons the scan finds depends only on the object tree (names, activity, components):
  // the search over all objects runs again only once that changed.
  engine::Player& owner = player();
  if (_foundAtTree != owner.treeVersion()) {
    _found.clear();
    // Card canvases can be nested, or lie under a root already searched, and would then offer the
    // same button twice.
    auto add = [this](Button* btn) {
      const bool known = std::any_of(_found.begin(), _found.end(), [btn](const Found& f) { return f.button.get() == btn; });
      if (!known) _found.push_back({Ref<Button>(btn)});
    };
    for (const char* name : kRoots)
      if (GameObject* root = FindRoot(name))
        for (Button* btn : root->GetComponentsInChildren<Button>(true)) _found.push_back({Ref<Button>(btn)});
    for (auto* canvas : engine::FindObjectsOfType<engine::ui::Canvas>()) {
      if (!engine::StartsWith(canvas->gameObject().name(), kTaskPrefix)) continue;
      for (Button* btn : canvas->gameObject().GetComponentsInChildren<Button>(true)) add(btn);
    }
  }
  for (std::size_t i = 0; i < _found.size(); ++i) AddScanned(i);
  // The colliders added above change the tree but not which buttons there are.
  _foundAtTree = owner.treeVersion();
  // A button with red 0.3 shows 0.7 while lit. Without this step 0.7 would become its base, the
  // next highlight would reach 1.0 and the button would never return to 0.3.
  if (litBase)
    for (auto& [ref, color] : _baseColors)
      if (ref == _lit) color = *litBase;
  const int count = static_cast<int>(_buttons.size());
  // Logs on a change of count instead of twice a second; the starting value of -1 makes the first
  // scan log even when it finds nothing.
  if (count != _wiredCount) {
    _wiredCount = count;
    engine::Debug::Log(std::string(LogTag) + "collider-wired buttons=" + std::to_string(count));
  }
}

std::vector<Button*> TarvelLobbyUiClickBridge::Buttons() const {
  std::vector<Button*> out;
  // Buttons destroyed since the last scan are left out.
  for (auto& ref : _buttons)
    if (Button* b = ref.get()) out.push_back(b);
  return out;
}

Button* TarvelLobbyUiClickBridge::Lit() const { return _lit.get(); }

// --- every frame --------------------------------------------------------------------------------

void TarvelLobbyUiClickBridge::Update() {
  const double now = Unscaled();
  // Scans every half second, but on each frame as long as no button is known, so a new board
  // becomes clickable without the wait.
  if (_buttons.empty() || now >= _nextScan) {
    _nextScan = now + 0.5;
    RefreshButtons();
  }
  // The hand triggers read once: nothing this step does changes them.
  const bool rightHeld = TriggerHeld(XRNode::RightHand), leftHeld = TriggerHeld(XRNode::LeftHand);
  Button* hit = FindButtonUnderLaser(rightHeld, leftHeld);
  ApplyHighlight(hit);

  const bool held = rightHeld || leftHeld || InteractorPressHeld();
  TarvelLobbyOverlay* overlay = _overlay.get();
  // Called on each frame with the current state, so a release also unfreezes the board.
  if (overlay) overlay->SetFollowFrozen(held);
  // Only the change from released to held fires; sweeping a held trigger across buttons presses
  // none of them.
  if (held && !_wasHeld) {
    // The press goes to what the pulling hand points at; the other hand's ray may rest on a button.
    Button* pressed = ButtonForPress(rightHeld, leftHeld);
    // While the overlay's grace period runs, its hide button swallows the press, which is not
    // passed on to another button.
    const bool graceRefuses = pressed && pressed->gameObject().name() == "HideBtn" && overlay && overlay->HideGraceActive();
    if (pressed && !graceRefuses) Fire(pressed, "TriggerDown");
  }
  // Released for two frames: the UI pointer's release of that press has come and gone.
  if (!held && !_wasHeld && !_wasHeldBefore)
    if (Button* fired = _firedPress.get()) {
      // With frame 10 the last one held, the skip set in Fire lasts through frames 11 and 12 and
      // is lifted in 13. Lifting it earlier could let the pointer's release click the button
      // again.
      fired->AllowPointerClick();
      _firedPress.reset();
    }
  // The older flag has to take the previous value before that is overwritten, or both would
  // describe this frame.
  _wasHeldBefore = _wasHeld;
  _wasHeld = held;

  if (now >= _diagAt) {
    _diagAt = now + 2;
    engine::Debug::Log(std::string(LogTag) + "standby hit=" + (hit ? hit->gameObject().name() : std::string("none")) +
                       " triggerHeld=" + engine::fmt::Bool(held) +
                       " hideGrace=" + engine::fmt::Bool(overlay && overlay->HideGraceActive()));
  }
}

Button* TarvelLobbyUiClickBridge::ButtonForPress(bool rightHeld, bool leftHeld) {
  // With exactly one hand trigger down, only that hand's rays and those of interactors without a
  // hand count, so the button fired can differ from the one lit. With both down, or a press seen
  // only by an interactor, all rays compete.
  if (rightHeld != leftHeld) {
    const XRNode hand = rightHeld ? XRNode::RightHand : XRNode::LeftHand;
    return FindButtonUnderLaser(rightHeld, leftHeld, &hand);
  }
  return FindButtonUnderLaser(rightHeld, leftHeld);
}

const TarvelLobbyUiClickBridge::Pointers& TarvelLobbyUiClickBridge::CurrentPointers() {
  engine::Player& owner = player();
  Pointers& p = _pointers;
  // The lists hold raw pointers, so they are reused only while both versions match. A new object
  // or a switched component forces a fresh search.
  if (p.tree == owner.treeVersion() && p.steps == owner.stepsVersion()) return p;
  p.rays.clear();
  p.nearFars.clear();
  for (auto* ray : owner.FindObjectsOfType<engine::xr::XRRayInteractor>())
    if (ray->isActiveAndEnabled()) {
      // A filler value that is never compared when the interactor has no controller, because
      // `inHand` is then false.
      XRNode hand = XRNode::Head;
      const bool inHand = HandOf(*ray, hand);
      p.rays.push_back({ray, inHand, hand});
    }
  for (auto* nearFar : owner.FindObjectsOfType<engine::xr::NearFarInteractor>())
    if (nearFar->isActiveAndEnabled()) {
      XRNode hand = XRNode::Head;
      const bool inHand = HandOf(*nearFar, hand);
      p.nearFars.push_back({nearFar, inHand, hand});
    }
  p.origin = engine::xr::XROrigin::Find();
  p.tree = owner.treeVersion();
  p.steps = owner.stepsVersion();
  return p;
}

bool TarvelLobbyUiClickBridge::InteractorPressHeld() {
  const Pointers& p = CurrentPointers();
  // The interactor lists may come from the cache, but the press state is read anew on each call.
  for (const auto& nearFar : p.nearFars)
    if (nearFar.interactor->uiPressHeld()) return true;
  for (const auto& ray : p.rays)
    if (ray.interactor->uiPressHeld()) return true;
  return false;
}

Button* TarvelLobbyUiClickBridge::LobbyButtonOf(engine::Collider* col) {
  // What a collider leads to hangs on names, parents and components only.
  const std::uint64_t tree = player().treeVersion();
  if (_lobbyButtonsTree != tree) {
    _lobbyButtons.clear();
    _lobbyButtonsTree = tree;
  }
  const engine::ObjectId id = col->id();
  for (const auto& [known, btn] : _lobbyButtons)
    if (known == id) return btn;
  // A null result is stored too, so walls and other colliders that lead to no lobby button are not
  // searched again until the tree changes.
  Button* btn = ButtonFromCollider(col);
  _lobbyButtons.emplace_back(id, btn);
  return btn;
}

bool TarvelLobbyUiClickBridge::BestAlongRay(Vector3 origin, Vector3 dir, float dist, Candidate& c) {
  if (dir.sqrMagnitude() > 0) {
    for (const engine::RaycastHit& hit : engine::Physics::RaycastAll(origin, dir, dist)) {
      engine::Collider* col = hit.collider.get();
      if (!col) continue;
      // Same ranking as TryBestAlongRay, with the button taken from the cache. The result also
      // reflects what `c` held before, so callers pass a fresh candidate for each ray.
      if (Button* btn = LobbyButtonOf(col)) c.Consider(btn, hit.distance, AreaOf(*col));
    }
  }
  return c.best != nullptr;
}

Button* TarvelLobbyUiClickBridge::FindButtonUnderLaser(bool rightHeld, bool leftHeld, const XRNode* onlyHand) {
  Candidate c;
  const Pointers& p = CurrentPointers();
  // Interactors under no controller pass the filter for either hand.
  auto inHand = [onlyHand](const auto& held) { return !onlyHand || !held.inHand || held.hand == *onlyHand; };
  // Each ray's own best button is a candidate, as one ray after another.
  auto considerRay = [this, &c](Vector3 origin, Vector3 dir) {
    Candidate ray;
    if (BestAlongRay(origin, dir, kRayMetres, ray)) c.Consider(ray.best, ray.distance, ray.area);
  };
  for (const auto& held : p.rays) {
    if (!inHand(held)) continue;
    engine::xr::XRRayInteractor* ray = held.interactor;
    const engine::Transform* origin = ray->rayOriginTransform ? ray->rayOriginTransform.get() : &ray->transform();
    considerRay(origin->position(), origin->forward());
    engine::RaycastHit hit;
    // The interactor's own hit follows its own settings and may differ from the straight 10 m ray
    // above, so it competes as well.
    if (ray->TryGetCurrent3DRaycastHit(hit))
      if (engine::Collider* col = hit.collider.get()) c.Consider(LobbyButtonOf(col), hit.distance, AreaOf(*col));
  }
  for (const auto& held : p.nearFars) {
    if (!inHand(held)) continue;
    engine::xr::NearFarInteractor* nearFar = held.interactor;
    const engine::Transform* attach = nearFar->attachTransform ? nearFar->attachTransform.get() : &nearFar->transform();
    considerRay(attach->position(), attach->forward());
  }
  // The raw hand poses are a fallback, cast only when no interactor pointed at a lobby button.
  if (c.best) return c.best;

  engine::xr::XROrigin* rig = p.origin;
  auto handRay = [&](XRNode node) {
    Vector3 pos, dir;
    if (TryHandOrigin(node, rig, pos, dir)) considerRay(pos, dir);
  };
  // With one trigger pulled, that hand's target wins outright, even if the other hand points at a
  // nearer button.
  if (rightHeld != leftHeld) {
    handRay(rightHeld ? XRNode::RightHand : XRNode::LeftHand);
    if (c.best) return c.best;
  }
  if (!onlyHand || *onlyHand == XRNode::RightHand) handRay(XRNode::RightHand);
  if (!onlyHand || *onlyHand == XRNode::LeftHand) handRay(XRNode::LeftHand);
  return c.best;
}

void TarvelLobbyUiClickBridge::ApplyHighlight(Button* hit) {
  // The same button stays as it is, which keeps the tint from being added again on each frame.
  if (hit == _lit.get()) return;
  if (Button* lit = _lit.get())
    for (auto& [ref, color] : _baseColors)
      if (ref == _lit) {
        if (engine::ui::Image* image = ImageOf(*lit)) image->color = color;
        break;
      }
  _lit = Ref<Button>(hit);
  if (!hit) return;
  engine::ui::Image* image = ImageOf(*hit);
  if (!image) return;
  // The current colour is used only if the scan has no entry for this button; normally the stored
  // one replaces it.
  engine::Color base = image->color;
  for (auto& [ref, color] : _baseColors)
    if (ref.get() == hit) base = color;
  // A base of 0.2, 0.4, 0.8 lights up as 0.6, 0.8, 1.0, with blue capped from 1.1. Alpha becomes
  // 1, so a see-through button turns solid while lit.
  image->color = {std::min(1.0f, base.r + 0.4f), std::min(1.0f, base.g + 0.4f), std::min(1.0f, base.b + 0.3f), 1};
}

bool TarvelLobbyUiClickBridge::Fire(Button* btn, const std::string& via) {
  if (!btn || !btn->IsInteractable()) return false;
  const double now = Unscaled();
  // Both kinds of press share one time stamp. After a press at 10.0 s another trigger press is
  // dropped until 10.35, while a phone press gets through from 10.12.
  const double cooldown = engine::StartsWith(via, "phone") ? 0.12 : 0.35;
  if (now - _pressCooldown < cooldown) return false;
  // Set before the handlers run, so a press they cause in turn falls within the cooldown.
  _pressCooldown = now;
  const std::string name = btn->gameObject().name();
  engine::Debug::Log(std::string(LogTag) + "FIRE via=" + via + " \xE2\x86\x92 " + name);
  if (via == "TriggerDown") {
    // The UI pointer presses the same button with this trigger and would click it on release.
    btn->SkipPointerClickOfPress();
    // Remembered so that Update can lift the skip once the trigger has been let go.
    _firedPress = Ref<Button>(btn);
  }
  // Recorded before the click so that handlers asking the event system already see this button and
  // frame.
  if (auto* es = engine::ui::EventSystem::current()) {
    es->lastClicked = Ref<GameObject>(&btn->gameObject());
    es->lastClickFrame = engine::Time::frameCount();
  }
  // A standard exception from a handler is logged and ends here, so the frame step goes on; the
  // press still counts as fired and its cooldown stands.
  try {
    TarvelLobbyOverlay::WriteDiagPublic("FIRE " + name);
    btn->onClick.Invoke();
  } catch (const std::exception& e) {
    engine::Debug::LogWarning(std::string(LogTag) + "invoke: " + e.what());
  }
  return true;
}

}  // namespace Tarvel::UI
