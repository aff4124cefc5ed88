#pragma once
// The one record of who is signed in. The sync token lives in protected storage and is
// never logged or shown; the other values live in the key-value store.
#include <string>

#include "platform/core/Task.h"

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
  // A stored sync token longer than 7 characters. A token still on its way to the disk does not
  // count yet: a sign-in has happened only once it would survive a crash.
  static bool IsAuthenticated();
  // An identity StoreAsync was given is still on its way to the disk.
  static bool Storing();

  // Writes the four values together, without the frame loop waiting on the disk, and once they
  // are on disk logs that they are stored and gives true. False when the token cannot be stored
  // (a full disk, an unwritable data folder; the store warns why): then nothing is logged as
  // stored, the identity reads as before, and the caller's sign-in has not happened.
  static engine::Task<bool> StoreAsync(std::string syncToken, std::string clientId, std::string displayName,
                                       std::string role);
  // The same, waiting for the disk: for code off the frame loop (set-ups of tests and tools).
  static bool Store(const std::string& syncToken, const std::string& clientId, const std::string& displayName,
                    const std::string& role);
  // Deletes the identity at once and queues its write; "Auth cleared" is logged once the sign-out
  // is on disk, so it survives a crash from then on.
  static void Clear();
};

}  // namespace Tarvel::Auth
