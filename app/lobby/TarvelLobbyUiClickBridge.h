#pragma once
// Makes the lobby board's buttons, its two floating chips and the shift's task-card buttons
// clickable by physics rays: the rays of the controllers' ray and near-far interactors, rays from
// the raw hand poses, and phone taps. Every frame it highlights the button under the rays and fires
// its click on the rising edge of a trigger; while a trigger is held it freezes the board's head
// following. It gives every such button a box collider so that rays hit it, and works beside the
// engine's own UI pointing: a press it fires is not clicked a second time when the UI pointer
// releases it.
// On the board's object "TarvelLobbyOverlay"; it holds the buttons by weak handles.
#include "app/shared/TarvelLobbyClickCalls.h"
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Component.h"
#include "platform/math/Math.h"
#include "platform/xr/XRInput.h"

namespace engine {
class BoxCollider;
class Collider;
namespace ui {
class Button;
class RectTransform;
}  // namespace ui
namespace xr {
class NearFarInteractor;
class XROrigin;
class XRRayInteractor;
}  // namespace xr
}  // namespace engine

namespace Tarvel::UI {

class TarvelLobbyOverlay;

class TarvelLobbyUiClickBridge : public TarvelLobbyClickCalls {
 public:
  static constexpr const char* LogTag = "[Tarvel LobbyClick] ";
  static constexpr float kRayMetres = 10;
  static constexpr float kTapMetres = 40;

  // Adds the bridge to the board's object when missing, points it at the board and scans.
  static TarvelLobbyUiClickBridge* Ensure(TarvelLobbyOverlay* overlay);
  // A scan on the bridge of the scene (the shift calls it after making a task card).
  static void Poke();
  // Fires the best lobby or task-card button along a 40 m ray (a phone tap); true when a button was
  // found, also when the cooldown dropped the click.
  static bool PressScreenRay(engine::Vector3 origin, engine::Vector3 direction);
  // Fires the first button that lies on a task card (the phone's confirm).
  static bool PressTaskButton();
  // The same two presses for callers that find the bridge by its calls (the phone).
  bool PressAlongRay(engine::Vector3 origin, engine::Vector3 direction) override { return PressScreenRay(origin, direction); }
  bool PressTaskCard() override { return PressTaskButton(); }
  static engine::ui::Button* BestButtonAlongRay(engine::Vector3 origin, engine::Vector3 dir, float dist);
  static bool TryBestAlongRay(engine::Vector3 origin, engine::Vector3 dir, float dist, engine::ui::Button*& best,
                              float& bestDist, float& bestArea);

  // The scan: every button under the board and its chips, and under active "TQ_Task_" canvases.
  void RefreshButtons();
  std::vector<engine::ui::Button*> Buttons() const;
  engine::ui::Button* Lit() const;

  static bool UnderTaskCard(const engine::ui::Button& btn);
  static void EnsureCollider(engine::ui::Button& btn);
  static engine::ui::Button* ButtonFromCollider(engine::Collider* col);
  static bool IsLobbyButton(const engine::ui::Button& btn);
  static bool ReadTriggerHeld();
  static bool TriggerHeld(engine::xr::XRNode node);

 protected:
  void Update() override;

 private:
  struct Candidate;
  // The interactors that are active and enabled, with the hand each is held in, and the rig, as of
  // one version of the tree and of the components' switches (raw pointers: read only while both
  // versions hold).
  template <class T>
  struct Held {
    T* interactor;
    bool inHand;  // it sits under a controller of `hand`
    engine::xr::XRNode hand;
  };
  struct Pointers {
    std::uint64_t tree = ~std::uint64_t{0}, steps = ~std::uint64_t{0};
    std::vector<Held<engine::xr::XRRayInteractor>> rays;
    std::vector<Held<engine::xr::NearFarInteractor>> nearFars;
    engine::xr::XROrigin* origin = nullptr;
  };
  const Pointers& CurrentPointers();
  // The lobby button each collider a ray met leads to, as of one version of the tree.
  engine::ui::Button* LobbyButtonOf(engine::Collider* col);
  bool BestAlongRay(engine::Vector3 origin, engine::Vector3 dir, float dist, Candidate& c);
  // The best button under every ray; with `onlyHand` set, only the rays of that hand (and of
  // interactors that belong to no hand). The hand triggers as read this frame.
  engine::ui::Button* FindButtonUnderLaser(bool rightHeld, bool leftHeld, const engine::xr::XRNode* onlyHand = nullptr);
  engine::ui::Button* ButtonForPress(bool rightHeld, bool leftHeld);
  bool InteractorPressHeld();
  static bool TryHandOrigin(engine::xr::XRNode node, engine::xr::XROrigin* rig, engine::Vector3& pos,
                            engine::Vector3& dir);
  void ApplyHighlight(engine::ui::Button* hit);
  bool Fire(engine::ui::Button* btn, const std::string& via);
  void AddScanned(std::size_t found);
  static void FitCollider(engine::BoxCollider& box, const engine::ui::RectTransform* rect, bool taskCard);

  Pointers _pointers;
  std::uint64_t _lobbyButtonsTree = ~std::uint64_t{0};
  std::vector<std::pair<engine::ObjectId, engine::ui::Button*>> _lobbyButtons;

  engine::Ref<TarvelLobbyOverlay> _overlay;
  std::vector<engine::Ref<engine::ui::Button>> _buttons;
  std::vector<std::pair<engine::Ref<engine::ui::Button>, engine::Color>> _baseColors;
  // The buttons the last search found, and the version of the object tree it saw; with each, as
  // of that version, its collider, its rectangle and whether it lies on a task card.
  struct Found {
    engine::Ref<engine::ui::Button> button;
    engine::BoxCollider* box = nullptr;
    engine::ui::RectTransform* rect = nullptr;
    bool taskCard = false;
    std::uint64_t tree = ~std::uint64_t{0};
  };
  std::vector<Found> _found;
  std::uint64_t _foundAtTree = ~std::uint64_t{0};
  engine::Ref<engine::ui::Button> _lit;
  int _wiredCount = -1;
  double _pressCooldown = -1e9;  // unscaled time of the last fired click
  double _diagAt = 0;
  double _nextScan = 0;
  bool _wasHeld = false;
  bool _wasHeldBefore = false;                // the frame before the last one
  engine::Ref<engine::ui::Button> _firedPress;  // fired by the press in progress
};

}  // namespace Tarvel::UI
