/*
 * Builds a JSON text from one player's live state and writes it to a file. DumpScene enters the
 * player's scope, brings the canvases up to date, fills the shared sections (network, bridge,
 * players, media) and then adds one record per object, with the UI helpers putting extra keys into
 * that record. The helpers are given no player: they find what they need through static lookups,
 * so they have to run inside the scope DumpScene holds. WriteDump passes the finished text to the
 * atomic file writer.
 */
#include "player/lib/SceneDump.h"

#include <nlohmann/json.hpp>

#include "app/multiplayer/XRINetworkGameManager.h"
#include "app/multiplayer/XRINetworkPlayer.h"
#include "platform/netcode/NetworkManager.h"
#include "app/media/TarvelCastPublisher.h"
#include "app/media/TarvelLiveKitVoice.h"
#include "app/multiplayer/VoiceChatManager.h"
#include "app/session/TarvelSessionBridge.h"
#include "app/session/TarvelWorkplaceHold.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Graphics.h"
#include "platform/storage/AtomicFile.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Selectable.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiSystem.h"

namespace tarvel_player {

namespace {

// The networked players this instance sees, and what each shows.
nlohmann::ordered_json NetworkedPlayers() {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (auto* p : engine::FindObjectsOfType<XRMultiplayer::XRINetworkPlayer>()) {
    engine::Color c = p->playerColor();
    // A player without a head object reports a default vector, so the record keeps the same keys
    // either way.
    engine::Vector3 head = p->head ? p->head->transform().position() : engine::Vector3{};
    // The network object can be null; the client is then written as 0 instead of being left out.
    auto* no = p->GetNetworkObject();
    out.push_back({{"name", p->playerName()},
                   {"color", {c.r, c.g, c.b, c.a}},
                   {"local", p->IsLocalPlayer()},
                   {"client", no ? no->OwnerClientId() : 0},
                   {"voice_id", p->playerVoiceId()},
                   {"voice_amplitude", p->playerVoiceAmp()},
                   {"head", {head.x, head.y, head.z}}});
  }
  return out;
}

// The framework's shared connection state.
nlohmann::ordered_json NetworkState() {
  using XRMultiplayer::XRINetworkGameManager;
  // A null pointer becomes a JSON null, so a reader can tell "no manager" from "a manager that is
  // not connected".
  if (!XRINetworkGameManager::Instance()) return nullptr;
  // Looked up apart from the game manager and may be null by itself. The client id stays 0 until
  // this instance is a connected client, and the host port is 0 without a network manager.
  auto* nm = engine::net::NetworkManager::Singleton();
  return {{"connected", XRINetworkGameManager::Connected().Value()},
          {"state", static_cast<int>(XRINetworkGameManager::CurrentConnectionState().Value())},
          {"room_code", XRINetworkGameManager::ConnectedRoomCode()},
          {"room_name", XRINetworkGameManager::ConnectedRoomName().Value()},
          {"local_name", XRINetworkGameManager::LocalPlayerName().Value()},
          {"client_id", nm && nm->IsConnectedClient() ? nm->LocalClientId() : 0},
          {"host_port", nm ? nm->hostPort() : 0}};
}

// The session bridge's last status and the workplace code it shows (none without a bridge).
nlohmann::ordered_json BridgeState() {
  auto* bridge = engine::FindObjectOfType<Tarvel::Net::TarvelSessionBridge>();
  if (!bridge) return nullptr;
  // An active session's own room code wins; without one the code comes from the workplace hold.
  std::string code = bridge->ActiveSession ? bridge->ActiveSession->room_code : Tarvel::Session::TarvelWorkplaceHold::Code();
  return {{"status", bridge->LastStatus},
          {"code", code},
          {"busy", bridge->IsBusy()},
          {"host", bridge->LastConnectWasHost},
          {"held", Tarvel::Session::TarvelWorkplaceHold::IsHeld()}};
}

// The media-room voice and the cast: what they hold, who is heard and how much.
nlohmann::ordered_json MediaState() {
  // Starts as JSON null and turns into an object at the first key, so with no voice, chat manager
  // or cast the whole section is null.
  nlohmann::ordered_json out;
  if (auto* v = engine::FindObjectOfType<Tarvel::Voice::TarvelLiveKitVoice>()) {
    // Made an object at once so that a missing or empty room gives {} and not null.
    nlohmann::ordered_json heard = nlohmann::ordered_json::object();
    std::uint64_t sent = 0, stills = 0;
    // A voice object can exist without a room; the frame and still counters then stay 0.
    if (const auto* room = v->ActiveRoom()) {
      for (const std::string& who : room->Participants()) heard[who] = room->FramesHeardFrom(who);
      sent = room->audioFramesSent();
      stills = room->stillsSent();
    }
    out["voice"] = {{"connected", v->IsConnected()}, {"mic", v->IsMicPublished()}, {"video", v->IsVideoPublished()},
                    {"room", v->ConnectedRoom()},    {"status", v->LastStatus()},  {"heard", heard},
                    {"framesSent", sent},            {"stillsSent", stills}};
  }
  if (auto* chat = engine::FindObjectOfType<XRMultiplayer::VoiceChatManager>()) out["voiceChatEnabled"] = chat->enabled();
  if (auto* c = Tarvel::Cast::TarvelCastPublisher::Instance())
    out["cast"] = {{"casting", c->IsCasting()}, {"busy", c->IsBusy()},   {"id", c->CastId()},
                   {"monitor", c->MonitorUrl()}, {"status", c->LastStatus()}, {"camera", c->CastCamera() != nullptr}};
  return out;
}

// A UI object's rectangle on the screen under the main camera (pixels, y up from the
// lower-left corner; null when it is not in view) and the text as drawn.
void DumpUi(const engine::GameObject& go, nlohmann::ordered_json& o) {
  const auto* rect = go.GetComponent<engine::ui::RectTransform>();
  // Leaving here adds no keys, so an object without a rectangle has no screenRect at all, while a
  // UI object out of view has screenRect null.
  if (!rect) return;
  engine::Graphics& g = engine::Graphics::Current();
  // The screen size comes from the current player's Graphics, the fields Window::Present fills
  // with the window's size before it renders.
  if (auto r = engine::ui::ScreenRect(*rect, engine::Camera::main(), g.screenWidth, g.screenHeight))
    o["screenRect"] = {r->x, r->y, r->width, r->height};
  else
    o["screenRect"] = nullptr;
  if (const auto* text = go.GetComponent<engine::ui::Text>()) o["drawnText"] = engine::ui::TextAsDrawn(*text);
}

// Whether a UI object is a control that can be used now, and whether a pointer is over it.
void DumpPointing(const engine::GameObject& go, nlohmann::ordered_json& o) {
  if (!go.GetComponent<engine::ui::RectTransform>()) return;
  bool interactable = false;
  // An object may carry several selectables, and one that is both enabled and interactable is
  // enough: a disabled one beside a live one still gives true.
  for (auto* s : go.GetComponents<engine::ui::Selectable>())
    interactable = interactable || (s->isActiveAndEnabled() && s->IsInteractable());
  o["interactable"] = interactable;
  auto* es = engine::ui::EventSystem::current();
  // Without a current event system nothing counts as hovered, so this is false and not null.
  o["hovered"] = es && es->IsHovered(go);
}

}  // namespace

std::string DumpScene(engine::Player& player) {
  // Must come before the calls below, which reach the current player through statics such as
  // Graphics::Current and Camera::main.
  engine::PlayerScope scope(player);
  // Layout is settled before DumpUi reads rectangles; without this, changes made since the last
  // layout could be missing from screenRect.
  engine::ui::Canvas::ForceUpdateCanvases();
  // An ordered_json keeps insertion order, so the order of the assignments below is the order of
  // the keys in the output.
  nlohmann::ordered_json out;
  out["scene"] = player.activeScene().name;
  out["time"] = player.realtimeSinceStartup();
  out["frame"] = player.frameTime().frameCount;
  out["network"] = NetworkState();
  out["bridge"] = BridgeState();
  out["players"] = NetworkedPlayers();
  out["media"] = MediaState();
  nlohmann::ordered_json objects = nlohmann::ordered_json::array();
  for (engine::GameObject* go : player.AllObjects(true)) {
    nlohmann::ordered_json o;
    o["path"] = go->transform().path();
    o["name"] = go->name();
    o["scene"] = go->scene().name;
    o["activeSelf"] = go->activeSelf();
    // Differs from activeSelf when a parent is off: a child that is switched on under an inactive
    // parent has activeSelf true and active false.
    o["active"] = go->activeInHierarchy();
    nlohmann::ordered_json components = nlohmann::ordered_json::array();
    std::optional<std::string> text;
    for (const auto& c : go->components()) {
      // A component that is no longer alive can still be in the list; it is neither named nor
      // asked for its text.
      if (!c->alive()) continue;
      components.push_back(c->typeName());
      // The first component to offer a debug text supplies it, and later ones are not asked. With
      // none, the record gets no text key.
      if (!text) text = c->DebugText();
    }
    o["components"] = components;
    if (text) o["text"] = *text;
    engine::Vector3 p = go->transform().position();
    o["position"] = {p.x, p.y, p.z};
    DumpUi(*go, o);
    DumpPointing(*go, o);
    objects.push_back(std::move(o));
  }
  out["objects"] = std::move(objects);
  // By default dump throws on a string that is not valid UTF-8. With replace, one bad name or text
  // costs a replacement character and not the whole dump. Passing false leaves non-ASCII letters
  // readable instead of escaping them.
  return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool WriteDump(engine::Player& player, const std::filesystem::path& file, std::string* error) {
  return engine::WriteFileAtomic(file, DumpScene(player) + "\n", error);
}

}  // namespace tarvel_player
