/*
 * Splits the hold between the key-value store, which keeps code, role, session id and owner, and
 * process memory, which keeps the generation and the accepting flag. Remember fills the store,
 * Forget empties it and blocks further writes, and Arm allows them again.
 */
#include "app/session/TarvelWorkplaceHold.h"

#include "app/signin/AuthSession.h"
#include "platform/core/Player.h"
#include "platform/storage/Prefs.h"
#include "platform/text/Strings.h"
#include "platform/text/Utf8.h"

namespace Tarvel::Session {
namespace {

struct HoldState {
  int generation = 0;
  bool accepting = true;
};

HoldState& State() { return engine::Player::Current().Statics<HoldState>(); }
engine::Prefs& Store() { return engine::Player::Current().prefs(); }

// Changes ASCII letters only; the bytes of other characters pass unchanged.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

std::string TarvelWorkplaceHold::Code() { return Store().GetString(CodeKey); }
std::string TarvelWorkplaceHold::SessionId() { return Store().GetString(SessionKey); }
bool TarvelWorkplaceHold::IsHost() { return Store().GetInt(HostKey, 0) == 1; }

bool TarvelWorkplaceHold::IsHeld() {
  std::string who = Store().GetString(WhoKey);
  // A hold left by another client stays stored but does not count, and neither does a code that is
  // not six code points long.
  return engine::CodePointCount(Code()) == 6 && !who.empty() && who == Auth::AuthSession::ClientId();
}

int TarvelWorkplaceHold::Generation() { return State().generation; }
bool TarvelWorkplaceHold::Accepting() { return State().accepting; }

void TarvelWorkplaceHold::Arm() { State().accepting = true; }

void TarvelWorkplaceHold::Remember(const std::string& code, bool host, const std::string& sessionId,
                                   const std::string& clientId) {
  std::string trimmed = engine::Trim(code);
  // A refused call leaves the earlier hold as it was; an accepted " ab12cd " is stored as
  // "AB12CD".
  if (!State().accepting || trimmed.empty() || clientId.empty()) return;
  engine::Prefs& store = Store();
  store.SetString(CodeKey, Upper(trimmed));
  store.SetInt(HostKey, host ? 1 : 0);
  store.SetString(SessionKey, sessionId);
  store.SetString(WhoKey, clientId);
  store.BeginSave();
}

void TarvelWorkplaceHold::Forget() {
  HoldState& state = State();
  state.accepting = false;
  // Moves even when nothing was held, so an attempt still under way goes stale too.
  ++state.generation;
  engine::Prefs& store = Store();
  for (const char* key : {CodeKey, HostKey, SessionKey, WhoKey}) store.DeleteKey(key);
  store.BeginSave();
}

}  // namespace Tarvel::Session
