#pragma once
// Failure texts that the session bridge raises and the friendly-error table recognises; one place,
// so the two cannot drift apart.
namespace Tarvel::Session::Texts {

inline constexpr const char* SignInTimeout = "Multiplayer services sign-in timed out";
inline constexpr const char* CreateTimeout = "Multiplayer relay session create timed out";
inline constexpr const char* CreateFailed = "Multiplayer session create failed — check the multiplayer service project";
inline constexpr const char* NoJoinCode = "The multiplayer session gave no join code";
inline constexpr const char* HostNotPublished = "The host has not published its relay join code yet";
inline constexpr const char* JoinTimeout = "Multiplayer relay join timed out";
inline constexpr const char* JoinByCodeFailed = "Multiplayer join by code failed";
inline constexpr const char* CreateSessionFailed = "Create session failed";
inline constexpr const char* ManagerMissing = "XRINetworkGameManager missing in scene";

}  // namespace Tarvel::Session::Texts
