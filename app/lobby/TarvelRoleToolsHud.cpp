/*
 * Builds a world-space panel of tool buttons for the signed-in role and carries out the click on a
 * button. Build turns the session's role into a catalogue key, sets a canvas in front of the head
 * and makes one button per catalogue entry. Each button hands its action string to OnTool, which
 * hosts through the session bridge, opens the page that UrlFor names, or only writes a status
 * text. The action strings tie the catalogue, OnTool and UrlFor together, so a new one that opens
 * a page has to be added to all three.
 */
#include "app/lobby/TarvelRoleToolsHud.h"

#include <cctype>

#include "app/lobby/TarvelDedicatedLobby.h"
#include "app/lobby/TarvelLobbyUi.h"
#include "app/session/TarvelSessionBridge.h"
#include "app/shared/TarvelConfig.h"
#include "app/signin/AuthSession.h"
#include "platform/android/Android.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/text/Format.h"
#include "platform/text/Strings.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/GraphicRaycaster.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/xr/XRRig.h"

namespace Tarvel::UI {

using engine::Color;
using engine::GameObject;
using engine::Ref;
using engine::Vector3;

namespace {

constexpr const char* kFont = "LegacyRuntime.ttf";

// The rig's own camera wins over the main camera. The result can be null, and Build then leaves
// the panel where WorldCanvas put it.
engine::Camera* HeadCamera() {
  if (engine::xr::XROrigin* origin = engine::xr::XROrigin::Find())
    if (engine::Camera* camera = origin->Camera.get()) return camera;
  return engine::Camera::main();
}

// Without a dedicated lobby in the scene the text is dropped, so tools work whether or not that
// lobby is there to show it.
void ShowOnLobby(const std::string& text) {
  if (TarvelDedicatedLobby* lobby = engine::FindObjectOfType<TarvelDedicatedLobby>()) lobby->SetStatus(text);
}

// The system browser: on this player the call is recorded on the activity, as the exit calls are.
void OpenInBrowser(const std::string& url) {
  engine::android::CurrentActivity().calls.push_back("openURL " + url);
  engine::Debug::Log("[Tarvel RoleTools] open " + url);
}

}  // namespace

// Filled once, on the first call, and returned by reference, so callers may hold on to the lists.
// The order of a list is the order of its rows from top to bottom. The "worker" entry must stay:
// RoleKey falls back to it and Build looks the key up with at(), which throws on a missing one.
const std::map<std::string, std::vector<TarvelRoleToolsHud::Tool>>& TarvelRoleToolsHud::Catalog() {
  static const std::map<std::string, std::vector<Tool>> catalog = {
      {"worker",
       {{"\xF0\x9F\xA5\xBD", "Open XR attempt", "Induct \xE2\x86\x92 Prove on authenticated plates", "xr"},
        {"\xF0\x9F\x93\x8B", "My Slate Book", "Slips, notes, PoE index", "evidence"},
        {"\xF0\x9F\x93\x8C", "Today on the board", "Daily targets & progress", "board"},
        {"\xF0\x9F\xA4\x9D", "Join session", "Enter a hosted multiplayer room", "join"}}},
      {"mentor",
       {{"\xE2\x9C\xA8", "Orvyn Studio", "Author four-phase scenarios", "studio"},
        {"\xF0\x9F\x93\xA1", "Go live / Host", "Live rooms & cast my view", "host"},
        {"\xE2\x9C\x8D\xEF\xB8\x8F", "Preliminary sign-off", "Mentor stage on simulated QEP", "evidence"},
        {"\xF0\x9F\x93\x9A", "XR library", "Publish & brief workers", "xr"}}},
      {"host",
       {{"\xF0\x9F\x8F\x97\xEF\xB8\x8F", "Host session", "Create multiplayer QEP room", "host"},
        {"\xE2\x9C\x85", "Final sign-off", "After real QEP work \xE2\x80\x94 closes PoE", "evidence"},
        {"\xF0\x9F\x93\xBA", "Cast monitor", "Observe workers live", "monitor"},
        {"\xF0\x9F\x93\x8A", "Impact / board", "Pack board & M&E", "board"}}},
      {"facilitator",
       {{"\xF0\x9F\xA7\x91\xF0\x9F\x8F\xAB", "Virtual classroom", "Assessment presence \xC2\xB7 POPIA", "live"},
        {"\xF0\x9F\xA4\x9D", "Seconder tools", "Second productive attempts", "evidence"},
        {"\xF0\x9F\x93\xBA", "Cast monitor", "Follow multi-worker joins", "monitor"}}},
      {"observer",
       {{"\xF0\x9F\x93\xBA", "Cast monitor", "Watch live casts \xC2\xB7 board packs", "monitor"},
        {"\xF0\x9F\x93\x88", "M&E dashboards", "Impact & funder view", "impact"},
        {"\xF0\x9F\xA4\x9D", "Join as observer", "Enter a hosted room", "join"}}},
      {"assessor",
       {{"\xF0\x9F\x93\x90", "PoE / rubric review", "Score against AAC", "evidence"},
        {"\xF0\x9F\x94\x81", "Replay attempts", "Recorded plates + timeline", "xr"},
        {"\xF0\x9F\x93\xBA", "Cast monitor", "Observe assessment rooms", "monitor"}}},
      {"core_team",
       {{"\xF0\x9F\x9B\xA0\xEF\xB8\x8F", "Studio + admin", "Full XR authoring surface", "studio"},
        {"\xF0\x9F\x93\xA1", "Host session", "Create multiplayer room", "host"},
        {"\xF0\x9F\x93\xBA", "Cast monitor", "All live casts", "monitor"},
        {"\xF0\x9F\x93\x8B", "Board & evidence", "Cross-role control tower", "board"}}},
  };
  return catalog;
}

// " Mentor " gives "mentor". An empty or blank role ends as "worker", and so does "verifier",
// which has a label in RoleLabel but no list in the catalogue.
std::string TarvelRoleToolsHud::RoleKey(const std::string& storedRole) {
  std::string key = engine::Trim(storedRole.empty() ? std::string("worker") : storedRole);
  // std::tolower is defined only for unsigned char values and EOF; a plain char can be negative
  // for bytes above 0x7F, hence the cast.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return Catalog().count(key) ? key : std::string("worker");
}

// The match is exact, so the role has to be lower-case already, as RoleKey leaves it. "worker" is
// not in the table and gets its label through the fallback, like an unknown role.
std::string TarvelRoleToolsHud::RoleLabel(const std::string& role) {
  static const std::map<std::string, std::string> labels = {
      {"observer", "Observer"}, {"assessor", "Assessor"}, {"verifier", "Verifier"},       {"host", "Host"},
      {"mentor", "Mentor"},     {"funder", "Funder"},     {"facilitator", "Facilitator"}, {"core_team", "Core Team"}};
  const auto it = labels.find(role);
  return it == labels.end() ? std::string("Worker") : it->second;
}

// Trailing slashes go from the configured host because the paths start with one. An action without
// a path of its own gets the general mobile page "/qep/tarvel/m".
std::string TarvelRoleToolsHud::UrlFor(const std::string& action) {
  static const std::map<std::string, std::string> paths = {
      {"live", "/xr/live.html"},       {"impact", "/qep/tarvel/impact"},         {"xr", "/xr/?authed=1"},
      {"monitor", "/xr/monitor.html"}, {"studio", "/xr/studio.html"},            {"evidence", "/qep/tarvel/m#/evidence"},
      {"board", "/qep/tarvel/m#/board"}};
  const auto it = paths.find(action);
  std::string host = Config::BackendHost();
  while (!host.empty() && host.back() == '/') host.pop_back();
  // Whatever scheme the configuration holds is cut off, the 3 being the length of "://", because
  // the result always starts with https. A port after the host name is kept.
  if (const std::size_t scheme = host.find("://"); scheme != std::string::npos) host = host.substr(scheme + 3);
  return "https://" + host + (it == paths.end() ? std::string("/qep/tarvel/m") : it->second);
}

// Static, so a button's listener needs no pointer to the component that built the panel. "join"
// only tells the user where to type the code; it starts nothing itself.
void TarvelRoleToolsHud::OnTool(const std::string& action) {
  if (action == "host") {
    // Written before HostSession, so that a status set while hosting starts is not overwritten by
    // this one.
    ShowOnLobby("Creating session as " + Auth::AuthSession::Role() + "\xE2\x80\xA6");
    if (auto* bridge = engine::FindObjectOfType<Net::TarvelSessionBridge>()) bridge->HostSession();
  } else if (action == "join") {
    ShowOnLobby("Enter a room code on the lobby board, then JOIN");
  } else if (action == "live" || action == "impact" || action == "xr" || action == "monitor" || action == "studio" ||
             action == "evidence" || action == "board") {
    // Every action let into this branch has a path in UrlFor, so the general page is not used from
    // here.
    OpenInBrowser(UrlFor(action));
    ShowOnLobby("Opened " + action + " on linked surface");
  } else {
    ShowOnLobby("Tool: " + action);
  }
}

// The pose is worked out once, from where the head is at this moment; the panel does not follow
// the head afterwards.
void TarvelRoleToolsHud::Build() {
  if (GameObject::Find(RootName)) return;
  const std::string key = RoleKey(Auth::AuthSession::Role());
  GameObject* root = LobbyUi::WorldCanvas(RootName, {1200, 900}, 0.0015f, 100);
  root->AddComponent<engine::ui::TrackedDeviceGraphicRaycaster>();
  // Only the rig's camera is assigned here, without the main-camera fallback that the placement
  // below uses.
  if (engine::xr::XROrigin* origin = engine::xr::XROrigin::Find())
    if (engine::Camera* camera = origin->Camera.get())
      root->GetComponent<engine::ui::Canvas>()->worldCamera = Ref<engine::Camera>(camera);
  if (engine::Camera* camera = HeadCamera()) {
    const Vector3 forward = camera->transform().forward();
    // Dropping the height part keeps the panel upright and near head height even when the user
    // looks up or down during the build.
    Vector3 flat{forward.x, 0, forward.z};
    // Looking almost straight up or down leaves a horizontal part shorter than 0.1 (0.01 squared),
    // too small to give a steady heading, so world forward is taken instead. A forward of (0, -1,
    // 0) would otherwise leave a zero vector to normalise.
    if (flat.sqrMagnitude() < 0.01f) flat = {0, 0, 1};
    flat = flat.normalized();
    root->transform().set_position(camera->transform().position() + flat * 1.8f + Vector3::up() * 0.15f);
    root->transform().set_rotation(engine::Quaternion::LookRotation(flat, Vector3::up()));
  }
  GameObject* panel = LobbyUi::Child(*root, "Panel");
  LobbyUi::AddImage(*panel, {0.04f, 0.12f, 0.09f, 0.96f}, false);
  // The label comes from the normalised key, not the stored role, so the title agrees with the
  // list shown: a role without a list reads "Worker tools".
  LobbyUi::Label(*root, "Title", kFont, RoleLabel(key) + " tools \xE2\x80\x94 " + Auth::AuthSession::DisplayName(), 40,
                 true, {0.95f, 0.82f, 0.4f, 1}, {0.05f, 0.88f}, {0.95f, 0.98f});
  LobbyUi::Label(*root, "Sub", kFont, "Point your controller ray and pull trigger to open a tool", 26, false,
                 {0.75f, 0.88f, 0.8f, 1}, {0.05f, 0.8f}, {0.95f, 0.88f});
  // at() finds an entry for whatever RoleKey returns, since that is either a catalogue key or
  // "worker".
  const std::vector<Tool>& tools = Catalog().at(key);
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const float n = static_cast<float>(i);
    // Anchors are fractions of the canvas. Each row takes 0.16 of the height, 0.14 for the button
    // and 0.02 for the gap: row 0 spans 0.62 to 0.76 and row 3 spans 0.14 to 0.28. A fifth row
    // would start at -0.02, below the panel, so four tools are the most that fit.
    GameObject* go = LobbyUi::Child(*root, "Tool_" + std::to_string(i), {0.06f, 0.78f - (n + 1) * 0.16f},
                                    {0.94f, 0.78f - n * 0.16f - 0.02f});
    auto* image = LobbyUi::AddImage(*go, {0.12f, 0.28f, 0.22f, 1}, true);
    auto* button = go->AddComponent<engine::ui::Button>();
    button->targetGraphic = Ref<engine::ui::Graphic>(image);
    button->colors.highlightedColor = {0.95f, 0.82f, 0.4f, 0.85f};
    button->colors.pressedColor = {0.2f, 0.55f, 0.35f, 1};
    // The listener captures its own copy of the string, as it runs long after this loop variable
    // is gone.
    const std::string action = tools[i].action;
    button->onClick.AddListener([action] { OnTool(action); });
    engine::GameObject* labelGo = LobbyUi::Child(*go, "Label");
    if (auto* rect = labelGo->GetComponent<engine::ui::RectTransform>()) {
      // A positive offsetMin and a negative offsetMax both pull the text inwards: 18 on the left,
      // 12 on the right, 6 at the top and bottom.
      rect->set_offsetMin({18, 6});
      rect->set_offsetMax({-12, -6});
    }
    LobbyUi::AddText(*labelGo, kFont, tools[i].icon + "  " + tools[i].title + "\n" + tools[i].subtitle, 28, false,
                     {1, 1, 1, 1}, engine::ui::TextAnchor::MiddleLeft);
  }
  engine::Debug::Log(engine::fmt::Format("[Tarvel RoleTools] built for role={0} tools={1}", key,
                                         static_cast<int>(tools.size())));
}

}  // namespace Tarvel::UI
