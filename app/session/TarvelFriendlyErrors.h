#pragma once
// Turns the raw text of a failed host or join into one short line for the user.
#include <exception>
#include <string>
#include <string_view>

namespace Tarvel::Session {

class TarvelFriendlyErrors {
 public:
  static constexpr const char* SignInTimedOut =
      "Multiplayer sign-in timed out — check the network and the multiplayer service project";
  static constexpr const char* SignInRequired = "Sign in required — open Login and complete device code";
  static constexpr const char* WaitingForHost = "Waiting for the host's relay — ask the host to HOST the session";
  static constexpr const char* RoomFull = "Room is full";
  static constexpr const char* SessionEnded = "Session ended — host a new room";
  static constexpr const char* NoOpenWorkplace = "No open workplace for that code. Read the code on the cast page";
  static constexpr const char* RelayJoinFailed = "Relay join failed — check the room code and that the host is ready";
  static constexpr const char* VoiceFailed = "Voice connect failed — check LiveKit / mic permission";
  static constexpr const char* MediaFailed = "Media failed to load — check plate URL / auth token";
  static constexpr const char* CreateFailed = "Could not create session — check API / auth";

  static std::string Describe(const std::exception* error);
  static std::string Describe(const std::exception_ptr& error);
  static std::string Describe(std::string_view raw);

  // The HTTP status of a web API failure text ("GET {path}: {code} …", "POST {path}: {code} …"),
  // or -1 when the text is not one.
  static int StatusOf(std::string_view raw);
};

}  // namespace Tarvel::Session
