/*
 * Runs one voice channel over a relay link, driven by Pump once per frame. Join only opens the
 * link and then waits, so Pump has to keep running for it to finish. Each Pump handles the link's
 * events first, then sends microphone frames, plays what is due, reports energy and places the
 * speakers. The people heard are kept in heard_ by peer number, and client_ is told of each
 * arrival and removal. A voice frame holds version, sequence, flags, an optional position and the
 * encoded sound, in that order.
 */
#include "platform/services/RemoteVoice.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/AudioSource.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/services/Permissions.h"
#include "platform/services/RemoteSessions.h"
#include "platform/services/SessionService.h"

namespace engine::services {

namespace {
// SendMicrophone writes this and Handle drops frames with another value, so a change to the
// frame's layout needs a new number.
constexpr std::uint8_t kFrameVersion = 1;
constexpr std::uint8_t kHasPosition = 1;
constexpr double kReportSeconds = 0.1;            // speech energy ten times a second

float Rms(const std::vector<float>& samples) {
  double sum = 0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  // An empty block gives 0 instead of a division by zero.
  return samples.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

// Device volumes run -10..10; 0 is the sound as it is.
float VolumeGain(int volume) { return std::clamp((static_cast<float>(volume) + 10.0f) / 10.0f, 0.0f, 2.0f); }
}  // namespace

RemoteVoice::RemoteVoice(Player& player, VoiceClient& client) : player_(&player), client_(&client) {}

RemoteVoice::~RemoteVoice() {
  // The heard voices' objects belong to the player, which may be going away too: only the link
  // is closed here.
  if (link_) link_->Close();
}

Task<void> RemoteVoice::Join(std::string channel, Channel3DProperties properties) {
  auto* sessions = SessionClient::For(*player_).remoteSessions();
  if (!sessions) throw std::runtime_error("The voice service is not reachable");
  auto allocation = co_await sessions->JoinVoice(channel, client_->displayName_);
  // The old channel is left only once the new allocation is in hand, so a refused request keeps
  // the current channel. It must also happen before channel_ changes, because DropAll reports the
  // removal under that name.
  if (link_) LeaveAll();
  udp::LinkTarget target;
  target.host = allocation.host;
  target.port = allocation.port;
  target.allocationId = allocation.allocationId;
  target.secret = allocation.secret;
  target.key = allocation.key;
  link_ = std::make_unique<udp::RelayLink>(std::move(target));
  std::string error;
  if (!link_->Begin(&error)) {
    link_.reset();
    throw std::runtime_error("The voice channel could not be joined: " + error);
  }
  channel_ = channel;
  properties_ = properties;
  selfAdded_ = false;
  // The frame pump moves the link on.
  while (link_ && !link_->welcomed() && !link_->stopped()) co_await NextFrameAsync{};
  // The link is tested for null again because LeaveAll may have run during the wait.
  if (!link_ || !link_->welcomed()) {
    link_.reset();
    throw std::runtime_error("The voice channel could not be joined");
  }
}

void RemoteVoice::LeaveAll() {
  if (!link_) return;
  // The link is gone before DropAll tells client_ of the removal, so inChannel() is already false
  // by then.
  link_->Close();
  link_.reset();
  DropAll(true);
}

void RemoteVoice::DropAll(bool selfToo) {
  // As the service tells it: the listener's own removal closes the channel for it.
  if (selfToo && selfAdded_) client_->Removed(channel_, client_->displayName_);
  // This keeps the removal from being reported twice when Pump calls DropAll again after a Stopped
  // event.
  selfAdded_ = false;
  for (auto& [id, h] : heard_)
    if (h.playback) Object::Destroy(h.playback.get());
  heard_.clear();
  playout_.Restart();
}

void RemoteVoice::AddHeard(udp::PeerNumber id, const std::string& playerId) {
  Heard& h = heard_[id];
  h.playerId = playerId;
  h.decoder = std::make_unique<voice::VoiceDecoder>();
  h.stream = std::make_shared<AudioStream>(voice::kSampleRate);
  // A new speaker has no position yet, so the voice is heard everywhere until a frame brings one.
  h.playback = Ref<GameObject>(&PlayStream(*player_, "Voice " + playerId, h.stream)->gameObject());
  PlayerScope scope(*player_);
  PlacePlayback(h);
}

void RemoteVoice::DropHeard(udp::PeerNumber id) {
  auto it = heard_.find(id);
  if (it == heard_.end()) return;
  if (it->second.playback) Object::Destroy(it->second.playback.get());
  heard_.erase(it);
}

// Pump calls this for each speaker every frame, which is how changes of mute, output volume and
// position reach the source.
void RemoteVoice::PlacePlayback(Heard& h) {
  if (!h.playback) return;
  auto* source = h.playback->GetComponent<AudioSource>();
  if (!source) return;
  // A speaker that reports where it is sounds from there; one that does not is heard everywhere.
  source->spatialBlend = h.positioned ? 1.0f : 0.0f;
  source->rolloffMode = AudioRolloffMode::Linear;  // the channel's fade: linear by distance
  source->minDistance = static_cast<float>(properties_.conversationalDistance);
  // The far distance is kept at least 1 beyond the near one, so the fade has a length: distances
  // of 10 and 5 give 10 and 11.
  source->maxDistance = static_cast<float>(std::max(properties_.audibleDistance, properties_.conversationalDistance + 1));
  if (h.positioned) h.playback->transform().set_position(h.position);
  bool muted = false;
  if (const auto* ch = client_->channel(channel_))
    for (const auto& p : ch->participants)
      if (p->playerId() == h.playerId) muted = p->isMutedLocally();
  source->mute = muted;
  // Volume -10 gives a gain of 0, -5 gives 0.5 and 10 gives 2.
  source->volume = VolumeGain(client_->outputVolume_);
}

void RemoteVoice::Handle(udp::LinkEvent& e) {
  using K = udp::LinkEvent::Kind;
  switch (e.kind) {
    case K::Welcome:
      for (const auto& p : e.peers) {
        AddHeard(p.id, p.label);
        client_->Added(channel_, p.label);
      }
      // The people already present are announced before the player's own arrival.
      client_->Added(channel_, client_->displayName_);
      selfAdded_ = true;
      playout_.Restart();
      break;
    case K::PeerJoined:
      AddHeard(e.id, e.label);
      client_->Added(channel_, e.label);
      break;
    case K::PeerLeft: {
      auto it = heard_.find(e.id);
      if (it != heard_.end()) client_->Removed(channel_, it->second.playerId);
      DropHeard(e.id);
      break;
    }
    case K::Data: {
      auto it = heard_.find(e.id);
      // Sound from a number that was never announced, or has already left, is dropped.
      if (it == heard_.end()) return;
      try {
        udp::WireReader r(e.data);
        if (r.Get<std::uint8_t>() != kFrameVersion) return;
        auto sequence = r.Get<std::uint32_t>();
        auto flags = r.Get<std::uint8_t>();
        Heard& h = it->second;
        if (flags & kHasPosition) {
          Vector3 p;
          p.x = r.Get<float>();
          p.y = r.Get<float>();
          p.z = r.Get<float>();
          // A position that is not finite is ignored but its sound is still played. The last good
          // position stays in use, also for later frames that carry none.
          if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) {
            h.positioned = true;
            h.position = p;
          }
        }
        // Queued last, so a frame cut short throws before it can leave anything in the jitter
        // buffer; the catch then drops just that frame.
        h.jitter.Push(sequence, r.Rest());
      } catch (const udp::WireError&) {
      }
      break;
    }
    case K::Stopped:
      // A link that stops before the welcome is not warned about here, as the waiting Join throws
      // for it.
      if (selfAdded_) Debug::LogWarning("[Voice] Voice channel " + channel_ + " closed: " + e.text);
      DropAll(true);
      break;
    case K::OwnerChanged:
    case K::Notice: break;
  }
}

void RemoteVoice::Pump() {
  if (!link_) return;
  bool settle = player_->clock().simulated() && !link_->welcomed();
  for (auto& e : link_->Poll(settle ? 20 : 0)) Handle(e);
  // Tested again because the link may have been closed while the events were handled.
  if (!link_) return;
  // The stopped link stays in link_, where a waiting Join finds it and gives up.
  if (link_->stopped()) {
    if (link_->welcomed() || selfAdded_) DropAll(true);
    return;
  }
  if (!link_->welcomed()) return;
  double now = player_->realtimeSinceStartup();
  SendMicrophone();
  // Playing comes before the energy report, so the peaks include the frames decoded in this pump.
  PlayDue(now);
  ReportEnergy(now);
  for (auto& [id, h] : heard_) PlacePlayback(h);
  link_->Flush();
}

void RemoteVoice::SendMicrophone() {
  auto& mic = android::Microphone::For(*player_);
  const float gain = VolumeGain(client_->inputVolume_);
  // Only whole frames are taken and the rest waits in the ring. With 20 ms frames of 960 samples
  // and 800 captured per pump, the first pump sends none; the second finds 1600, sends one and
  // leaves 640.
  while (mic.available() >= static_cast<std::size_t>(voice::kFrameSamples)) {
    std::vector<float> frame = mic.Read(voice::kFrameSamples);
    if (client_->inputMuted_) continue;  // a muted microphone is read and thrown away
    // A gain above 1 can push samples out of range, so they are clamped: 0.7 at gain 2 becomes
    // 1.0, not 1.4.
    if (gain != 1.0f)
      for (float& s : frame) s = std::clamp(s * gain, -1.0f, 1.0f);
    auto packet = encoder_.Encode(frame.data());
    if (packet.empty()) continue;
    udp::WireWriter w;
    // The number advances only for frames that are sent, so muting leaves no gap that a listener
    // would take for loss.
    w.Put(kFrameVersion).Put(sequence_++);
    if (client_->hasPosition_) {
      const Vector3& p = client_->lastPosition_.speaker;
      w.Put(kHasPosition).Put(p.x).Put(p.y).Put(p.z);
    } else {
      w.Put(std::uint8_t{0});
    }
    w.Raw(packet);
    link_->Send(udp::kEveryone, w.bytes(), false);
    ++framesSent_;
  }
}

void RemoteVoice::PlayDue(double now) {
  // Each due step takes one frame from every speaker, so their streams advance together, and
  // several steps due at once are caught up here.
  for (std::uint64_t n = playout_.Due(now); n > 0; --n)
    for (auto& [id, h] : heard_) {
      const std::vector<float> out = voice::PlayNext(h.jitter, *h.decoder, h.frames);
      h.peak = std::max(h.peak, Rms(out));
      h.stream->Write(out.data(), out.size());
    }
}

void RemoteVoice::ReportEnergy(double now) {
  if (now - lastReport_ < kReportSeconds) return;
  lastReport_ = now;
  for (auto& [id, h] : heard_) {
    // The loudest frame since the last report is used, so a short sound between reports is not
    // missed: 0.1, 0.6 and 0.2 report 0.6.
    client_->EnergyOf(h.playerId, std::clamp(h.peak, 0.0f, 1.0f));
    h.peak = 0;
  }
  // The player's own value is the level of the last block fed, taken before the input volume is
  // applied.
  client_->EnergyOf(client_->displayName_, std::clamp(android::Microphone::For(*player_).level(), 0.0f, 1.0f));
}

// A player who is not heard gives zero counts and no position.
RemoteVoice::HeardStats RemoteVoice::StatsOf(const std::string& playerId) const {
  HeardStats out;
  for (const auto& [id, h] : heard_)
    if (h.playerId == playerId) {
      out.frames = h.frames;
      out.concealed = h.jitter.concealed();
      out.late = h.jitter.late();
      out.positioned = h.positioned;
      out.position = h.position;
    }
  return out;
}

}  // namespace engine::services
