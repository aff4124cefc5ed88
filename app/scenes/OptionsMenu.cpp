/*
 * Builds two world-space panels in code and wires them to the framework's menu components: the
 * options panel with its wrist chip, and the look panel used before connecting. PlaceOptionsMenu
 * lays out pages first, adds the PlayerOptions component, hands it references to the widgets, and
 * then adds the controls whose callbacks need that component. At run time the widgets call into
 * the menu, the menu shares the mixer held by OptionsMenuInput, and OptionsMenuInput::Update
 * carries the mixer's level to the audio system. OptionsMenuPlacement moves the panel in front of
 * the head whenever it is enabled.
 */
#include "app/scenes/OptionsMenu.h"

#include <cmath>

#include "app/multiplayer/AppearanceMenus.h"
#include "app/multiplayer/PlayerOptions.h"
#include "app/multiplayer/XRINetworkGameManager.h"
#include "app/reception/ReceptionWidgets.h"
#include "app/scenes/BoardKit.h"
#include "platform/audio/AudioSystem.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/services/Permissions.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Sprites.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "platform/xr/XRInput.h"
#include "platform/xr/XRManagement.h"
#include "platform/xr/XRRig.h"

namespace Tarvel::Scenes {

using engine::Color;
using engine::GameObject;
using engine::Ref;
using engine::Vector2;
using engine::Vector3;
using engine::ui::TextAnchor;
using XRMultiplayer::PlayerOptions;
namespace W = UI::ReceptionWidgets;

// Polls the left controller and the mixer once a frame. It sits on an object of its own, so the
// chip, the menu button and the volume are served while the panel itself is hidden.
void OptionsMenuInput::Update() {
  auto& xr = engine::xr::XRInputSubsystem::Of(player());
  // Both parts are needed: with XR not running the device state is not even looked at, and the
  // chip stays off.
  const bool tracked = engine::xr::XRRunning(player()) && xr.device(engine::xr::XRNode::LeftHand).isTracked;
  // Compared with the current state first, so SetActive runs only when tracking is gained or lost.
  // An unset chip is skipped, which is the case when the rig had no left controller.
  if (GameObject* chip = wristChip.get(); chip && chip->activeSelf() != tracked) chip->SetActive(tracked);
  // Fires on the frame the button goes down. Without the test of the previous frame, holding the
  // button would perform the action every frame.
  if (xr.device(engine::xr::XRNode::LeftHand).menuButton && !xr.previous(engine::xr::XRNode::LeftHand).menuButton)
    toggleMenu.Perform();
  float db = 0;
  // Only a changed level is passed on. The remembered value starts at 0 dB, so a mixer that stays
  // at 0 dB never touches the audio system's volume.
  if (mixer.GetFloat("MainVolume", db) && db != appliedDb_) {
    appliedDb_ = db;
    // Decibels to a linear factor: 0 dB gives 1, -20 dB gives 0.1 and -80 dB gives 0.0001.
    engine::AudioSystem::Of(player()).set_volume(std::pow(10.0f, db / 20.0f));
  }
}

// Takes the head's pose once, at the moment of opening. The panel then stays put while the user
// looks around, until it is enabled again.
void OptionsMenuPlacement::OnEnable() {
  // Without a head camera the panel keeps its last pose.
  engine::Camera* head = W::HeadCamera();
  if (!head) return;
  Vector3 f = head->transform().forward();
  // The vertical part of the gaze is dropped, so that looking at the floor or the ceiling neither
  // tilts the panel nor brings it closer.
  Vector3 flat{f.x, 0, f.z};
  // Looking almost straight up or down leaves next to nothing to normalize. Below a flat length of
  // 0.1 (0.01 squared) the world's +Z is used instead.
  flat = flat.sqrMagnitude() < 0.01f ? Vector3{0, 0, 1} : flat.normalized();
  // The angle is measured from +Z towards +X, with 57.29578 degrees to a radian. A gaze along +X
  // gives 90; with yawLeft at 30 that becomes 60, and the direction below is about (0.87, 0, 0.5).
  float yaw = std::atan2(flat.x, flat.z) * 57.29578f - yawLeft;
  float rad = yaw / 57.29578f;
  Vector3 dir{std::sin(rad), 0, std::cos(rad)};
  // Distance is measured along the level direction and height from the head itself. With the
  // default values the panel's origin lies 0.85 ahead of the head and 0.06 above it.
  transform().set_position(head->transform().position() + dir * distance + Vector3::up() * heightOffset);
  // Uses the same yaw as the direction, so the panel's forward axis points away from the head and
  // its front is square to the viewer even when it is shifted to the left.
  transform().set_rotation(engine::Quaternion::Euler(0, yaw, 0));
}

namespace {

using namespace BoardKit;

// A bare container that draws nothing. By default it fills its parent, which lets several groups
// lie on one area and be switched on and off as a whole.
GameObject* Group(GameObject& parent, const std::string& name, Vector2 min = {0, 0}, Vector2 max = {1, 1}) {
  return W::StretchedChild(parent, name, min, max);
}

// A box with a check that shows while on, and its label to the right.
engine::ui::Toggle* AddToggle(GameObject& parent, const std::string& name, Vector2 min, Vector2 max,
                              const std::string& text, bool on) {
  GameObject* go = W::StretchedChild(parent, name, min, max);
  Fill(*go, {0, 0, 0, 0.01f});  // catches the ray over the whole row
  // A square box at the row's left end, whatever the row's width.
  GameObject* box = W::StretchedChild(*go, "Background", {0, 0.5f}, {0, 0.5f});
  // Both anchors are the same point, so the size comes from sizeDelta alone. The pivot at the left
  // middle keeps the box's left edge on the row's left edge.
  auto* boxRect = box->GetComponent<engine::ui::RectTransform>();
  boxRect->pivot = {0, 0.5f};
  boxRect->sizeDelta = {34, 34};
  auto* boxImage = Fill(*box, kRow);
  GameObject* check = W::StretchedChild(*box, "Checkmark", {0.2f, 0.2f}, {0.8f, 0.8f});
  auto* checkImage = Fill(*check, kAccent);
  checkImage->raycastTarget = false;
  // The text starts 46 units in: 34 for the box and 12 of gap.
  Label(*go, "Label", {0, 0}, {1, 1}, text, 26)->rectTransform().set_offsetMin({46, 0});
  auto* toggle = go->AddComponent<engine::ui::Toggle>();
  toggle->targetGraphic = Ref<engine::ui::Graphic>(boxImage);
  toggle->graphic = Ref<engine::ui::Graphic>(checkImage);
  // The start state is set silently; a caller's listener hears only later changes.
  toggle->SetIsOnWithoutNotify(on);
  return toggle;
}

// A labelled bar: the label above, the track below with its fill.
engine::ui::Slider* AddSlider(GameObject& parent, const std::string& name, Vector2 min, Vector2 max,
                              const std::string& text, float low, float high, float value) {
  GameObject* go = W::StretchedChild(parent, name, min, max);
  Label(*go, "Label", {0, 0.5f}, {1, 1}, text, 24, TextAnchor::MiddleLeft, kDim);
  GameObject* track = W::StretchedChild(*go, "Track", {0, 0.08f}, {1, 0.45f});
  auto* trackImage = Fill(*track, kRow);
  GameObject* fill = W::StretchedChild(*track, "Fill", {0, 0}, {1, 1});
  // The fill lies over the track and must let the ray through, because the slider and its target
  // graphic sit on the track.
  Fill(*fill, kAccent)->raycastTarget = false;
  auto* slider = track->AddComponent<engine::ui::Slider>();
  slider->targetGraphic = Ref<engine::ui::Graphic>(trackImage);
  slider->fillRect = Ref(fill->GetComponent<engine::ui::RectTransform>());
  // Range first, then value; the other way round the value would meet whatever range a new slider
  // starts with.
  slider->SetBounds(low, high);
  slider->SetValueWithoutNotify(value);
  return slider;
}

// Fixes the caption size at 26 and puts the colour last, so that most calls can leave it at the
// accent colour.
engine::ui::Button* Button(GameObject& parent, const std::string& name, Vector2 min, Vector2 max,
                           const std::string& text, std::function<void()> onClick, Color colour = kAccent) {
  return W::AddButton(parent, name, min, max, colour, text, 26, std::move(onClick));
}

// The player colours both appearance menus offer.
std::vector<Color> Palette() {
  return {{0.9f, 0.3f, 0.3f, 1}, {0.95f, 0.6f, 0.2f, 1}, {0.95f, 0.85f, 0.25f, 1}, {0.35f, 0.8f, 0.4f, 1},
          {0.25f, 0.75f, 0.85f, 1}, {0.3f, 0.45f, 0.9f, 1}, {0.65f, 0.4f, 0.9f, 1}, {0.9f, 0.45f, 0.75f, 1}};
}

constexpr const char* kMicOnSprite = "MicOn";  // the names the name tags and roster use too
constexpr const char* kMicMutedSprite = "MicOff";

// A microphone drawn into a small picture, struck through when muted.
std::shared_ptr<engine::Texture2D> MicPicture(bool muted) {
  constexpr int n = 32;
  auto t = std::make_shared<engine::Texture2D>(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Coordinates relative to a point at the middle of the columns and a little above the middle
      // row. Pixel indices are whole, so cx and cy always end in .5 and no pixel falls exactly on
      // the axis.
      float cx = x - 15.5f, cy = y - 17.5f;
      // A bar ten pixels wide whose end above cy 6 is cut to a circle of radius 5. Pixel (19, 27)
      // gives 3.5 and 9.5, so 12.25 + 12.25 = 24.5 and it is in; (20, 27) gives 32.5 and is out.
      bool capsule = std::abs(cx) < 5 && cy > -2 && cy < 11 && (cy < 6 || cx * cx + (cy - 6) * (cy - 6) < 25);
      // A stem two pixels wide that meets the capsule without a gap, and a foot three rows high
      // across its lower end.
      bool stand = (std::abs(cx) < 1.5f && cy > -9 && cy <= -2) || (std::abs(cx) < 7 && cy > -11 && cy < -8);
      // The sum cx + cy + 1 equals x + y - 32, so the slash is a diagonal band of pixels where x +
      // y lies between 30 and 34, cut off at columns 3 and 28.
      bool slash = muted && std::abs(cx + cy + 1) < 2.2f && std::abs(cx) < 13;
      // The slash is tested first so that it covers the microphone; whatever belongs to neither
      // stays transparent.
      Color c = slash ? Color{0.95f, 0.25f, 0.25f, 1} : (capsule || stand ? Color{0.95f, 0.97f, 1, 1} : Color{0, 0, 0, 0});
      t->SetPixel(x, y, c);
    }
  t->Apply();
  return t;
}

// Calls `fn` on the menu while it lives.
template <class Fn>
auto On(PlayerOptions* menu, Fn fn) {
  // Keeps a Ref instead of the bare pointer and looks it up at each call, so a widget that
  // outlives the menu does nothing. Taking any arguments lets one wrapper serve buttons, toggles
  // and sliders.
  return [menu = Ref<PlayerOptions>(menu), fn](auto&&... args) {
    if (PlayerOptions* m = menu.get()) fn(*m, args...);
  };
}

}  // namespace

PlayerOptions* PlaceOptionsMenu() {
  auto* input = GameObject::Create("OptionsMenuInput")->AddComponent<OptionsMenuInput>();

  // 900 × 640 units at 0.0008 make a panel of 0.72 × 0.51 m.
  GameObject* root = W::WorldCanvas("OptionsPanel", nullptr, {900, 640}, 0.0008f, 30);
  Fill(*root, kPanel);
  // Sits on the root, so enabling the whole panel is what places it.
  root->AddComponent<OptionsMenuPlacement>();

  // Header: title, clock and close.
  Label(*root, "Title", {0.04f, 0.88f}, {0.5f, 0.98f}, "Options", 40);
  // The clock's AM/PM is a size-4 run: the clock is drawn at a small size on a scaled-up rect so
  // that run stays readable.
  GameObject* clockBox = W::StretchedChild(*root, "ClockBox", {0.5f, 0.88f}, {0.86f, 0.98f});
  // The rectangle is a fifth of its box each way and is scaled by five, so it covers the box
  // exactly. Size 7 then looks like 35, and the size-4 run like 20.
  GameObject* clockGo = W::StretchedChild(*clockBox, "Clock", {0.4f, 0.4f}, {0.6f, 0.6f});
  clockGo->transform().set_localScale(Vector3::one() * 5);
  auto* clock = W::AddLabel(*clockGo, "", 7, TextAnchor::MiddleRight, kLight);
  clock->raycastTarget = false;
  GameObject* tabs = Group(*root, "Tabs", {0.04f, 0.78f}, {0.96f, 0.87f});
  GameObject* pages = Group(*root, "Pages", {0.04f, 0.03f}, {0.96f, 0.76f});

  // The four pages fill the same area and are told apart by being active or not.
  GameObject* room = Group(*pages, "RoomPage");
  GameObject* voice = Group(*pages, "VoicePage");
  GameObject* comfort = Group(*pages, "ComfortPage");
  GameObject* you = Group(*pages, "AppearancePage");

  // Room page: the offline warning with quick join, or the room with its host or client panel.
  GameObject* offline = Group(*room, "OfflineWarning", {0, 0.55f}, {1, 1});
  Label(*offline, "Text", {0, 0.5f}, {1, 1}, "You are not in a shared room.", 30);
  GameObject* online = Group(*room, "OnlineRoom", {0, 0.2f}, {1, 1});
  auto* code = Label(*online, "RoomCode", {0, 0.82f}, {1, 1}, "Room Code: ", 32);
  // Host and client panels take the same rectangle: the host gets a field to rename the room, a
  // client the name as plain text.
  GameObject* host = Group(*online, "HostRoomPanel", {0, 0}, {1, 0.8f});
  Label(*host, "NameLabel", {0, 0.78f}, {1, 1}, "Room name", 24, TextAnchor::MiddleLeft, kDim);
  GameObject* field = W::StretchedChild(*host, "RoomNameInput", {0, 0.52f}, {0.66f, 0.78f});
  auto* fieldImage = Fill(*field, kRow);
  auto* fieldText = Label(*field, "Text", {0.03f, 0}, {0.97f, 1}, "", 28);
  auto* nameField = field->AddComponent<engine::ui::InputField>();
  nameField->targetGraphic = Ref<engine::ui::Graphic>(fieldImage);
  nameField->textComponent = Ref(fieldText);
  // The same limit as the room name field on the lobby's session board.
  nameField->characterLimit = 32;
  GameObject* client = Group(*online, "ClientRoomPanel", {0, 0}, {1, 0.8f});
  Label(*client, "NameLabel", {0, 0.78f}, {1, 1}, "Room name", 24, TextAnchor::MiddleLeft, kDim);
  auto* clientName = Label(*client, "RoomName", {0, 0.52f}, {1, 0.78f}, "", 30);

  // Voice page.
  auto* status = Label(*voice, "VoiceStatus", {0, 0.86f}, {1, 1}, "<b>Voice Chat:</b> ", 28);
  GameObject* micRow = Group(*voice, "Mic", {0, 0.7f}, {1, 0.84f});
  // The two badges, muted and on, lie in the same place; the menu is given the image of each.
  GameObject* mutedIcon = W::StretchedChild(*micRow, "MutedIcon", {0, 0.1f}, {0.18f, 0.9f});
  Fill(*mutedIcon, {0.75f, 0.2f, 0.2f, 1})->raycastTarget = false;
  Label(*mutedIcon, "Text", {0, 0}, {1, 1}, "MUTED", 22, TextAnchor::MiddleCenter);
  GameObject* micOnIcon = W::StretchedChild(*micRow, "MicOnIcon", {0, 0.1f}, {0.18f, 0.9f});
  Fill(*micOnIcon, {0.2f, 0.6f, 0.3f, 1})->raycastTarget = false;
  Label(*micOnIcon, "Text", {0, 0}, {1, 1}, "MIC ON", 22, TextAnchor::MiddleCenter);
  GameObject* levelTrack = W::StretchedChild(*micRow, "LevelTrack", {0.21f, 0.35f}, {0.62f, 0.65f});
  Fill(*levelTrack, kRow)->raycastTarget = false;
  GameObject* level = W::StretchedChild(*levelTrack, "Level");
  auto* levelImage = Fill(*level, {0.35f, 0.85f, 0.45f, 1});
  levelImage->raycastTarget = false;
  levelImage->fillAmount = 0;

  // Comfort page.
  GameObject* snapRow = Group(*comfort, "SnapTurn", {0, 0.84f}, {1, 1});
  Label(*snapRow, "Label", {0, 0}, {0.4f, 1}, "Snap turn", 26);
  auto* snapText = Label(*snapRow, "Angle", {0.52f, 0}, {0.68f, 1}, "", 28, TextAnchor::MiddleCenter);

  // Added once the texts and panels exist, but before the buttons and sliders, because their
  // callbacks need the menu to point at.
  auto* menu = root->AddComponent<PlayerOptions>();  // finds the rig's providers, hides itself
  PlayerOptions& o = *menu;
  // These two are plain addresses of fields in the input component, not Refs, so the input object
  // has to live at least as long as the menu.
  o.m_ToggleMenuAction = &input->toggleMenu;
  o.m_Mixer = &input->mixer;
  o.m_HostRoomPanel = Ref(host);
  o.m_ClientRoomPanel = Ref(client);
  o.m_OfflineWarningPanels = {Ref(offline)};
  o.m_OnlinePanels = {Ref(online)};
  // The order counts: a tab passes its own index to TogglePanel, so this list, the tab names and
  // the toggles must run in step.
  o.m_Panels = {Ref(room), Ref(voice), Ref(comfort), Ref(you)};
  o.m_RoomCodeText = Ref(code);
  o.m_TimeText = Ref(clock);
  o.m_RoomNameText = {Ref(clientName)};
  o.m_RoomNameInputField = Ref(nameField);
  o.m_VoiceChatStatus = Ref(status);
  o.m_MutedIcon = Ref(mutedIcon->GetComponent<engine::ui::Image>());
  o.m_MicOnIcon = Ref(micOnIcon->GetComponent<engine::ui::Image>());
  o.m_LocalPlayerAudioVolume = Ref(levelImage);
  o.m_SnapTurnText = Ref(snapText);
  // The angle label was created empty. A step of 0, where the buttons pass -1 and 1, lets the menu
  // fill it in, provided the rig has a turn provider.
  if (o.turnProvider()) o.UpdateSnapTurn(0);
  // The room panels are right before the first connection says anything.
  host->SetActive(false);
  client->SetActive(false);
  // Reads the connection state at build time, so a menu built while a session is already running
  // starts with the matching panels.
  o.ConnectOnline(XRMultiplayer::XRINetworkGameManager::Connected().Value());

  Button(*root, "CloseButton", {0.88f, 0.89f}, {0.97f, 0.98f}, "X", On(menu, [](PlayerOptions& m) { m.ToggleMenu(true, false); }),
         {0.45f, 0.2f, 0.2f, 1});
  const char* tabNames[] = {"Room", "Voice", "Comfort", "Look"};
  for (int i = 0; i < 4; ++i) {
    // Each tab takes a quarter of the strip less a gap of 0.02; tab 1 runs from 0.25 to 0.48. The
    // first tab starts on.
    auto* tab = AddToggle(*tabs, std::string(tabNames[i]) + "Tab", {i / 4.0f, 0}, {(i + 1) / 4.0f - 0.02f, 1}, tabNames[i], i == 0);
    // A tab cannot be switched off: pressing the open one keeps it open.
    tab->onValueChanged.AddListener(On(menu, [i](PlayerOptions& m, bool) { m.TogglePanel(i); }));
    o.m_PanelToggles.push_back(Ref(tab));
  }

  Button(*offline, "QuickJoinButton", {0, 0}, {0.4f, 0.42f}, "Quick Join", On(menu, [](PlayerOptions& m) { m.QuickJoin(); }));
  auto* privacy = AddToggle(*host, "PrivateToggle", {0, 0.24f}, {0.6f, 0.46f}, "Private room", false);
  privacy->onValueChanged.AddListener(On(menu, [](PlayerOptions& m, bool on) { m.UpdateRoomPrivacy(on); }));
  // The text is read when the button is pressed. The field has its own Ref, since the wrapper only
  // checks the menu.
  Button(*host, "RenameButton", {0.7f, 0.52f}, {1, 0.78f}, "Rename", On(menu, [field = Ref(nameField)](PlayerOptions& m) {
           if (auto* f = field.get()) m.SubmitNewRoomName(f->text());
         }));
  // Negative anchors hang the button below its parent. The online group spans 0.2 to 1 of the
  // page, so -0.04 lands at 0.2 - 0.04 × 0.8 = 0.168, level with the quit button, yet it still
  // hides with the group.
  Button(*online, "LeaveButton", {0, -0.26f}, {0.4f, -0.04f}, "Leave room", On(menu, [](PlayerOptions& m) { m.LogOut(); }),
         {0.55f, 0.3f, 0.15f, 1});
  // Belongs to the page itself, not to the online or offline group, so it shows in both states.
  Button(*room, "QuitButton", {0.6f, 0}, {1, 0.14f}, "Quit app", On(menu, [](PlayerOptions& m) { m.QuitGame(); }),
         {0.45f, 0.2f, 0.2f, 1});

  Button(*micRow, "MuteButton", {0.66f, 0.05f}, {1, 0.95f}, "Mute / unmute", On(menu, [](PlayerOptions& m) { m.ToggleMute(); }));
  // No listener is added for this slider or the next; the menu gets the sliders themselves.
  o.m_InputVolumeSlider = Ref(AddSlider(*voice, "InputVolume", {0, 0.48f}, {1, 0.66f}, "Microphone volume", 0, 1, 0.5f));
  o.m_OutputVolumeSlider = Ref(AddSlider(*voice, "OutputVolume", {0, 0.26f}, {1, 0.44f}, "Speaker volume", 0, 1, 0.5f));
  // The mapping is logarithmic, so the bar stops short of silence.
  auto* master = AddSlider(*voice, "MasterVolume", {0, 0.04f}, {0.6f, 0.22f}, "Master volume", 0.0001f, 1, 1);
  // Read through the conversion in Update, the slider's ends of 0.0001 and 1 correspond to -80 dB
  // and 0 dB.
  master->onValueChanged.AddListener(On(menu, [](PlayerOptions& m, float v) { m.SetVolumeLevel(v); }));
  o.m_MicPermsButton = Ref(Button(*voice, "MicPermissionButton", {0.64f, 0.04f}, {1, 0.2f}, "Allow microphone",
                                  On(menu, [](PlayerOptions& m) {
                                    // The callbacks are copied into the answer handler when the
                                    // button is pressed, so the handler does not need the menu
                                    // reference when the answer comes later.
                                    engine::android::Permissions::For(m.player())
                                        .RequestUserPermission(engine::android::kRecordAudio, [cb = m.permCallbacks()](bool granted) {
                                          const char* p = engine::android::kRecordAudio;
                                          // Either callback may be unset, so each is tested before
                                          // the call, and one answer runs at most one of them.
                                          if (granted && cb.PermissionGranted) cb.PermissionGranted(p);
                                          if (!granted && cb.PermissionDenied) cb.PermissionDenied(p);
                                        });
                                  })));

  Button(*snapRow, "SnapLessButton", {0.42f, 0.1f}, {0.5f, 0.9f}, "-", On(menu, [](PlayerOptions& m) { m.UpdateSnapTurn(-1); }));
  Button(*snapRow, "SnapMoreButton", {0.7f, 0.1f}, {0.78f, 0.9f}, "+", On(menu, [](PlayerOptions& m) { m.UpdateSnapTurn(1); }));
  float speed = 0.5f;
  // Turns the rig's speed into the slider's 0 to 1. With limits of 1 and 5, a speed of 2 gives (2
  // - 1) / (5 - 1) = 0.25. The limits must differ. Without a provider the bar starts in the
  // middle.
  if (auto* move = o.moveProvider())
    speed = (move->moveSpeed - o.m_MinMaxMoveSpeed.x) / (o.m_MinMaxMoveSpeed.y - o.m_MinMaxMoveSpeed.x);
  auto* moveSpeed = AddSlider(*comfort, "MoveSpeed", {0, 0.64f}, {1, 0.82f}, "Move speed", 0, 1, speed);
  moveSpeed->onValueChanged.AddListener(On(menu, [](PlayerOptions& m, float v) { m.SetMoveSpeed(v); }));
  auto* hand = AddToggle(*comfort, "HandRelativeToggle", {0, 0.48f}, {0.48f, 0.6f}, "Move where I point", false);
  auto* headward = AddToggle(*comfort, "HeadRelativeToggle", {0.5f, 0.48f}, {1, 0.6f}, "Move where I look", true);
  // The two act as a pair of radio toggles.
  hand->onValueChanged.AddListener(On(menu, [other = Ref(headward)](PlayerOptions& m, bool on) {
    m.SetHandOrientation(on);
    // Switched off silently. With a notification the other toggle's listener would run as well and
    // call SetHeadOrientation(false) straight after this change.
    if (on && other) other->SetIsOnWithoutNotify(false);
  }));
  headward->onValueChanged.AddListener(On(menu, [other = Ref(hand)](PlayerOptions& m, bool on) {
    m.SetHeadOrientation(on);
    if (on && other) other->SetIsOnWithoutNotify(false);
  }));
  auto* vignette = AddToggle(*comfort, "VignetteToggle", {0, 0.3f}, {1, 0.42f}, "Comfort vignette while moving", true);
  vignette->onValueChanged.AddListener(On(menu, [](PlayerOptions& m, bool on) { m.ToggleTunnelingVignette(on); }));
  auto* flight = AddToggle(*comfort, "FlightToggle", {0, 0.12f}, {1, 0.24f}, "Fly", false);
  flight->onValueChanged.AddListener(On(menu, [](PlayerOptions& m, bool on) { m.ToggleFlight(on); }));

  // Look page: the name others see and a colour.
  Label(*you, "NameLabel", {0, 0.86f}, {1, 1}, "Your name", 24, TextAnchor::MiddleLeft, kDim);
  GameObject* nameBox = W::StretchedChild(*you, "PlayerNameInput", {0, 0.7f}, {0.66f, 0.86f});
  auto* nameImage = Fill(*nameBox, kRow);
  auto* nameText = Label(*nameBox, "Text", {0.03f, 0}, {0.97f, 1}, "", 28);
  auto* playerName = nameBox->AddComponent<engine::ui::InputField>();
  playerName->targetGraphic = Ref<engine::ui::Graphic>(nameImage);
  playerName->textComponent = Ref(nameText);
  playerName->characterLimit = 24;
  GameObject* swatch = W::StretchedChild(*you, "PlayerColor", {0, 0.46f}, {0.12f, 0.64f});
  auto* swatchImage = Fill(*swatch, kLight);
  swatchImage->raycastTarget = false;
  auto* look = you->AddComponent<XRMultiplayer::PlayerAppearanceMenu>();
  look->m_PlayerColors = Palette();
  look->m_PlayerNameInputField = Ref(playerName);
  look->m_PlayerIconColor = Ref(swatchImage);
  // The wrapper above is made for PlayerOptions, so the callbacks of this page check their own
  // Ref.
  engine::Ref<XRMultiplayer::PlayerAppearanceMenu> lookRef(look);
  playerName->onEndEdit.AddListener([lookRef](const std::string& text) {
    if (auto* l = lookRef.get()) l->SubmitNewPlayerName(text);
  });
  // A second way to submit, besides ending the edit; it needs both the menu and the field to be
  // alive.
  Button(*you, "SaveNameButton", {0.7f, 0.7f}, {1, 0.86f}, "Save name", [lookRef, field = Ref(playerName)] {
    if (auto* l = lookRef.get(); l && field) l->SubmitNewPlayerName(field->text());
  });
  Button(*you, "RandomColorButton", {0.16f, 0.46f}, {0.56f, 0.64f}, "New colour", [lookRef] {
    if (auto* l = lookRef.get()) l->SetRandomColor();
  });

  // The chip on the left wrist opens and closes the menu.
  if (auto* origin = engine::xr::XROrigin::Find()) {
    // Found by its path under the rig, so renaming either object there loses the chip. The menu is
    // then still built, and only the chip is left out.
    if (engine::Transform* left = origin->transform().Find("Camera Offset/Left Controller")) {
      GameObject* chip = W::WorldCanvas("OptionsChip", left, {220, 80}, 0.0007f, 31);
      // Local to the controller, so the chip moves with the hand: 4 cm up and 2 cm forward.
      chip->transform().set_localPosition({0, 0.04f, 0.02f});
      // Facing the head while the hand rests in front of the body.
      chip->transform().set_localRotation(engine::Quaternion::LookRotation({-0.2f, -0.26f, 0.32f}));
      Button(*chip, "OptionsButton", {0, 0}, {1, 1}, "Options", On(menu, [](PlayerOptions& m) { m.ToggleMenu(); }));
      // From here on Update shows and hides the chip with the tracking.
      input->wristChip = Ref(chip);
    }
  }
  return menu;
}

// Builds both pages of the look panel on an object that is switched off before the menu component
// is added, links everything, switches it on, and adds the buttons last.
XRMultiplayer::OfflineMenu* PlaceOfflineMenu() {
  // The pictures are registered together, so finding the first is enough to skip both when this
  // runs again.
  if (!engine::ui::Sprites::Find(kMicOnSprite)) {
    engine::ui::Sprites::Register(kMicOnSprite, MicPicture(false));
    engine::ui::Sprites::Register(kMicMutedSprite, MicPicture(true));
  }
  // Behind the spawn, facing it. The pages carry the background, so that once both are hidden
  // (connected, with the connection page put away) nothing of it stops a ray.
  GameObject* root = W::WorldCanvas("OfflineMenu", nullptr, {620, 420}, 0.0016f, 20);
  root->transform().set_position({0, 1.45f, -2.2f});
  root->transform().set_rotation(engine::Quaternion::Euler(0, 180, 0));

  GameObject* custom = Group(*root, "CustomizationPanel");
  Fill(*custom, kPanel);
  Label(*custom, "Title", {0.06f, 0.82f}, {1, 0.96f}, "How others see you", 34);
  GameObject* badge = W::StretchedChild(*custom, "ColorBadge", {0.06f, 0.44f}, {0.28f, 0.76f});
  auto* badgeImage = Fill(*badge, kLight);
  badgeImage->raycastTarget = false;
  auto* initial = Label(*badge, "Initial", {0, 0}, {1, 1}, "P", 64, TextAnchor::MiddleCenter, {0.08f, 0.1f, 0.14f, 1});
  initial->fontStyle = engine::ui::FontStyle::Bold;
  GameObject* nameHolder = W::StretchedChild(*custom, "NameRow", {0.33f, 0.56f}, {0.96f, 0.72f});
  // Drawn four times larger and scaled down, so the row's width follows a quarter of its measure.
  GameObject* nameGo = W::StretchedChild(*nameHolder, "PlayerName", {0, 0}, {0, 1});
  auto* nameRect = nameGo->GetComponent<engine::ui::RectTransform>();
  nameRect->pivot = {0, 0.5f};
  // 400 units at a scale of 0.25 cover 100 units of the row, and the font size of 160 looks like
  // 40.
  nameRect->sizeDelta = {400, 0};
  nameGo->transform().set_localScale(Vector3::one() * 0.25f);
  auto* name = W::AddLabel(*nameGo, "Player", 160, TextAnchor::MiddleLeft, kLight);
  name->raycastTarget = false;
  // The rectangle keeps the row's height of about 67 units, far less than text of size 160 needs,
  // and is narrow for a long name. Without overflow both ways the name would be cut or wrapped.
  name->horizontalOverflow = engine::ui::HorizontalWrapMode::Overflow;
  name->verticalOverflow = engine::ui::VerticalWrapMode::Overflow;
  GameObject* mic = W::StretchedChild(*custom, "MicIcon", {0.33f, 0.42f}, {0.41f, 0.54f});
  auto* micImage = Fill(*mic, Color::white());
  micImage->raycastTarget = false;
  micImage->sprite = kMicOnSprite;
  micImage->preserveAspect = true;
  GameObject* meter = W::StretchedChild(*custom, "LevelTrack", {0.44f, 0.45f}, {0.94f, 0.51f});
  Fill(*meter, kRow)->raycastTarget = false;
  GameObject* levelGo = W::StretchedChild(*meter, "Level");
  auto* level = Fill(*levelGo, {0.35f, 0.85f, 0.45f, 1});
  level->raycastTarget = false;
  level->fillAmount = 0;

  GameObject* connection = Group(*root, "ConnectionPanel");
  Fill(*connection, kPanel);
  Label(*connection, "Text", {0.06f, 0.45f}, {0.94f, 0.9f}, "Host or join a workplace from the lobby board.", 30)
      ->alignment = TextAnchor::MiddleCenter;

  // Linked before it wakes: its wake picks the colour from the palette.
  root->SetActive(false);
  // Must be added while the root is inactive, or it would wake with an empty palette and no links.
  auto* menu = root->AddComponent<XRMultiplayer::OfflineMenu>();
  menu->m_PlayerColors = Palette();
  menu->m_PlayerNameText = Ref(name);
  menu->m_PlayerInitialText = Ref(initial);
  menu->m_PlayerColorIcons = {Ref(badgeImage)};
  menu->m_VolumeIndicator = Ref(level);
  menu->m_MicIcon = Ref(micImage);
  // The menu takes pictures by name, which is why both are registered at the top of this function.
  menu->m_MutedSprite = kMicMutedSprite;
  menu->m_UnmutedSprite = kMicOnSprite;
  menu->m_CustomizationPanel = Ref(custom);
  menu->m_ConnectionPanel = Ref(connection);
  // The menu wakes here, so a field its wake reads has to be set above this line.
  root->SetActive(true);
  engine::Ref<XRMultiplayer::OfflineMenu> ref(menu);
  Button(*custom, "DoneButton", {0.6f, 0.08f}, {0.94f, 0.26f}, "Done", [ref] {
    if (auto* m = ref.get()) m->CompleteCustomization();
  });
  Button(*connection, "CustomizeButton", {0.3f, 0.12f}, {0.7f, 0.3f}, "Change look", [ref] {
    if (auto* m = ref.get()) m->ShowCustomization();
  });
  return menu;
}

}  // namespace Tarvel::Scenes
