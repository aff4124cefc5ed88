/*
 * Gives scripts the network actions of the app, through two verbs. One drives the network game
 * manager: rooms, local play, link faults and the local player's looks. The other drives the
 * session bridge: host, join or leave a workplace, keeping the workplace hold in step. Arguments
 * are split into an action and the rest of the line. Rooms and workplaces are only set going here,
 * so a script must wait for the result by other means.
 */
#include "player/lib/NetVerbs.h"

#include <sstream>

#include "app/multiplayer/XRINetworkGameManager.h"
#include "app/session/TarvelSessionBridge.h"
#include "app/shared/TarvelCastPublisherCalls.h"
#include "app/shared/TarvelLiveKitVoiceCalls.h"
#include "app/session/TarvelWorkplaceHold.h"
#include "app/shift/TarvelEvidenceHook.h"
#include "app/signin/AuthSession.h"
#include "platform/core/Player.h"
#include "platform/core/Task.h"
#include "platform/netcode/NetworkManager.h"
#include "platform/netcode/UdpTransport.h"
#include "player/lib/Script.h"

namespace tarvel_player {

using Tarvel::Net::TarvelSessionBridge;
using Tarvel::Session::TarvelWorkplaceHold;
using XRMultiplayer::XRINetworkGameManager;

namespace {

// "ADDRESS[:PORT]" into its parts; false when the port is not a number.
bool SplitAddress(const std::string& text, std::string& address, int& port) {
  // Splits at the last colon: "H:7777" gives H and 7777. Without a colon the whole text is the
  // address and port keeps the caller's value.
  auto colon = text.rfind(':');
  address = text.substr(0, colon);
  if (colon == std::string::npos) return !address.empty();
  try {
    std::size_t used = 0;
    port = std::stoi(text.substr(colon + 1), &used);
    // The number must fill the rest of the text: in "H:77x" stoi uses 2 of 3 characters, so it
    // fails. "H:" makes stoi throw, and ":7777" has no address; both fail as well.
    return used == text.size() - colon - 1 && port >= 0 && port <= 65535 && !address.empty();
  } catch (...) {
    return false;
  }
}

// Local play: the session manager switches to it first (as a LocalOnly scene would).
engine::net::UdpTransport* PrepareLocalPlay(XRINetworkGameManager& gm) {
  if (auto* sm = gm.sessionManager()) sm->SwitchToLocalOnly();
  auto* nm = engine::net::NetworkManager::Singleton();
  return nm ? nm->config.transport.get() : nullptr;
}

bool Local(XRINetworkGameManager& gm, const std::string& action, const std::string& rest, std::string* error) {
  auto* nm = engine::net::NetworkManager::Singleton();
  if (!nm) {
    *error = "no network manager";
    return false;
  }
  if (action == "leave-local") {
    gm.LeaveLocalConnection();
    return true;
  }
  std::string address;
  // -1 means that no port was given; the transport then keeps the one it has. 0 is a valid value
  // and is passed on.
  int port = -1;
  if (!rest.empty() && !SplitAddress(rest, address, port)) {
    *error = action + " needs ADDRESS[:PORT]: " + rest;
    return false;
  }
  // Comes after the address was parsed, so a malformed one does not switch the session manager to
  // local play.
  auto* udp = PrepareLocalPlay(gm);
  if (udp && port >= 0) udp->port = static_cast<std::uint16_t>(port);
  if (action == "host-local") {
    // The address given is where the host listens (tests keep to loopback).
    if (udp && !address.empty()) udp->listenAddress = address;
    if (!gm.HostLocalConnection()) {
      *error = "the network did not take the host start";
      return false;
    }
    return true;
  }
  if (address.empty()) {
    *error = "join-local needs ADDRESS[:PORT]";
    return false;
  }
  // Set before the join, which takes no address of its own.
  nm->connectAddress = address;
  if (!gm.JoinLocalConnection()) {
    *error = "the network did not take the client start";
    return false;
  }
  return true;
}

// What the options menu and the name field would set: the local player's name and colour.
bool LocalLooks(const std::string& rest, std::string* error) {
  std::istringstream words(rest);
  std::string name;
  // White, used when a name stands alone.
  float r = 1, g = 1, b = 1;
  words >> name;
  // Either nothing follows the name or three numbers must: "Ann" and "Ann 1 0 0" pass, "Ann 1 0"
  // is refused.
  if (name.empty() || (!(words >> std::ws).eof() && !(words >> r >> g >> b))) {
    *error = "net local needs NAME [R G B]";
    return false;
  }
  XRINetworkGameManager::LocalPlayerName().set_Value(name);
  XRINetworkGameManager::LocalPlayerColor().set_Value(engine::Color(r, g, b, 1));
  return true;
}

bool Net(const std::vector<engine::Player*>& players, engine::Player& target, const std::string& arg,
         std::string* error) {
  std::istringstream words(arg);
  std::string action, rest;
  words >> action;
  std::getline(words >> std::ws, rest);
  // Handled before the game manager is looked up, so faults can be set in a scene that has none.
  // The spec is kept as the player's setting either way, with "off" stored as empty, and an
  // existing network manager gets the faults at once.
  if (action == "faults") {
    engine::udp::FaultSettings faults;
    if (!engine::net::ParseFaults(rest, faults, error)) return false;
    target.set_setting("net_faults", rest == "off" ? "" : rest);
    if (auto* nm = engine::net::NetworkManager::Singleton()) nm->SetLinkFaults(faults);
    return true;
  }
  XRINetworkGameManager* gm = XRINetworkGameManager::Instance();
  if (!gm) {
    *error = "no network game manager in scene '" + target.activeScene().name + "'";
    return false;
  }
  if (action == "local") return LocalLooks(rest, error);
  // An action that needs a value is skipped when the value is empty, and ends at the usage
  // message.
  if (action == "create" && !rest.empty()) {
    gm->CreateNewLobby(rest, false);
  } else if (action == "quick-join") {
    gm->QuickJoinLobby();
  } else if (action == "join-code" && !rest.empty()) {
    gm->JoinLobbyByCode(rest);
  } else if (action == "join-room-of") {
    int k = 0;
    try {
      k = std::stoi(rest);
    } catch (...) {
    }
    if (k < 1 || k > static_cast<int>(players.size())) {
      *error = "join-room-of needs a player number";
      return false;
    }
    std::string code;
    {
      // The code is read with the other player current. The inner block ends the scope, so the
      // join below runs for the target again.
      engine::PlayerScope other(*players[k - 1]);
      code = XRINetworkGameManager::ConnectedRoomCode();
    }
    if (code.empty()) {
      *error = "player " + std::to_string(k) + " is in no room";
      return false;
    }
    gm->JoinLobbyByCode(code);
  } else if (action == "disconnect") {
    gm->Disconnect();
  } else if (action == "host-local" || action == "join-local" || action == "leave-local") {
    return Local(*gm, action, rest, error);
  } else {
    *error =
        "net needs create NAME, quick-join, join-code CODE, join-room-of K, disconnect, host-local [ADDRESS[:PORT]], "
        "join-local ADDRESS[:PORT], leave-local, faults SPEC|off or local NAME [R G B]";
    return false;
  }
  return true;
}

// After a HOST or JOIN, the first presence stores the held workplace, as the lobby board does.
void RememberOnPresence(TarvelSessionBridge& bridge) {
  engine::Ref<TarvelSessionBridge> ref(&bridge);
  // The listener has to know its own id to remove itself, but the id exists only once AddListener
  // has returned. The lambda copies this pointer, so it sees the value assigned afterwards.
  auto id = std::make_shared<engine::ListenerId>(0);
  *id = bridge.onPresenceConnected.AddListener([ref, id] {
    if (!ref) return;
    // Removed before the checks, so the listener acts on one presence at most, even when nothing
    // is stored.
    ref->onPresenceConnected.RemoveListener(*id);
    if (!TarvelWorkplaceHold::Accepting() || !ref->ActiveSession) return;
    TarvelWorkplaceHold::Remember(ref->ActiveSession->room_code, ref->LastConnectWasHost, ref->ActiveSession->id,
                                  Tarvel::Auth::AuthSession::ClientId());
  });
}

// EXIT SCENARIO's road, as far as the lobby holds it: forget the hold, end a hosted session,
// stop the cast, disconnect the media-room voice, close the evidence attempt, then leave the shared session one frame later.
engine::Task<void> LeaveWorkplace(engine::Ref<TarvelSessionBridge> bridge) {
  // Both values are read before Forget, because without an active session the id comes from the
  // hold itself.
  bool hosted = bridge && bridge->LastConnectWasHost;
  std::string sessionId = bridge && bridge->ActiveSession ? bridge->ActiveSession->id : TarvelWorkplaceHold::SessionId();
  TarvelWorkplaceHold::Forget();
  if (bridge && hosted) bridge->EndHeldSession(sessionId);
  // The lifecycle's teardown order: the cast, then the media-room voice.
  if (auto* cast = Tarvel::Cast::TarvelCastPublisherCalls::Find()) cast->StopCast();
  if (auto* voice = Tarvel::Voice::TarvelLiveKitVoiceCalls::Find()) voice->Disconnect();
  if (auto* evidence = engine::FindObjectOfType<Tarvel::Evidence::TarvelEvidenceHook>())
    co_await evidence->CloseAttemptAsync("user_leave");
  co_await engine::NextFrameAsync{};
  // Looked up after the waits, since the scene may have changed meanwhile. The bridge reference is
  // tested again below for the same reason.
  if (auto* gm = XRINetworkGameManager::Instance()) co_await gm->DisconnectAsync();
  if (bridge) bridge->ClearSessionState();
}

bool Bridge(const std::vector<engine::Player*>&, engine::Player& target, const std::string& arg, std::string* error) {
  std::istringstream words(arg);
  std::string action, rest;
  words >> action;
  std::getline(words >> std::ws, rest);
  auto* bridge = engine::FindObjectOfType<TarvelSessionBridge>();
  if (!bridge) {
    *error = "no session bridge in scene '" + target.activeScene().name + "'";
    return false;
  }
  if (action == "host") {
    if (!rest.empty()) bridge->SetSessionMode(rest);
    TarvelWorkplaceHold::Forget();
    TarvelWorkplaceHold::Arm();
    // Arming and listening come before the host call, so a presence that arrives early is not
    // missed; the listener stores nothing unless the hold accepts.
    RememberOnPresence(*bridge);
    bridge->HostSession();
  } else if (action == "join" && !rest.empty()) {
    // Tested before Forget, so a refused join leaves the existing hold as it was.
    if (bridge->IsBusy()) {
      *error = "the bridge is still connecting a workplace";
      return false;
    }
    TarvelWorkplaceHold::Forget();
    TarvelWorkplaceHold::Arm();
    RememberOnPresence(*bridge);
    bridge->JoinSession(rest);
  } else if (action == "leave") {
    // Runs on by itself over later frames; the verb returns before the teardown has ended.
    LeaveWorkplace(engine::Ref<TarvelSessionBridge>(bridge)).Forget();
  } else {
    *error = "bridge needs host [MODE], join CODE or leave";
    return false;
  }
  return true;
}

}  // namespace

void RegisterNetVerbs() {
  AddScriptVerb("net", Net);
  AddScriptVerb("bridge", Bridge);
}

}  // namespace tarvel_player
