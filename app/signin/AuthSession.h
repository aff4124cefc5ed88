#pragma once
// The one record of who is signed in. The sync token lives in protected storage and is
// never logged or shown; the other values live in the key-value store.
#include <string>

namespace Tarvel::Auth {

class AuthSession {
 public:
  static constexpr const char* TokenKey = "tq_sync_token";
  static constexpr const char* ClientIdKey = "tq_client_id";
  static constexpr const char* NameKey = "tq_display_name";
  static constexpr const char* RoleKey = "tq_role";

  static std::string SyncToken();
  static std::string ClientId();
  static std::string DisplayName();
  static std::string Role();
  // A stored sync token longer than 7 characters.
  static bool IsAuthenticated();

  // Writes the four values and logs that they are stored. False when the token cannot be stored
  // (a full disk, an unwritable data folder; the store warns why): then nothing is written or
  // logged as stored, and the caller's sign-in has not happened.
  static bool Store(const std::string& syncToken, const std::string& clientId, const std::string& displayName,
                    const std::string& role);
  // Deletes the identity and persists at once, so a sign-out survives a crash.
  static void Clear();
};

}  // namespace Tarvel::Auth
