#pragma once
// The shared room's chat board: a post typed on the room's keyboard goes to the board's
// owner, who keeps the last messages in a networked list and announces each new one to every
// peer; each peer shows them as rows stamped with its own time of arrival.
#include <functional>
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/netcode/NetworkObject.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

namespace engine::ui {
class WorldKeyboard;
}

namespace XRMultiplayer {

// A text of at most 509 bytes of UTF-8 (a 512-byte slot less its length); longer input is
// cut after the last whole character that fits.
class FixedString512 {
 public:
  static constexpr std::size_t kMaxBytes = 509;
  FixedString512() = default;
  FixedString512(std::string_view text);  // NOLINT: texts convert the way they are written
  const std::string& str() const { return text_; }
  bool operator==(const FixedString512&) const = default;

 private:
  std::string text_;
};

// One row of the board.
class MessageText : public engine::Behaviour {
 public:
  engine::Ref<engine::ui::Text> text, timeText;
  float m_BonusScale = 1.0f;
  engine::Ref<engine::ui::RectTransform> m_RectTransform;

  void SetMessage(const std::string& message, const std::string& time);
  void SnapHeight();
};

class NetworkMessageBoard : public engine::net::NetworkBehaviour {
 public:
  NetworkMessageBoard();
  // The row template: makes one row (an object carrying a MessageText).
  std::function<engine::GameObject*()> m_MessageTemplate;
  engine::Ref<engine::Transform> m_ContentViewport;
  int m_MaxMessageCount = 100;
  int m_MaxCharacterCount = 256;
  // The room's shared keyboard: its submit posts here while the board is enabled.
  engine::Ref<engine::ui::WorldKeyboard> m_Keyboard;

  void SubmitTextLocal(const std::string& text);
  void CreateText(const std::string& text);
  void ConnectedToNetwork(bool connected);
  void ToggleKeyboardOpen(bool toggle);
  const engine::net::NetworkList<FixedString512>& messageList() const { return m_MessageList; }

  // The text as it is posted: markup and sender included, cut to `maxUnits` UTF-16 units.
  static std::string Compose(const std::string& sender, const std::string& text, int maxUnits);
  // "h:mm tt" of a 12-hour clock.
  static std::string FormatTime(int hour, int minute);

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnNetworkSpawn() override;

 private:
  void SubmitMessageOwnerRpc(const FixedString512& text);
  void SubmitMessageRpc(const FixedString512& text);
  void LayoutRows();

  engine::net::NetworkList<FixedString512> m_MessageList{this};
  engine::ScopedConnection m_ConnectedSub, m_KeyboardSub;
};

// Shows the name and the join code of the room the user is in.
class GreetingBoardUI : public engine::Behaviour {
 public:
  engine::Ref<engine::ui::Text> m_RoomNameText, m_RoomCodeText, m_RoomCodeLabelText;

  void ConnectedToGame(bool connected);
  void UpdateRoomName(const std::string& roomName);

 protected:
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  engine::ScopedConnection m_ConnectedSub, m_NameSub;
};

}  // namespace XRMultiplayer

template <>
struct engine::net::Codec<XRMultiplayer::FixedString512> {
  static void Write(ByteWriter& w, const XRMultiplayer::FixedString512& v) { Codec<std::string>::Write(w, v.str()); }
  static XRMultiplayer::FixedString512 Read(ByteReader& r) { return XRMultiplayer::FixedString512(Codec<std::string>::Read(r)); }
};
