#pragma once
// Keeps the reception's sign-in board "LoginCanvas" readable wherever the user looks: shrinks
// it to a head-up size and keeps it ahead of the horizontal gaze, turned with the head's yaw.
// Adds EXIT and Hide to the board; while the board is hidden, a chip low on the right offers
// "Show board" and "EXIT APP". The reception's hotspots show their texts on it.
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Object.h"

namespace Tarvel::UI {

class TarvelGazeCheckInHud : public engine::Behaviour {
 public:
  // The component that was created last (empty once it is gone).
  static TarvelGazeCheckInHud* Instance();
  // Creates "TarvelGazeCheckInHud" with the component unless one exists.
  static void Ensure();

  float distance = 1.55f;
  float heightOffset = -0.05f;
  float followLerp = 4;

  void SetVisible(bool visible);
  void ToggleVisible() { SetVisible(!_visible); }
  void ShowHotspotMessage(const std::string& title, const std::string& body);

  bool visible() const { return _visible; }
  engine::GameObject* board() const { return _board.get(); }
  engine::GameObject* showChip() const { return _showChip.get(); }

  static constexpr float kBoardScale = 0.0015f;

 protected:
  void Awake() override;
  void LateUpdate() override;

 private:
  // Takes the active "LoginCanvas" over when the board is not known yet.
  bool FindBoard();
  void WireControls();
  void MakeChip();

  engine::Ref<engine::GameObject> _board;
  engine::Ref<engine::GameObject> _showChip;
  bool _visible = true;
  bool _controlsWired = false;
};

}  // namespace Tarvel::UI
