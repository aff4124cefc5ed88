#pragma once
// The hosted proximity voice service, in process: positional channels shared by the
// players of a process, one client per player. Participants are per listener, so a
// local mute silences a speaker for this listener only. Notices arrive on each
// player's own frame loop.
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Event.h"
#include "platform/core/Task.h"
#include "platform/math/Math.h"

namespace engine {
class Player;
}

namespace engine::services {

enum class VoiceOp { Initialize, SignIn, Join, Leave, SignOut };
enum class AudioFadeModel { InverseByDistance, LinearByDistance, ExponentialByDistance };
enum class ChatCapability { TextOnly, AudioOnly, TextAndAudio };

struct Channel3DProperties {
  int audibleDistance = 32;
  int conversationalDistance = 7;
  float audioFadeIntensity = 1.0f;
  AudioFadeModel fadeModel = AudioFadeModel::LinearByDistance;
};

class VoiceParticipant {
 public:
  const std::string& playerId() const { return playerId_; }
  bool isSelf() const { return isSelf_; }
  float audioEnergy() const { return energy_; }
  bool isMutedLocally() const { return mutedLocally_; }
  void SetLocalMute(bool muted) { mutedLocally_ = muted; }
  Signal<> ParticipantPropertyChanged;  // speech energy changed

 private:
  friend class VoiceService;
  friend class VoiceClient;
  std::string playerId_;
  bool isSelf_ = false;
  float energy_ = 0;
  bool mutedLocally_ = false;
};

struct VoiceChannel {
  std::string name;
  std::vector<std::shared_ptr<VoiceParticipant>> participants;  // in join order
};

struct Position3D {
  Vector3 speaker, listener, listenerForward, listenerUp;
  std::string channel;
  bool panning = true;
};

class VoiceClient;

// Shared by the players attached to it (a player given none has one of its own). It keeps the
// clients of its channels by pointer; a client that goes away leaves them first.
class VoiceService : public std::enable_shared_from_this<VoiceService> {
 public:
  static std::shared_ptr<VoiceService> Create();
  // The player's service: the one attached to it, else one of its own.
  static std::shared_ptr<VoiceService> For(Player& player);
  static void Attach(Player& player, std::shared_ptr<VoiceService> service);

  void FailNext(VoiceOp op, const std::string& message, int count = 1);
  std::vector<std::string> Members(const std::string& channel) const;

 private:
  friend class VoiceClient;
  void Enter(VoiceOp op);
  void Join(VoiceClient& client, const std::string& channel);
  void Leave(VoiceClient& client, const std::string& channel);
  void Energy(VoiceClient& speaker, float energy);
  void Drop(VoiceClient& client);  // the client goes away: out of every channel, the others told

  std::map<std::string, std::vector<VoiceClient*>> channels_;
  std::map<VoiceOp, std::vector<std::string>> failures_;
};

class VoiceClient {
 public:
  VoiceClient() = default;
  VoiceClient(const VoiceClient&) = delete;
  VoiceClient& operator=(const VoiceClient&) = delete;
  ~VoiceClient();
  static VoiceClient& For(Player& player);
  static VoiceClient& Current();

  bool initialized() const { return initialized_; }
  Task<void> InitializeAsync();
  bool isLoggedIn() const { return loggedIn_; }
  const std::string& playerId() const { return displayName_; }
  Task<void> LoginAsync(std::string displayName, int participantUpdatesPerSecond);
  Task<void> LogoutAsync();
  Task<void> JoinPositionalChannelAsync(std::string channel, ChatCapability capability, Channel3DProperties properties);
  Task<void> LeaveAllChannelsAsync();

  const std::vector<VoiceChannel>& activeChannels() const { return channels_; }
  std::vector<std::string> transmittingChannels() const;
  const VoiceChannel* channel(const std::string& name) const;

  void Set3DPosition(Position3D position) { lastPosition_ = std::move(position); ++positionUpdates_; }
  const Position3D& lastPosition() const { return lastPosition_; }
  int positionUpdates() const { return positionUpdates_; }
  void MuteInputDevice() { inputMuted_ = true; }
  void UnmuteInputDevice() { inputMuted_ = false; }
  bool inputMuted() const { return inputMuted_; }
  void SetInputDeviceVolume(int v) { inputVolume_ = v; }
  void SetOutputDeviceVolume(int v) { outputVolume_ = v; }
  int inputVolume() const { return inputVolume_; }
  int outputVolume() const { return outputVolume_; }
  const Channel3DProperties& lastJoinProperties() const { return joinProperties_; }

  // The local speaker's energy (the microphone's level feeds it while signed in).
  void SetSpeechEnergy(float energy);

  Signal<> LoggedIn;
  Signal<const std::string&, std::shared_ptr<VoiceParticipant>> ParticipantAdded;    // (channel, participant)
  Signal<const std::string&, std::shared_ptr<VoiceParticipant>> ParticipantRemoved;

 private:
  friend class VoiceService;
  Task<void> Wait(VoiceOp op);
  void Added(const std::string& channel, const std::string& playerId);
  void Removed(const std::string& channel, const std::string& playerId);
  void EnergyOf(const std::string& playerId, float energy);

  Player* player_ = nullptr;
  bool initialized_ = false;
  bool loggedIn_ = false;
  std::string displayName_;
  std::vector<VoiceChannel> channels_;
  Position3D lastPosition_;
  int positionUpdates_ = 0;
  bool inputMuted_ = false;
  int inputVolume_ = 0, outputVolume_ = 0;
  Channel3DProperties joinProperties_;
  ScopedConnection micListener_;
  std::weak_ptr<VoiceService> joinedService_;  // the service whose channels hold this client
};

}  // namespace engine::services
