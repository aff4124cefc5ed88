#pragma once
// The client side of the network voice server: one link per joined channel (admitted with the
// allocation the session service hands out for that channel), the microphone encoded into 20 ms
// Opus frames sent unreliably with the speaker's position, and per heard participant a jitter
// buffer, a decoder and a playback source on a kept object at the speaker's position, so the
// voice is mixed into what the user hears. Speech energy comes from the decoded sound.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/audio/AudioStream.h"
#include "platform/core/Object.h"
#include "platform/core/Task.h"
#include "platform/math/Math.h"
#include "platform/services/VoiceService.h"
#include "platform/udp/RelayLink.h"
#include "platform/voice/JitterBuffer.h"
#include "platform/voice/OpusCodec.h"

namespace engine {
class Player;
class GameObject;
class AudioSource;
}  // namespace engine

namespace engine::services {

class RemoteVoice {
 public:
  RemoteVoice(Player& player, VoiceClient& client);
  ~RemoteVoice();

  Task<void> Join(std::string channel, Channel3DProperties properties);
  void LeaveAll();
  void Pump();

  bool inChannel() const { return link_ && link_->welcomed(); }
  std::uint64_t framesSent() const { return framesSent_; }
  // For tests: what one heard participant's stream has been through.
  struct HeardStats {
    std::uint64_t frames = 0, concealed = 0, late = 0;
    bool positioned = false;
    Vector3 position;
  };
  HeardStats StatsOf(const std::string& playerId) const;

 private:
  struct Heard {
    std::string playerId;
    voice::JitterBuffer jitter;
    std::unique_ptr<voice::VoiceDecoder> decoder;
    std::shared_ptr<AudioStream> stream;
    Ref<GameObject> playback;
    bool positioned = false;
    Vector3 position;
    float peak = 0;  // loudest decoded frame since the last energy report
    std::uint64_t frames = 0;
  };
  void Handle(udp::LinkEvent& e);
  void AddHeard(udp::PeerNumber id, const std::string& playerId);
  void DropHeard(udp::PeerNumber id);
  void DropAll(bool selfToo);
  void SendMicrophone();
  void PlayDue(double now);
  void ReportEnergy(double now);
  void PlacePlayback(Heard& h);

  Player* player_;
  VoiceClient* client_;
  std::unique_ptr<udp::RelayLink> link_;
  std::string channel_;
  Channel3DProperties properties_;
  std::map<udp::PeerNumber, Heard> heard_;
  voice::VoiceEncoder encoder_;
  std::uint32_t sequence_ = 0;
  std::uint64_t framesSent_ = 0;
  voice::PlayoutClock playout_;
  double lastReport_ = 0;
  float selfEnergy_ = 0;
  bool selfAdded_ = false;
};

}  // namespace engine::services
