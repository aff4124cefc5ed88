#include "app/signin/AuthSession.h"

#include <memory>
#include <optional>

#include "platform/core/Player.h"
#include "platform/storage/FileWriter.h"
#include "platform/storage/Prefs.h"
#include "platform/storage/ProtectedStore.h"

namespace Tarvel::Auth {

using engine::Player;
using engine::WriteTicket;

namespace {

struct StoreState {
  // The newest identity's token on its way to the disk: signed in only once it is there (the
  // frame loop takes outcomes over at the start of each frame, before any component's step).
  std::shared_ptr<const WriteTicket> token;
};

struct IdentityWrite {
  std::shared_ptr<const WriteTicket> token;
  std::shared_ptr<const WriteTicket> prefs;
  // The key-value store's values before, put back when the token cannot be stored.
  std::optional<std::string> clientId, name, role;
};

std::optional<std::string> Previous(engine::Prefs& prefs, const char* key) {
  if (!prefs.HasKey(key)) return std::nullopt;
  return prefs.GetString(key, "");
}

void Restore(engine::Prefs& prefs, const char* key, const std::optional<std::string>& value) {
  if (value)
    prefs.SetString(key, *value);
  else
    prefs.DeleteKey(key);
}

// Token and values go in one job: the key-value store is replaced only after the token is, so a
// token that cannot be stored leaves no half identity on disk, and one folder sync covers all.
IdentityWrite BeginStore(Player& p, const std::string& syncToken, const std::string& clientId,
                         const std::string& displayName, const std::string& role) {
  engine::Prefs& prefs = p.prefs();
  IdentityWrite write{nullptr, nullptr, Previous(prefs, AuthSession::ClientIdKey),
                      Previous(prefs, AuthSession::NameKey), Previous(prefs, AuthSession::RoleKey)};
  engine::FileWriter::Batch together(p.fileWriter());
  write.token = p.protectedStore().BeginSet(AuthSession::TokenKey, syncToken);
  prefs.SetString(AuthSession::ClientIdKey, clientId);
  prefs.SetString(AuthSession::NameKey, displayName);
  prefs.SetString(AuthSession::RoleKey, role.empty() ? "worker" : role);
  write.prefs = prefs.BeginSave();
  return write;
}

bool EndStore(Player& p, const IdentityWrite& write, const std::string& clientId, const std::string& displayName) {
  if (!write.token->ok()) {
    // The store has put the token back as it is on disk; the other values follow it.
    engine::Prefs& prefs = p.prefs();
    Restore(prefs, AuthSession::ClientIdKey, write.clientId);
    Restore(prefs, AuthSession::NameKey, write.name);
    Restore(prefs, AuthSession::RoleKey, write.role);
    prefs.BeginSave();  // the file was not replaced; this only settles what it holds
    return false;
  }
  p.log().Info("[Tarvel] Auth stored for client " + clientId + " (" + displayName + ")");
  return true;
}

// Said once the sign-out is on disk; a failure has been warned by the store.
engine::Task<> LogClearedAsync(Player& p, std::shared_ptr<const WriteTicket> token,
                               std::shared_ptr<const WriteTicket> prefs) {
  co_await token;
  co_await prefs;
  if (token->ok()) p.log().Info("[Tarvel] Auth cleared");
}

}  // namespace

std::string AuthSession::SyncToken() { return Player::Current().protectedStore().Get(TokenKey); }
std::string AuthSession::ClientId() { return Player::Current().prefs().GetString(ClientIdKey, ""); }
std::string AuthSession::DisplayName() { return Player::Current().prefs().GetString(NameKey, ""); }
std::string AuthSession::Role() { return Player::Current().prefs().GetString(RoleKey, "worker"); }

bool AuthSession::Storing() {
  const auto& token = Player::Current().Statics<StoreState>().token;
  return token && !token->done();
}

bool AuthSession::IsAuthenticated() {
  if (Storing()) return false;
  std::string token = SyncToken();
  return token.size() > 7;
}

engine::Task<bool> AuthSession::StoreAsync(std::string syncToken, std::string clientId, std::string displayName,
                                           std::string role) {
  Player& p = Player::Current();
  const IdentityWrite write = BeginStore(p, syncToken, clientId, displayName, role);
  p.Statics<StoreState>().token = write.token;
  co_await write.token;
  co_await write.prefs;
  co_return EndStore(p, write, clientId, displayName);
}

bool AuthSession::Store(const std::string& syncToken, const std::string& clientId, const std::string& displayName,
                        const std::string& role) {
  Player& p = Player::Current();
  const IdentityWrite write = BeginStore(p, syncToken, clientId, displayName, role);
  p.fileWriter().Wait(*write.token);
  p.fileWriter().Wait(*write.prefs);
  return EndStore(p, write, clientId, displayName);
}

void AuthSession::Clear() {
  Player& p = Player::Current();
  std::shared_ptr<const WriteTicket> token, prefs;
  {
    engine::FileWriter::Batch together(p.fileWriter());
    token = p.protectedStore().BeginDelete(TokenKey);
    p.prefs().DeleteKey(ClientIdKey);
    p.prefs().DeleteKey(NameKey);
    p.prefs().DeleteKey(RoleKey);
    prefs = p.prefs().BeginSave();
  }
  LogClearedAsync(p, std::move(token), std::move(prefs)).Forget();
}

}  // namespace Tarvel::Auth
