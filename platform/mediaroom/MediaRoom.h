#pragma once
// The client of a media room: one connection per room, admitted with the token the back end handed
// out for that room (its allocation proves itself to the server, its key seals every payload).
// Published tracks: one microphone track (20 ms Opus frames, sent unreliably, read from the device
// microphone alongside any other reader) and one video track (JPEG stills of a picture the caller
// grabs, encoded off the frame loop and sent reliably at a capped rate; a still due while the
// last one is still being encoded is dropped). Every other participant's audio is decoded through a
// jitter buffer into a playback source, so it is mixed into what the user hears.
// Main thread only; Pump moves everything on once per frame and never blocks.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/AudioStream.h"
#include "platform/core/Event.h"
#include "platform/core/Object.h"
#include "platform/render/ImageCodec.h"
#include "platform/udp/RelayLink.h"
#include "platform/voice/JitterBuffer.h"
#include "platform/voice/OpusCodec.h"

namespace engine {
class Player;
class GameObject;
}  // namespace engine

namespace engine::mediaroom {

// What a token and a server address hold. False when either is not one this client reads.
bool ParseAddress(const std::string& url, std::string& host, std::uint16_t& port);
bool ParseToken(const std::string& token, std::string& allocationId, std::string& secret, std::string& key);

enum class TrackKind : std::uint8_t { Audio = 1, Video = 2 };

class MediaRoom {
 public:
  enum class State { Idle, Connecting, Connected, Failed, Closed };
  // Fills `out` with the current picture; false when there is none to send this time.
  using Grab = std::function<bool(Texture2D& out)>;

  explicit MediaRoom(Player& player);
  ~MediaRoom();
  MediaRoom(const MediaRoom&) = delete;
  MediaRoom& operator=(const MediaRoom&) = delete;

  // Starts connecting; false with the reason when the address or token is unusable. The outcome
  // shows in state(): Connected, or Failed with error().
  bool Connect(const std::string& url, const std::string& token, const std::string& room, std::string* error);
  void Disconnect();
  State state() const { return state_; }
  const std::string& error() const { return error_; }
  const std::string& name() const { return room_; }
  bool hasLocalParticipant() const { return state_ == State::Connected; }

  // Throws std::runtime_error when not connected or the track is already published.
  void PublishAudio(const std::string& trackName, int maxBitrate);
  void UnpublishAudio();
  void SetAudioMuted(bool muted);
  bool audioPublished() const { return !audioTrack_.empty(); }
  bool audioMuted() const { return muted_; }

  void PublishVideo(const std::string& trackName, Grab grab, double maxFramesPerSecond, int quality = 70);
  void UnpublishVideo();
  bool videoPublished() const { return !videoTrack_.empty(); }

  void Pump();

  // For tests and status.
  std::uint64_t audioFramesSent() const { return audioSent_; }
  std::uint64_t stillsSent() const { return stillsSent_; }
  // Stills due while the one before was still being encoded.
  std::uint64_t stillsDropped() const { return stillsDropped_; }
  std::uint64_t FramesHeardFrom(const std::string& identity) const;
  std::vector<std::string> Participants() const;

 private:
  struct Heard {
    std::string identity;
    voice::JitterBuffer jitter;
    std::unique_ptr<voice::VoiceDecoder> decoder;
    std::shared_ptr<AudioStream> stream;
    Ref<GameObject> playback;
    std::uint64_t frames = 0;
  };
  void Handle(udp::LinkEvent& e);
  void AddHeard(udp::PeerNumber id, const std::string& identity);
  void DropHeard(udp::PeerNumber id);
  void DropAll();
  void Send(TrackKind kind, const std::string& track, std::uint32_t sequence, const std::uint8_t* data, std::size_t size,
            bool reliable);
  void SendMicrophone();
  void SendStill(double now);
  void SendEncoded(std::optional<std::string> jpeg);
  void PlayDue(double now);

  Player* player_;
  std::unique_ptr<udp::RelayLink> link_;
  State state_ = State::Idle;
  std::string error_, room_;
  std::map<udp::PeerNumber, Heard> heard_;

  std::string audioTrack_;
  bool muted_ = false;
  std::unique_ptr<voice::VoiceEncoder> encoder_;
  std::vector<float> micBuffer_;
  ListenerId micListener_ = 0;
  std::uint32_t audioSequence_ = 0;
  std::uint64_t audioSent_ = 0;

  std::string videoTrack_;
  Grab grab_;
  double videoInterval_ = 0.5, nextStill_ = 0;
  int quality_ = 70;
  std::uint32_t videoSequence_ = 0;
  std::uint64_t stillsSent_ = 0;
  std::uint64_t stillsDropped_ = 0;
  ImageEncoder stillEncoder_;
  std::string stillTrack_;  // the track the still being encoded was grabbed for

  voice::PlayoutClock playout_;
};

}  // namespace engine::mediaroom
