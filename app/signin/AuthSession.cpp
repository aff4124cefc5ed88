#include "app/signin/AuthSession.h"

#include "platform/core/Player.h"
#include "platform/storage/Prefs.h"
#include "platform/storage/ProtectedStore.h"

namespace Tarvel::Auth {

using engine::Player;

std::string AuthSession::SyncToken() { return Player::Current().protectedStore().Get(TokenKey); }
std::string AuthSession::ClientId() { return Player::Current().prefs().GetString(ClientIdKey, ""); }
std::string AuthSession::DisplayName() { return Player::Current().prefs().GetString(NameKey, ""); }
std::string AuthSession::Role() { return Player::Current().prefs().GetString(RoleKey, "worker"); }

bool AuthSession::IsAuthenticated() {
  std::string token = SyncToken();
  return token.size() > 7;
}

bool AuthSession::Store(const std::string& syncToken, const std::string& clientId, const std::string& displayName,
                        const std::string& role) {
  Player& p = Player::Current();
  if (!p.protectedStore().Set(TokenKey, syncToken)) return false;  // persists at once, or not at all
  p.prefs().SetString(ClientIdKey, clientId);
  p.prefs().SetString(NameKey, displayName);
  p.prefs().SetString(RoleKey, role.empty() ? "worker" : role);
  p.prefs().Save();
  p.log().Info("[Tarvel] Auth stored for client " + clientId + " (" + displayName + ")");
  return true;
}

void AuthSession::Clear() {
  Player& p = Player::Current();
  p.protectedStore().Delete(TokenKey);
  p.prefs().DeleteKey(ClientIdKey);
  p.prefs().DeleteKey(NameKey);
  p.prefs().DeleteKey(RoleKey);
  p.prefs().Save();
  p.log().Info("[Tarvel] Auth cleared");
}

}  // namespace Tarvel::Auth
