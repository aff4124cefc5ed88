/*
 * Builds the lobby's boards for shared rooms: the session board, the greeting board, the shared
 * keyboard, and the builders for the message board and the music player. PlaceRoomBoards is the
 * entry; it places the first three at once and registers the other two under names, so that they
 * are built when a session spawns them. The boards follow one pattern: make the root inactive, add
 * widgets and component, link them through Refs, then activate, so that the component wakes with
 * its links set. The builders run later and rely on what was placed before, namely the keyboard
 * and the music pictures.
 */
#include "app/scenes/RoomBoards.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "app/multiplayer/NetworkManagerVRMultiplayer.h"
#include "app/multiplayer/UiHelpers.h"
#include "app/reception/ReceptionWidgets.h"
#include "app/scenes/BoardKit.h"
#include "app/room/LobbyUI.h"
#include "app/room/NetworkMessageBoard.h"
#include "app/room/RoomMusic.h"
#include "app/room/RoomObjectSpawner.h"
#include "platform/audio/Resources.h"
#include "platform/render/Texture.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Sprites.h"
#include "platform/netcode/NetworkManager.h"
#include "platform/ui/Mask.h"
#include "platform/ui/WorldKeyboard.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/ui/EventHandlers.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"

namespace Tarvel::Scenes {

using engine::Color;
using engine::GameObject;
using engine::Ref;
using engine::Vector2;
using engine::Vector3;
using engine::ui::TextAnchor;
using XRMultiplayer::GreetingBoardUI;
namespace W = UI::ReceptionWidgets;

namespace {

using namespace BoardKit;

// Green marks joining and creating, red cancelling and a full room.
const Color kGreen{0.18f, 0.55f, 0.32f, 1};
const Color kRed{0.7f, 0.22f, 0.22f, 1};

// An input field whose box takes the ray, while its text lets the ray through to the box.
engine::ui::InputField* Field(GameObject& parent, const std::string& name, Vector2 min, Vector2 max, const std::string& text,
                              int limit) {
  GameObject* go = W::StretchedChild(parent, name, min, max);
  auto* image = Fill(*go, kRow);
  auto* shown = Label(*go, "Text", {0.03f, 0}, {0.97f, 1}, text, 26);
  auto* field = go->AddComponent<engine::ui::InputField>();
  field->targetGraphic = Ref<engine::ui::Graphic>(image);
  field->textComponent = Ref(shown);
  field->characterLimit = limit;
  // Set last, once the field has a text component to show it in and knows its limit.
  field->set_text(text);
  return field;
}

// Calls `fn` on the component while it lives.
template <class T, class Fn>
auto On(T* target, Fn fn) {
  // Holds a Ref and checks it at each call, so a button that outlives its board does nothing. The
  // extra arguments are passed on, which lets one wrapper serve clicks, toggles, steppers and text
  // fields.
  return [target = Ref<T>(target), fn](auto&&... args) {
    if (T* t = target.get()) fn(*t, args...);
  };
}

// A row reports the pointer over it to its slot.
class LobbyRowHover : public engine::Behaviour, public engine::ui::IPointerEnterHandler, public engine::ui::IPointerExitHandler {
 public:
  // The slot is looked up at each event on the same object, so this behaviour has to sit beside
  // the slot component; anywhere else it does nothing.
  void OnPointerEnter(engine::ui::PointerEventData&) override {
    if (auto* slot = GetComponent<XRMultiplayer::LobbyListSlotUI>()) slot->ToggleHover(true);
  }
  void OnPointerExit(engine::ui::PointerEventData&) override {
    if (auto* slot = GetComponent<XRMultiplayer::LobbyListSlotUI>()) slot->ToggleHover(false);
  }
};

// The stepper of one integer, with its label.
XRMultiplayer::IntButtonUI* Stepper(GameObject& parent, const std::string& name, Vector2 min, Vector2 max,
                                    const std::string& text, int low, int high, int value) {
  // Builds the label, the value and the two buttons, and leaves the counting to IntButtonUI.
  // Callers listen to its m_ValueUpdated.
  GameObject* go = W::StretchedChild(parent, name, min, max);
  Label(*go, "Label", {0, 0}, {0.5f, 1}, text, 24, TextAnchor::MiddleLeft, kDim);
  // The click handler is empty on purpose: the button is handed to the stepper component below,
  // and so is the plus button.
  auto* down = W::AddButton(*go, "Minus", {0.52f, 0.1f}, {0.64f, 0.9f}, kRow, "-", 28, [] {});
  // Shows the start value from the first frame, in agreement with m_CurrentValue below.
  auto* shown = Label(*go, "Value", {0.64f, 0}, {0.86f, 1}, std::to_string(value), 28, TextAnchor::MiddleCenter);
  auto* up = W::AddButton(*go, "Plus", {0.86f, 0.1f}, {0.98f, 0.9f}, kRow, "+", 28, [] {});
  auto* stepper = go->AddComponent<XRMultiplayer::IntButtonUI>();
  stepper->m_MinMaxValue = {low, high};
  stepper->m_CurrentValue = value;
  stepper->m_CurrentValueText = Ref(shown);
  stepper->m_IncrementButton = Ref(up);
  stepper->m_DecrementButton = Ref(down);
  return stepper;
}

// The template for one entry of the session list. The session board receives this function itself
// and can call it with the list as parent for each row it needs.
GameObject* LobbyRow(engine::Transform& parent) {
  GameObject* row = GameObject::Create("LobbyListSlot");
  row->transform().SetParent(&parent, false);
  auto* rect = row->AddComponent<engine::ui::RectTransform>();
  // Rows stack from the top of the list; rows being destroyed this frame take no place.
  float index = 0;
  // The new row is already the last child, so the count stops one short of the end. With two live
  // rows and one being destroyed the index is 2, which puts the new row at -132.
  for (std::size_t i = 0; i + 1 < parent.childCount(); ++i)
    if (parent.GetChild(i)->gameObject().alive()) ++index;
  // Anchored along the top edge of the list with the pivot at the row's top, so the row hangs down
  // from its position. A width delta of 0 means the full width of the list.
  rect->anchorMin = {0, 1};
  rect->anchorMax = {1, 1};
  rect->pivot = {0.5f, 1};
  rect->sizeDelta = {0, 60};
  // Rows are 60 high and 66 apart, which leaves a gap of 6.
  rect->anchoredPosition = {0, -index * 66};
  Fill(*row, kRow);
  auto* slot = row->AddComponent<XRMultiplayer::LobbyListSlotUI>();
  slot->m_RoomNameText = Ref(Label(*row, "RoomName", {0.03f, 0}, {0.55f, 1}, "", 26));
  slot->m_PlayerCountText = Ref(Label(*row, "PlayerCount", {0.55f, 0}, {0.7f, 1}, "", 26, TextAnchor::MiddleCenter));
  slot->m_StatusText = Ref(Label(*row, "Status", {0.55f, 0}, {0.78f, 1}, "", 20, TextAnchor::MiddleCenter, kDim));
  // The click does nothing here; the slot component gets the button and gives it its meaning.
  auto* join = W::AddButton(*row, "JoinButton", {0.78f, 0.1f}, {0.98f, 0.9f}, kGreen, "Join", 24, [] {});
  slot->m_JoinButton = Ref(join);
  // The full and join markers share one rectangle and both start hidden, so a fresh row shows
  // neither until its slot turns one on.
  GameObject* full = W::StretchedChild(*row, "FullImage", {0.72f, 0.2f}, {0.77f, 0.8f});
  Fill(*full, kRed)->raycastTarget = false;
  GameObject* joinImage = W::StretchedChild(*row, "JoinImage", {0.72f, 0.2f}, {0.77f, 0.8f});
  Fill(*joinImage, kGreen)->raycastTarget = false;
  full->SetActive(false);
  joinImage->SetActive(false);
  // The slot gets the marker objects, not their images, so they can be switched as a whole.
  slot->m_FullImage = Ref(full);
  slot->m_JoinImage = Ref(joinImage);
  row->AddComponent<LobbyRowHover>();
  return row;
}

// The framework's session board: a canvas 1000 × 860 units, 1.2 m wide.
void PlaceLobbyMenu() {
  using XRMultiplayer::LobbyUI;
  // Builds the pages of the session board one over the other in the same area, links them to
  // LobbyUI, and leaves just the list page active.
  GameObject* root = W::WorldCanvas("LobbyMenu", nullptr, {1000, 860}, 0.0012f, 20);
  root->transform().set_position({-3.5f, 1.45f, 0.3f});
  // Turned so that its front faces +X, from the wall side into the lobby.
  root->transform().set_rotation(engine::Quaternion::Euler(0, -85, 0));
  // Built inactive: the menu wakes once its scene values are set.
  root->SetActive(false);
  Fill(*root, kPanel);
  Label(*root, "Title", {0.04f, 0.9f}, {0.7f, 0.98f}, "Shared Rooms", 40);
  // Added while the root is inactive, so it does not wake before the links at the end of this
  // function are set. The callbacks in between can already refer to it.
  auto* menu = root->AddComponent<LobbyUI>();

  // 0: the list, with the service panel or the local panel beneath it.
  GameObject* lobby = W::StretchedChild(*root, "LobbyPanel", {0.04f, 0.03f}, {0.96f, 0.89f});
  auto* refresh = W::AddButton(*lobby, "RefreshButton", {0.78f, 0.92f}, {1, 1}, kAccent, "Refresh", 24, On(menu, [](LobbyUI& m) {
                                 m.ShowLobbies();
                               }));
  // A thin strip along the lower edge of the refresh button. It ignores the ray so that the button
  // beneath it still gets the press.
  GameObject* cooldownGo = W::StretchedChild(refresh->gameObject(), "Cooldown", {0, 0}, {1, 0.12f});
  auto* cooldown = Fill(*cooldownGo, kLight);
  cooldown->raycastTarget = false;
  Label(*lobby, "ListLabel", {0, 0.92f}, {0.7f, 1}, "Open sessions", 26, TextAnchor::MiddleLeft, kDim);
  // The parent of the session rows. It has to hold nothing but rows, because LobbyRow places a new
  // one by counting the children.
  GameObject* list = W::StretchedChild(*lobby, "List", {0, 0.5f}, {1, 0.91f});
  GameObject* service = W::StretchedChild(*lobby, "SessionPanel", {0, 0}, {1, 0.48f});
  W::AddButton(*service, "CreateButton", {0, 0.78f}, {0.32f, 0.98f}, kAccent, "Create", 26, On(menu, [](LobbyUI& m) {
                 m.ToggleConnectionSubPanel(LobbyUI::CreationPanel);
               }));
  W::AddButton(*service, "QuickJoinButton", {0.34f, 0.78f}, {0.66f, 0.98f}, kAccent, "Quick Join", 26,
               On(menu, [](LobbyUI& m) { m.QuickJoinLobby(); }));
  auto* code = Field(*service, "RoomCodeInput", {0, 0.54f}, {0.66f, 0.74f}, "", 12);
  W::AddButton(*service, "JoinCodeButton", {0.68f, 0.54f}, {1, 0.74f}, kAccent, "Join Code", 26,
               On(menu, [field = Ref(code)](LobbyUI& m) {
                 // An empty code is not sent, so a stray press on the button has no effect.
                 if (engine::ui::InputField* f = field.get(); f && !f->text().empty()) m.EnterRoomCode(f->text());
               }));
  auto* audible = Stepper(*service, "AudibleDistance", {0, 0.28f}, {1, 0.48f}, "Voice audible distance", 1, 100, 32);
  // The start value was stored as a plain field above, so this listener hears later changes and
  // not the 32 itself.
  audible->m_ValueUpdated.AddListener(On(menu, [](LobbyUI& m, int v) { m.SetVoiceChatAudidibleDistance(v); }));
  // The top of the range is 99, one below that of the audible distance.
  auto* talk = Stepper(*service, "ConversationalDistance", {0, 0.04f}, {1, 0.24f}, "Voice conversational distance", 1, 99, 7);
  talk->m_ValueUpdated.AddListener(On(menu, [](LobbyUI& m, int v) { m.SetVoiceChatConversationalDistance(v); }));
  // Takes the same rectangle as the session panel. Both objects are handed to LobbyUI, which can
  // then show the one that fits the kind of connection.
  GameObject* local = W::StretchedChild(*lobby, "LocalPanel", {0, 0}, {1, 0.48f});
  // Starts with the loopback address, so hosting and joining on one device works without typing.
  auto* ip = Field(*local, "IPInput", {0, 0.78f}, {0.66f, 0.98f}, "127.0.0.1", 64);
  // Sent when the edit ends, not with each character, so the menu does not see half-typed
  // addresses.
  ip->onEndEdit.AddListener(On(menu, [](LobbyUI& m, const std::string& text) { m.SetIP(text); }));
  W::AddButton(*local, "HostLocalButton", {0, 0.5f}, {0.48f, 0.7f}, kAccent, "Host Local Room", 26,
               On(menu, [](LobbyUI& m) { m.HostLocalRoom(); }));
  W::AddButton(*local, "JoinLocalButton", {0.52f, 0.5f}, {1, 0.7f}, kAccent, "Join Local Room", 26,
               On(menu, [](LobbyUI& m) { m.JoinLocalRoom(); }));

  // 1: creation.
  GameObject* creation = W::StretchedChild(*root, "CreationPanel", {0.04f, 0.03f}, {0.96f, 0.89f});
  Label(*creation, "NameLabel", {0, 0.86f}, {1, 0.96f}, "Room name", 24, TextAnchor::MiddleLeft, kDim);
  auto* name = Field(*creation, "RoomNameInput", {0, 0.74f}, {1, 0.86f}, "", 32);
  // Uses the same insets as the text inside Field, so the hint stands exactly where the typed name
  // will appear.
  auto* hint = Label(name->gameObject(), "Placeholder", {0.03f, 0}, {0.97f, 1}, "<Room Name>", 26, TextAnchor::MiddleLeft, kDim);
  name->placeholder = Ref<engine::ui::Graphic>(hint);
  GameObject* privacyGo = W::StretchedChild(*creation, "PrivacyToggle", {0, 0.58f}, {0.5f, 0.7f});
  // The background covers the whole row, so pressing the label toggles as well as pressing the
  // mark.
  auto* box = Fill(*privacyGo, kRow);
  GameObject* check = W::StretchedChild(*privacyGo, "Checkmark", {0.02f, 0.2f}, {0.1f, 0.8f});
  auto* checkImage = Fill(*check, kAccent);
  checkImage->raycastTarget = false;
  Label(*privacyGo, "Label", {0.14f, 0}, {1, 1}, "Private room", 26);
  auto* privacy = privacyGo->AddComponent<engine::ui::Toggle>();
  privacy->targetGraphic = Ref<engine::ui::Graphic>(box);
  privacy->graphic = Ref<engine::ui::Graphic>(checkImage);
  privacy->SetIsOnWithoutNotify(false);
  auto* count = Stepper(*creation, "PlayerCount", {0, 0.42f}, {1, 0.54f}, "Players", 1, 20, 10);
  count->m_ValueUpdated.AddListener(On(menu, [](LobbyUI& m, int v) { m.UpdatePlayerCount(v); }));
  W::AddButton(*creation, "CreateRoomButton", {0, 0.2f}, {0.48f, 0.34f}, kGreen, "Create Room", 28,
               On(menu, [](LobbyUI& m) {
                 // The page changes before the creation starts. The other way round, a result page
                 // that CreateLobby opened at once would be covered again by the connecting page.
                 m.ToggleConnectionSubPanel(LobbyUI::ConnectionPanel);
                 m.CreateLobby();
               }));
  W::AddButton(*creation, "BackButton", {0.52f, 0.2f}, {1, 0.34f}, kRow, "Back", 28,
               On(menu, [](LobbyUI& m) { m.ToggleConnectionSubPanel(LobbyUI::LobbyPanel); }));

  // 2 to 5: connecting, connected, failed, no connection.
  GameObject* connecting = W::StretchedChild(*root, "ConnectionPanel", {0.04f, 0.03f}, {0.96f, 0.89f});
  auto* updated = Label(*connecting, "StatusText", {0, 0.55f}, {1, 0.8f}, "<b>Status:</b> ", 30, TextAnchor::MiddleCenter);
  W::AddButton(*connecting, "CancelButton", {0.3f, 0.25f}, {0.7f, 0.4f}, kRed, "Cancel", 28, On(menu, [](LobbyUI& m) {
                 // Cancels first and changes the page second, so that the list is what remains,
                 // whatever page the cancelling itself may have shown.
                 m.CancelConnection();
                 m.ToggleConnectionSubPanel(LobbyUI::LobbyPanel);
               }));
  GameObject* success = W::StretchedChild(*root, "ConnectionSuccessPanel", {0.04f, 0.03f}, {0.96f, 0.89f});
  Label(*success, "Heading", {0, 0.7f}, {1, 0.85f}, "Connected", 36, TextAnchor::MiddleCenter);
  auto* successText = Label(*success, "SuccessText", {0, 0.5f}, {1, 0.68f}, "", 30, TextAnchor::MiddleCenter);
  W::AddButton(*success, "ListButton", {0.3f, 0.25f}, {0.7f, 0.4f}, kRow, "Sessions", 28,
               On(menu, [](LobbyUI& m) { m.ToggleConnectionSubPanel(LobbyUI::LobbyPanel); }));
  GameObject* failure = W::StretchedChild(*root, "ConnectionFailurePanel", {0.04f, 0.03f}, {0.96f, 0.89f});
  auto* failed = Label(*failure, "FailedText", {0, 0.5f}, {1, 0.8f}, "<b>Error:</b> ", 30, TextAnchor::MiddleCenter);
  W::AddButton(*failure, "BackButton", {0.3f, 0.25f}, {0.7f, 0.4f}, kRow, "Back", 28,
               On(menu, [](LobbyUI& m) { m.ToggleConnectionSubPanel(LobbyUI::LobbyPanel); }));
  GameObject* none = W::StretchedChild(*root, "NoConnectionPanel", {0.04f, 0.03f}, {0.96f, 0.89f});
  Label(*none, "Text", {0, 0.5f}, {1, 0.8f}, "No connection", 30, TextAnchor::MiddleCenter);

  // From here on the finished widgets are handed over; the root is still inactive, so the menu has
  // not read any of them.
  menu->m_LobbyListParent = Ref(&list->transform());
  // The function itself, not a finished row: every call makes a new one.
  menu->m_LobbyListSlotTemplate = LobbyRow;
  menu->m_SessionPanelObject = Ref(service);
  menu->m_LocalPanelObject = Ref(local);
  menu->m_RefreshButton = Ref(refresh);
  menu->m_CooldownImage = Ref(cooldown);
  menu->m_ConnectionUpdatedText = Ref(updated);
  menu->m_ConnectionSuccessText = Ref(successText);
  menu->m_ConnectionFailedText = Ref(failed);
  menu->m_RoomNameText = Ref(name);
  menu->m_PrivacyToggle = Ref(privacy);
  // The position in this list is the page number that ToggleConnectionSubPanel takes, so the order
  // must match the page constants of LobbyUI: list, creation, connecting, success, failure, no
  // connection.
  menu->m_ConnectionSubPanels = {Ref(lobby), Ref(creation), Ref(connecting), Ref(success), Ref(failure), Ref(none)};
  // Hides the strip by its image alone; the refresh button it lies on stays usable.
  cooldown->set_enabled(false);
  // The list page is left out of this loop and is therefore the first one seen.
  for (GameObject* panel : {creation, connecting, success, failure, none}) panel->SetActive(false);
  // Wakes the menu, now that its links and the start page are in place.
  root->SetActive(true);
}

// The room's shared keyboard, under the message board; hidden until a board opens it.
engine::ui::WorldKeyboard* PlaceKeyboard() {
  // 1000 × 420 units at 0.0011 make a keyboard of 1.1 × 0.46 m.
  GameObject* root = W::WorldCanvas("RoomKeyboard", nullptr, {1000, 420}, 0.0011f, 25);
  root->transform().set_position({-3.05f, 0.75f, -0.95f});
  // Shares the message board's yaw of -107 and is tipped by 35 degrees, like a desk in front of
  // the board.
  root->transform().set_rotation(engine::Quaternion::Euler(35, -107, 0));
  auto* keyboard = root->AddComponent<engine::ui::WorldKeyboard>();
  // Left inactive, so whoever looks for the keyboard must include inactive objects in the search,
  // as MessageBoard does.
  root->SetActive(false);
  return keyboard;
}

// The template for one message. It is made without a parent, so placing it in the content is up to
// the board that calls this function.
GameObject* MessageRow() {
  GameObject* row = GameObject::Create("MessageText");
  auto* rect = row->AddComponent<engine::ui::RectTransform>();
  // Full width of the content, its height set by the message.
  rect->anchorMin = {0, 0};
  // With both anchors on the content's lower edge and the pivot at the row's bottom, a change of
  // height moves the top edge and leaves the bottom where it is. The 90 below is a starting
  // height.
  rect->anchorMax = {1, 0};
  rect->pivot = {0.5f, 0};
  rect->sizeDelta = {0, 90};
  Fill(*row, kRow)->raycastTarget = false;
  auto* message = row->AddComponent<XRMultiplayer::MessageText>();
  auto* text = Label(*row, "Text", {0.03f, 0}, {0.8f, 1}, "", 24, TextAnchor::UpperLeft);
  text->rectTransform().set_offsetMin({0, 8});
  text->rectTransform().set_offsetMax({0, -8});
  message->text = Ref(text);
  message->timeText = Ref(Label(*row, "Time", {0.8f, 0}, {0.98f, 1}, "", 20, TextAnchor::UpperRight, kDim));
  message->timeText->rectTransform().set_offsetMax({0, -8});
  // The message gets the row's own rectangle, because the row's height has to follow its text.
  message->m_RectTransform = Ref(rect);
  return row;
}

// The chat board's template: the session owner spawns it, every peer builds its copy.
GameObject* MessageBoard() {
  // The function is registered as a template and runs when the board is spawned, so each call must
  // build a complete board and can rely only on objects already in the scene.
  GameObject* root = W::WorldCanvas("NetworkMessageBoard", nullptr, {1000, 900}, 0.0011f, 20);
  root->transform().set_position({-3.3f, 1.5f, -1.0f});
  root->transform().set_rotation(engine::Quaternion::Euler(0, -107, 0));
  root->SetActive(false);
  Fill(*root, kPanel);
  Label(*root, "Title", {0.04f, 0.91f}, {0.6f, 0.98f}, "Messages", 40);
  GameObject* viewport = W::StretchedChild(*root, "Viewport", {0.04f, 0.14f}, {0.96f, 0.9f});
  Fill(*viewport, {0, 0, 0, 0.25f})->raycastTarget = false;
  // Clips the messages to the viewport. Without it, rows that leave the area would be drawn over
  // the title and the buttons.
  viewport->AddComponent<engine::ui::RectMask2D>();
  GameObject* content = W::StretchedChild(*viewport, "Content");
  // The name must equal the one registered in PlaceRoomBoards, since peers know the template by
  // it.
  root->AddComponent<engine::net::NetworkObject>()->prefabName = "NetworkMessageBoard";
  auto* board = root->AddComponent<XRMultiplayer::NetworkMessageBoard>();
  board->m_MessageTemplate = MessageRow;
  board->m_ContentViewport = Ref(&content->transform());
  // The argument makes the search cover inactive objects; the keyboard is hidden while nobody
  // types and would not be found otherwise.
  auto* keyboard = engine::FindObjectOfType<engine::ui::WorldKeyboard>(true);
  board->m_Keyboard = Ref(keyboard);
  // Holds a Ref to the keyboard, so the button simply does nothing when none was found or it has
  // gone.
  W::AddButton(*root, "TypeButton", {0.04f, 0.03f}, {0.5f, 0.11f}, kAccent, "Type a message", 26,
               [k = Ref(keyboard)] {
                 if (engine::ui::WorldKeyboard* kb = k.get()) kb->Open();
               });
  GameObject* keepGo = W::StretchedChild(*root, "KeepKeyboardOpen", {0.54f, 0.03f}, {0.96f, 0.11f});
  auto* keepBox = Fill(*keepGo, kRow);
  GameObject* check = W::StretchedChild(*keepGo, "Checkmark", {0.03f, 0.2f}, {0.12f, 0.8f});
  auto* checkImage = Fill(*check, kAccent);
  checkImage->raycastTarget = false;
  Label(*keepGo, "Label", {0.16f, 0}, {1, 1}, "Keep keyboard open", 24);
  auto* keep = keepGo->AddComponent<engine::ui::Toggle>();
  keep->targetGraphic = Ref<engine::ui::Graphic>(keepBox);
  keep->graphic = Ref<engine::ui::Graphic>(checkImage);
  keep->SetIsOnWithoutNotify(false);
  // Attached after the silent start value, so the board hears of a change only once someone
  // presses the toggle.
  keep->onValueChanged.AddListener(On(board, [](XRMultiplayer::NetworkMessageBoard& b, bool on) { b.ToggleKeyboardOpen(on); }));
  // The board wakes here with its template, content and keyboard already linked.
  root->SetActive(true);
  return root;
}

// Built in the same inactive-then-active way. The room name and code start empty for
// GreetingBoardUI to fill in.
void PlaceGreetingBoard() {
  GameObject* root = W::WorldCanvas("GreetingBoard", nullptr, {1000, 300}, 0.0011f, 20);
  // Hangs over the session board. That one is 1.03 m high around 1.45 and ends near 1.97; this one
  // is 0.33 m high and starts near 2.14.
  root->transform().set_position({-3.3f, 2.3f, 0.3f});
  root->transform().set_rotation(engine::Quaternion::Euler(0, -85, 0));
  root->SetActive(false);
  Fill(*root, kPanel);
  Label(*root, "Welcome", {0.04f, 0.7f}, {0.96f, 0.95f}, "Welcome to", 30, TextAnchor::MiddleCenter, kDim);
  auto* greeting = root->AddComponent<GreetingBoardUI>();
  greeting->m_RoomNameText = Ref(Label(*root, "RoomName", {0.04f, 0.38f}, {0.96f, 0.7f}, "", 44, TextAnchor::MiddleCenter));
  greeting->m_RoomCodeLabelText =
      Ref(Label(*root, "RoomCodeLabel", {0.04f, 0.08f}, {0.5f, 0.34f}, "Room Code", 30, TextAnchor::MiddleRight, kDim));
  greeting->m_RoomCodeText = Ref(Label(*root, "RoomCode", {0.52f, 0.08f}, {0.96f, 0.34f}, "", 34, TextAnchor::MiddleLeft));
  root->SetActive(true);
}

// The play and pause pictures: a triangle and two bars, white on clear.
void RegisterMusicSprites() {
  auto play = std::make_shared<engine::Texture2D>(32, 32);
  auto pause = std::make_shared<engine::Texture2D>(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // Half the height shrinks from 10 at the left edge to 0 at the tip: column 17 gives 9 × 10 /
      // 18 = 5. These are whole numbers, so the multiplication has to come first; dividing 9 by 18
      // first would give 0.
      const bool inTriangle = x >= 8 && x <= 26 && std::abs(y - 16) <= (26 - x) * 10 / 18;
      // Two bars of six columns with five between them, 21 rows high.
      const bool inBars = y >= 6 && y <= 26 && ((x >= 8 && x <= 13) || (x >= 19 && x <= 24));
      // Clear pixels are white too, with no opacity, so that blending along the edges cannot bring
      // in a dark rim.
      play->SetPixel(x, y, inTriangle ? Color::white() : Color{1, 1, 1, 0});
      pause->SetPixel(x, y, inBars ? Color::white() : Color{1, 1, 1, 0});
    }
  play->Apply();
  pause->Apply();
  // The music player refers to the picture by this name, so it must be registered before a player
  // is built.
  engine::ui::Sprites::Register("MusicPlay", play);
  engine::ui::Sprites::Register("MusicPause", pause);
}

// A slider from 0 to 1 without a label. The fill ignores the ray, which leaves presses to the
// track that carries the slider.
engine::ui::Slider* Bar(GameObject& parent, const std::string& name, Vector2 min, Vector2 max, float value) {
  GameObject* track = W::StretchedChild(parent, name, min, max);
  auto* trackImage = Fill(*track, kRow);
  GameObject* fill = W::StretchedChild(*track, "Fill", {0, 0}, {1, 1});
  Fill(*fill, kAccent)->raycastTarget = false;
  auto* slider = track->AddComponent<engine::ui::Slider>();
  slider->targetGraphic = Ref<engine::ui::Graphic>(trackImage);
  slider->fillRect = Ref(fill->GetComponent<engine::ui::RectTransform>());
  slider->SetBounds(0, 1);
  slider->SetValueWithoutNotify(value);
  return slider;
}

// A toggle whose whole rectangle can be pressed. It starts off, set silently.
engine::ui::Toggle* Switch(GameObject& parent, const std::string& name, Vector2 min, Vector2 max, const std::string& text) {
  GameObject* go = W::StretchedChild(parent, name, min, max);
  auto* box = Fill(*go, kRow);
  GameObject* check = W::StretchedChild(*go, "Checkmark", {0.04f, 0.2f}, {0.2f, 0.8f});
  auto* checkImage = Fill(*check, kAccent);
  checkImage->raycastTarget = false;
  Label(*go, "Label", {0.24f, 0}, {1, 1}, text, 24);
  auto* toggle = go->AddComponent<engine::ui::Toggle>();
  toggle->targetGraphic = Ref<engine::ui::Graphic>(box);
  toggle->graphic = Ref<engine::ui::Graphic>(checkImage);
  toggle->SetIsOnWithoutNotify(false);
  return toggle;
}

// The music player's template: the session owner spawns it, every peer builds its copy.
GameObject* MusicPlayer() {
  // Also a template function: it runs once for each copy that is spawned and returns a finished,
  // active player.
  GameObject* root = W::WorldCanvas("RoomMusic", nullptr, {1000, 560}, 0.0011f, 20);
  root->transform().set_position({-2.9f, 1.4f, -2.0f});
  root->transform().set_rotation(engine::Quaternion::Euler(0, -125, 0));
  root->SetActive(false);
  Fill(*root, kPanel);
  Label(*root, "Heading", {0.04f, 0.86f}, {0.5f, 0.97f}, "Room Music", 36);
  auto* title = Label(*root, "SongTitle", {0.04f, 0.62f}, {0.6f, 0.85f}, "", 30);
  GameObject* dropGo = W::StretchedChild(*root, "SongDropdown", {0.62f, 0.72f}, {0.96f, 0.84f});
  auto* dropImage = Fill(*dropGo, kRow);
  auto* caption = Label(*dropGo, "Label", {0.05f, 0}, {0.95f, 1}, "", 22);
  // Gets no entries here; RoomMusic receives both the dropdown and the clips.
  auto* dropdown = dropGo->AddComponent<engine::ui::Dropdown>();
  dropdown->targetGraphic = Ref<engine::ui::Graphic>(dropImage);
  dropdown->captionText = Ref(caption);
  dropdown->itemFontSize = 22;
  // Empty handlers on this button and the next one: RoomMusic gets the buttons themselves below.
  auto* previous = W::AddButton(*root, "PreviousButton", {0.04f, 0.4f}, {0.18f, 0.56f}, kRow, "<<", 30, [] {});
  GameObject* playGo = W::StretchedChild(*root, "PlayPauseToggle", {0.2f, 0.4f}, {0.34f, 0.56f});
  auto* playBack = Fill(*playGo, kAccent);
  GameObject* icon = W::StretchedChild(*playGo, "Icon", {0.25f, 0.1f}, {0.75f, 0.9f});
  auto* iconImage = Fill(*icon, Color::white());
  iconImage->raycastTarget = false;
  iconImage->preserveAspect = true;
  iconImage->sprite = "MusicPlay";
  // Has a target graphic but no check graphic. The state is shown by the icon instead, which goes
  // to RoomMusic as m_PlayPauseImage.
  auto* play = playGo->AddComponent<engine::ui::Toggle>();
  play->targetGraphic = Ref<engine::ui::Graphic>(playBack);
  play->SetIsOnWithoutNotify(false);
  auto* next = W::AddButton(*root, "NextButton", {0.36f, 0.4f}, {0.5f, 0.56f}, kRow, ">>", 30, [] {});
  auto* shuffle = Switch(*root, "ShuffleToggle", {0.62f, 0.4f}, {0.96f, 0.56f}, "Shuffle");
  Label(*root, "TimelineLabel", {0.04f, 0.25f}, {0.3f, 0.34f}, "Position", 22, TextAnchor::MiddleLeft, kDim);
  // Runs from 0 to 1 whatever the length of the song, so it holds a share of the song and not
  // seconds.
  auto* timeline = Bar(*root, "TimelineSlider", {0.04f, 0.18f}, {0.96f, 0.25f}, 0);
  Label(*root, "VolumeLabel", {0.04f, 0.09f}, {0.3f, 0.17f}, "Volume", 22, TextAnchor::MiddleLeft, kDim);
  auto* volume = Bar(*root, "VolumeSlider", {0.04f, 0.03f}, {0.96f, 0.09f}, 0.5f);
  auto* source = root->AddComponent<engine::AudioSource>();
  // Keeps the source silent when the root is activated at the end; playing starts only on request.
  source->playOnAwake = false;
  // Music the room chose to play: the lobby's aura keeps its hands off high-priority sources.
  source->priority = 10;
  // Has to be the same string as the key used in PlaceRoomBoards.
  root->AddComponent<engine::net::NetworkObject>()->prefabName = "RoomMusic";
  auto* music = root->AddComponent<XRMultiplayer::RoomMusic>();
  struct Song {
    const char* resource;
    const char* title;
  };
  // A song whose clip does not load is skipped and the later ones move up. If RoomSong2 were
  // absent, Hard Hat Loop would be entry 1 instead of 2, so a position in the list is not the
  // number in the resource name.
  for (Song song : {Song{"RoomSong1", "Tarvel House Band - Morning Shift"}, Song{"RoomSong2", "Tarvel House Band - Site Walk"},
                    Song{"RoomSong3", "Hard Hat Loop"}})
    if (auto clip = engine::Resources::LoadAudioClip(song.resource)) {
      // The title travels as the clip's name, because the player is handed clips and no separate
      // titles.
      clip->name = song.title;
      music->m_MusicClips.push_back(clip);
    }
  music->m_AudioSource = Ref(source);
  music->m_TimelineSlider = Ref(timeline);
  music->m_VolumeSlider = Ref(volume);
  music->m_Dropdown = Ref(dropdown);
  music->m_CurrentSongText = {Ref(title)};
  music->m_PlayPauseToggle = Ref(play);
  music->m_ShuffleToggle = Ref(shuffle);
  music->m_NextButton = Ref(next);
  music->m_PreviousButton = Ref(previous);
  music->m_PlayPauseImage = Ref(iconImage);
  // Activated after the links, so RoomMusic wakes with its clips, source and controls set.
  root->SetActive(true);
  return root;
}

}  // namespace

// Places the fixed boards and prepares the spawned ones. The keyboard and the pictures come before
// the registration, because the template functions use them as soon as they are called.
void PlaceRoomBoards() {
  PlaceLobbyMenu();
  PlaceGreetingBoard();
  PlaceKeyboard();
  RegisterMusicSprites();
  // Created even when no network manager is found; in that case no templates are handed to it
  // here.
  auto* spawner = GameObject::Create("RoomObjects")->AddComponent<XRMultiplayer::RoomObjectSpawner>();
  // The manager may not have woken yet (in a scene build): its settings carry the templates.
  if (auto* nm = engine::FindObjectOfType<XRMultiplayer::NetworkManagerVRMultiplayer>()) {
    // Stored in the settings for a manager that has yet to wake, and registered directly for one
    // that is already awake, so the order of waking does not matter.
    nm->m_NetworkConfig.prefabs["NetworkMessageBoard"] = MessageBoard;
    nm->RegisterPrefab("NetworkMessageBoard", MessageBoard);
    nm->m_NetworkConfig.prefabs["RoomMusic"] = MusicPlayer;
    nm->RegisterPrefab("RoomMusic", MusicPlayer);
    // The spawner is given names, not functions. Each must match a key registered above, so a new
    // board needs its settings entry, its registration and its name here.
    spawner->m_Templates = {"NetworkMessageBoard", "RoomMusic"};
  }
}

}  // namespace Tarvel::Scenes
