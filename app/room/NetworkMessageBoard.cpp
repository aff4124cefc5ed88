/*
 * Carries chat texts from the shared keyboard to rows on each peer, and fills a greeting board
 * with the room's name and code. A submitted text is composed and cut where it was typed, sent to
 * the owner, stored there in the networked list and then announced, and the announcement makes the
 * row. Peers that spawn later build their rows from the list instead. Both boards subscribe in
 * OnEnable and let go in OnDisable, since the callbacks capture the raw object.
 */
#include "app/room/NetworkMessageBoard.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "app/multiplayer/XRINetworkGameManager.h"
#include "app/multiplayer/XRINetworkPlayer.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/text/Utf8.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/UiSystem.h"
#include "platform/ui/WorldKeyboard.h"

namespace XRMultiplayer {

FixedString512::FixedString512(std::string_view text) : text_(engine::TruncateUtf8(text, kMaxBytes)) {}

// ---- rows ----

void MessageText::SetMessage(const std::string& message, const std::string& time) {
  if (engine::ui::Text* t = text.get()) t->text = message;
  if (engine::ui::Text* t = timeText.get()) t->text = time;
  SnapHeight();
}

void MessageText::SnapHeight() {
  engine::ui::Text* t = text.get();
  engine::ui::RectTransform* rect = m_RectTransform.get();
  if (!t || !rect) return;
  // The preferred height: the text laid out at the rectangle's width with no height limit.
  engine::Rect area = t->rectTransform().rect();
  area.y = 0;
  area.height = 100000;
  engine::ui::TextSettings settings = engine::ui::TextSettings::Of(*t, area);
  settings.verticalOverflow = engine::ui::VerticalWrapMode::Overflow;
  // One line at 1.2 times the font size is the least height, so an empty text or an absent font
  // still gives a usable row: size 20 gives 24.
  float height = static_cast<float>(t->fontSize) * 1.2f;
  if (const engine::font::FontFamily* family = engine::ui::UiSystem::Of(player()).font())
    height = std::max(height, engine::ui::LayoutText(*family, settings).bounds.height);
  // The text's own rectangle sits inside the row with fixed margins.
  const float margins = rect->rect().height - t->rectTransform().rect().height;
  // The margins are measured before the row is resized. A row of 60 around a text rectangle of 50
  // has margins of 10, so a laid-out height of 80 at scale 1 makes the row 90 high. The width is
  // left as it was.
  rect->sizeDelta = {rect->sizeDelta->x, height * m_BonusScale + std::max(0.0f, margins)};
}

// ---- the board ----

std::string NetworkMessageBoard::Compose(const std::string& sender, const std::string& text, int maxUnits) {
  // Markup and sender count towards the limit: for the sender "Ann" they take 19 units, which
  // leaves 237 of 256 for the message.
  const std::string full = "<b>" + sender + "</b>:<br><br>" + text;
  // Count UTF-16 units; a cut never splits a character, so the text stays valid.
  std::size_t units = 0, end = 0;
  while (end < full.size()) {
    const unsigned char c = static_cast<unsigned char>(full[end]);
    // The lead byte gives the length of the UTF-8 sequence; a byte that cannot lead one counts as
    // a single unit.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A sequence cut short by the end of the string is taken byte by byte, so end never passes
    // full.size().
    if (end + len > full.size()) len = 1;
    // Four-byte sequences need a surrogate pair in UTF-16. With one unit left, such a character is
    // dropped whole.
    const std::size_t weight = len == 4 ? 2 : 1;
    if (units + weight > static_cast<std::size_t>(std::max(0, maxUnits))) break;
    units += weight;
    end += len;
  }
  return full.substr(0, end);
}

std::string NetworkMessageBoard::FormatTime(int hour, int minute) {
  // Hours 0 and 12 both show as 12: 0:05 becomes "12:05 AM" and 13:05 becomes "1:05 PM".
  const int h12 = hour % 12 == 0 ? 12 : hour % 12;
  char text[16];
  std::snprintf(text, sizeof text, "%d:%02d %s", h12, minute, hour < 12 ? "AM" : "PM");
  return text;
}

NetworkMessageBoard::NetworkMessageBoard() {
  // CallRpc finds these handlers by name, so the strings here and at the calls must change
  // together.
  RegisterRpc<FixedString512>("SubmitMessageOwnerRpc",
                              [this](const engine::net::RpcParams&, FixedString512 text) { SubmitMessageOwnerRpc(text); });
  RegisterRpc<FixedString512>("SubmitMessageRpc",
                              [this](const engine::net::RpcParams&, FixedString512 text) { SubmitMessageRpc(text); });
}

void NetworkMessageBoard::OnEnable() {
  m_ConnectedSub = XRINetworkGameManager::Connected().SubscribeScoped([this](bool c) { ConnectedToNetwork(c); });
  // The keyboard is looked up only at this moment; one assigned later is not heard until the board
  // is enabled again.
  if (engine::ui::WorldKeyboard* keyboard = m_Keyboard.get())
    m_KeyboardSub = keyboard->onSubmit.AddScopedListener([this](const std::string& text) { SubmitTextLocal(text); });
}

void NetworkMessageBoard::OnDisable() {
  m_ConnectedSub.Reset();
  m_KeyboardSub.Reset();
}

void NetworkMessageBoard::OnNetworkSpawn() {
  // The owner starts from an empty list, so the loop below makes rows only on other peers. Those
  // rows carry the time of spawning, not of posting.
  if (IsOwner()) m_MessageList.Clear();
  for (const FixedString512& message : m_MessageList.items()) CreateText(message.str());
}

void NetworkMessageBoard::SubmitTextLocal(const std::string& text) {
  // This also rejects an empty text, for which all_of is true. The unsigned char parameter matters
  // because isspace is undefined for negative values.
  if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; })) return;
  XRINetworkPlayer* local = XRINetworkPlayer::LocalPlayer();
  const std::string sender = local ? local->playerName() : XRINetworkGameManager::LocalPlayerName().Value();
  // Two limits apply in turn: Compose counts UTF-16 units, then FixedString512 counts bytes. 256
  // units can take up to 768 bytes, so the byte limit may be the one that cuts.
  CallRpc("SubmitMessageOwnerRpc", engine::net::SendTo::Owner(), FixedString512(Compose(sender, text, m_MaxCharacterCount)));
}

void NetworkMessageBoard::SubmitMessageOwnerRpc(const FixedString512& text) {
  if (!IsOwner()) return;
  m_MessageList.Add(text);
  // Adding comes first, so with a limit of 100 the 101st message pushes out the oldest.
  if (static_cast<int>(m_MessageList.Count()) > m_MaxMessageCount) m_MessageList.RemoveAt(0);
  // Rows on connected peers come from this call; the board does not listen for changes of the
  // list.
  CallRpc("SubmitMessageRpc", engine::net::SendTo::Everyone(), text);
}

void NetworkMessageBoard::SubmitMessageRpc(const FixedString512& text) { CreateText(text.str()); }

void NetworkMessageBoard::CreateText(const std::string& text) {
  engine::Transform* content = m_ContentViewport.get();
  if (!content || !m_MessageTemplate) return;
  engine::GameObject* row = m_MessageTemplate();
  if (!row) return;
  row->transform().SetParent(content, false);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  if (auto* message = row->GetComponent<MessageText>()) message->SetMessage(text, FormatTime(local.tm_hour, local.tm_min));
  // Rows already destroyed may still be listed as children; skipping them keeps them out of the
  // count. Each call adds one row, so removing at most one is enough to hold the limit.
  std::vector<engine::GameObject*> alive;
  for (std::size_t i = 0; i < content->childCount(); ++i)
    if (engine::GameObject& child = content->GetChild(i)->gameObject(); child.alive()) alive.push_back(&child);
  if (static_cast<int>(alive.size()) > m_MaxMessageCount) engine::Object::Destroy(alive.front());
  LayoutRows();
}

// Rows stand oldest first from the top; the newest sits at the bottom of the viewport and
// older rows move up out of its clipped rectangle.
void NetworkMessageBoard::LayoutRows() {
  engine::Transform* content = m_ContentViewport.get();
  if (!content) return;
  float y = 0;
  // Walking backwards puts the newest row at 0. With a newest row 40 high and the one before it
  // 60, they stand at 0 and 46, and the next at 112. The heights must already be set, which
  // SetMessage does through SnapHeight.
  for (std::size_t i = content->childCount(); i-- > 0;) {
    engine::GameObject& child = content->GetChild(i)->gameObject();
    auto* rect = child.GetComponent<engine::ui::RectTransform>();
    if (!child.alive() || !rect) continue;
    // Equal vertical anchors make sizeDelta.y the row's real height, while the horizontal ones
    // stretch it across the viewport.
    rect->anchorMin = {0, 0};
    rect->anchorMax = {1, 0};
    rect->pivot = {0.5f, 0};
    rect->anchoredPosition = {0, y};
    y += rect->sizeDelta->y + 6;
  }
}

void NetworkMessageBoard::ConnectedToNetwork(bool connected) {
  if (connected) return;
  if (engine::Transform* content = m_ContentViewport.get())
    for (std::size_t i = 0; i < content->childCount(); ++i) engine::Object::Destroy(&content->GetChild(i)->gameObject());
}

void NetworkMessageBoard::ToggleKeyboardOpen(bool toggle) {
  // The sense is inverted: true keeps the keyboard open after a submit.
  if (engine::ui::WorldKeyboard* keyboard = m_Keyboard.get()) keyboard->closeOnSubmit = !toggle;
}

// ---- greeting ----

void GreetingBoardUI::Start() {
  // The label is chosen once, at Start; a session type that changes later does not alter it.
  if (XRINetworkGameManager::CurrentSessionType() == SessionType::LocalOnly)
    if (engine::ui::Text* label = m_RoomCodeLabelText.get()) label->text = "Connected IP";
}

void GreetingBoardUI::OnEnable() {
  m_ConnectedSub = XRINetworkGameManager::Connected().SubscribeScoped([this](bool c) { ConnectedToGame(c); });
  m_NameSub = XRINetworkGameManager::ConnectedRoomName().SubscribeScoped([this](const std::string& n) { UpdateRoomName(n); });
}

void GreetingBoardUI::OnDisable() {
  m_ConnectedSub.Reset();
  m_NameSub.Reset();
}

void GreetingBoardUI::ConnectedToGame(bool connected) {
  // After a disconnect the last name and code stay on display until the next connection.
  if (!connected) return;
  if (engine::ui::Text* name = m_RoomNameText.get()) name->text = XRINetworkGameManager::ConnectedRoomName().Value();
  if (engine::ui::Text* code = m_RoomCodeText.get()) code->text = XRINetworkGameManager::ConnectedRoomCode();
}

void GreetingBoardUI::UpdateRoomName(const std::string& roomName) {
  if (engine::ui::Text* name = m_RoomNameText.get()) name->text = roomName;
}

}  // namespace XRMultiplayer
