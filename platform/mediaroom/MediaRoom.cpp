/*
 * Joins a media room over a relay link, sends one microphone track and one track of still
 * pictures, and plays the voices of the other peers. Pump drives it and has to be called
 * regularly: it polls the link, Handle turns events into state changes and per-peer voice entries,
 * and once connected it sends sound and stills and plays what is due. Publishing works only after
 * Pump has handled the welcome, not straight after Connect. Microphone samples gather in a buffer
 * between pumps.
 */
#include "platform/mediaroom/MediaRoom.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/audio/AudioSource.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/render/ImageCodec.h"
#include "platform/render/Texture.h"
#include "platform/services/Permissions.h"
#include "platform/udp/Seal.h"

namespace engine::mediaroom {

namespace {
constexpr std::size_t kMostBufferedMic = 48000 / 2;  // a microphone not read for half a second drops its oldest
}  // namespace

// A path after the port is dropped. host and port are written once every check has passed, so a
// failed call leaves them as they were.
bool ParseAddress(const std::string& url, std::string& host, std::uint16_t& port) {
  const std::string scheme = "udp://";
  if (url.rfind(scheme, 0) != 0) return false;
  std::string rest = url.substr(scheme.size());
  if (auto slash = rest.find('/'); slash != std::string::npos) rest.resize(slash);
  auto colon = rest.rfind(':');
  // The last colon splits host from port. Both must be non-empty, and the port has at most five
  // digits, so value stays below 100000 and cannot overflow before the range test.
  if (colon == std::string::npos || colon == 0 || colon + 1 >= rest.size() || rest.size() - colon > 6) return false;
  unsigned long value = 0;
  for (char c : rest.substr(colon + 1)) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  host = rest.substr(0, colon);
  port = static_cast<std::uint16_t>(value);
  return true;
}

bool ParseToken(const std::string& token, std::string& allocationId, std::string& secret, std::string& key) {
  // "mr1." id "." secret in hex "." room key in hex
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The loop runs one step past the end so that the last part is stored too. Empty parts are kept,
  // so a trailing dot adds a fifth part and the token is refused.
  for (std::size_t i = 0; i <= token.size(); ++i)
    if (i == token.size() || token[i] == '.') {
      parts.push_back(token.substr(start, i - start));
      start = i + 1;
    }
  if (parts.size() != 4 || parts[0] != "mr1" || parts[1].empty()) return false;
  auto s = udp::FromHex(parts[2]);
  auto k = udp::FromHex(parts[3]);
  if (!s || !k || s->size() != udp::kKeySize || k->size() != udp::kKeySize) return false;
  allocationId = parts[1];
  secret = *s;
  key = *k;
  return true;
}

MediaRoom::MediaRoom(Player& player) : player_(&player) {}

// The microphone listener captures this, so it has to go before the members do; later samples
// would otherwise reach a dead object.
MediaRoom::~MediaRoom() {
  // The heard voices' objects belong to the player, which may be going away too.
  if (micListener_) android::Microphone::For(*player_).OnSamples.Disconnect(micListener_);
  if (link_) link_->Close();
}

// Returning true means only that the link has begun. state_ stays Connecting until Pump handles
// the welcome, and a stop before that still turns it to Failed.
bool MediaRoom::Connect(const std::string& url, const std::string& token, const std::string& room, std::string* error) {
  Disconnect();
  auto fail = [&](const std::string& why) {
    state_ = State::Failed;
    error_ = why;
    if (error) *error = why;
    return false;
  };
  udp::LinkTarget target;
  std::string id;
  if (!ParseAddress(url, target.host, target.port)) return fail("the media-room address is not one this client reads");
  if (!ParseToken(token, id, target.secret, target.key)) return fail("the media-room token is not one this client reads");
  // The server admits the allocation only into the room it was issued for.
  target.allocationId = id + "@" + room;
  link_ = std::make_unique<udp::RelayLink>(std::move(target));
  std::string why;
  if (!link_->Begin(&why)) {
    // Pump takes a non-null link_ as live, so one that did not begin is removed.
    link_.reset();
    return fail(why);
  }
  room_ = room;
  error_.clear();
  state_ = State::Connecting;
  return true;
}

void MediaRoom::Disconnect() {
  UnpublishVideo();
  UnpublishAudio();
  if (link_) {
    link_->Close();
    link_->Flush();
    link_.reset();
  }
  DropAll();
  // A Failed state is kept, so it still agrees with the reason in error_.
  if (state_ == State::Connecting || state_ == State::Connected) state_ = State::Closed;
  room_.clear();
}

void MediaRoom::PublishAudio(const std::string& trackName, int maxBitrate) {
  if (state_ != State::Connected) throw std::runtime_error("not connected to a media room");
  // A non-empty audioTrack_ marks the microphone as published, here and in SendMicrophone.
  if (!audioTrack_.empty()) throw std::runtime_error("a microphone track is already published");
  encoder_ = std::make_unique<voice::VoiceEncoder>(std::clamp(maxBitrate, 6000, 64000));
  audioTrack_ = trackName;
  muted_ = false;
  micBuffer_.clear();
  auto& mic = android::Microphone::For(*player_);
  // The listener only gathers samples; encoding waits for SendMicrophone, which Pump calls.
  micListener_ = mic.OnSamples.Connect([this](const std::vector<float>& samples) {
    micBuffer_.insert(micBuffer_.end(), samples.begin(), samples.end());
    // With 24000 samples held and 480 arriving, the oldest 480 are erased, so a stalled Pump loses
    // old sound instead of building up delay.
    if (micBuffer_.size() > kMostBufferedMic)
      micBuffer_.erase(micBuffer_.begin(), micBuffer_.begin() + static_cast<std::ptrdiff_t>(micBuffer_.size() - kMostBufferedMic));
  });
}

void MediaRoom::UnpublishAudio() {
  if (micListener_) android::Microphone::For(*player_).OnSamples.Disconnect(micListener_);
  // Zero stands for no listener, so a second call skips the disconnect. audioSequence_ is not
  // reset, so a later track continues the numbering.
  micListener_ = 0;
  audioTrack_.clear();
  micBuffer_.clear();
  encoder_.reset();
}

void MediaRoom::SetAudioMuted(bool muted) {
  if (audioTrack_.empty()) throw std::runtime_error("no microphone track");
  muted_ = muted;
}

void MediaRoom::PublishVideo(const std::string& trackName, Grab grab, double maxFramesPerSecond, int quality) {
  if (state_ != State::Connected) throw std::runtime_error("not connected to a media room");
  if (!videoTrack_.empty()) throw std::runtime_error("a video track is already published");
  if (!grab) throw std::runtime_error("no picture to publish");
  videoTrack_ = trackName;
  grab_ = std::move(grab);
  // The interval lies between 0.05 s, for 20 stills a second, and 5 s, for 0.2.
  videoInterval_ = 1.0 / std::clamp(maxFramesPerSecond, 0.2, 20.0);
  quality_ = std::clamp(quality, 1, 100);
  // Lets the next Pump grab without waiting out an earlier track's interval.
  nextStill_ = 0;
}

void MediaRoom::UnpublishVideo() {
  videoTrack_.clear();
  // An encode may still be running. Clearing this keeps its picture from going out even if a track
  // of the same name is published before it ends.
  stillTrack_.clear();
  grab_ = nullptr;
}

// The message is kind, name length, name, four-byte little-endian sequence, then data, which
// Handle reads back in that order. A three-letter name with 100 bytes of data makes 2 + 3 + 4 +
// 100 = 109.
void MediaRoom::Send(TrackKind kind, const std::string& track, std::uint32_t sequence, const std::uint8_t* data,
                     std::size_t size, bool reliable) {
  udp::Bytes payload;
  // The length must fit in one byte, so a longer name is cut at 255.
  const std::size_t nameLength = std::min<std::size_t>(track.size(), 255);
  payload.reserve(2 + nameLength + 4 + size);
  payload.push_back(static_cast<std::uint8_t>(kind));
  payload.push_back(static_cast<std::uint8_t>(nameLength));
  payload.insert(payload.end(), track.begin(), track.begin() + static_cast<std::ptrdiff_t>(nameLength));
  udp::AppendLE(payload, sequence);
  payload.insert(payload.end(), data, data + size);
  link_->Send(udp::kEveryone, payload, reliable);
}

void MediaRoom::AddHeard(udp::PeerNumber id, const std::string& identity) {
  Heard& h = heard_[id];
  h.identity = identity;
  h.decoder = std::make_unique<voice::VoiceDecoder>();
  // Shared by two sides: PlayDue writes decoded samples into it and the audio source plays them.
  h.stream = std::make_shared<AudioStream>(voice::kSampleRate);
  AudioSource* source = PlayStream(*player_, "Media room voice " + identity, h.stream);
  source->spatialBlend = 0.0f;  // room voice is heard everywhere
  // Kept so that DropHeard and DropAll can destroy the object; it belongs to the player, so
  // erasing the map entry is not enough.
  h.playback = Ref<GameObject>(&source->gameObject());
}

void MediaRoom::DropHeard(udp::PeerNumber id) {
  auto it = heard_.find(id);
  if (it == heard_.end()) return;
  if (it->second.playback) Object::Destroy(it->second.playback.get());
  heard_.erase(it);
}

void MediaRoom::DropAll() {
  for (auto& [id, h] : heard_)
    if (h.playback) Object::Destroy(h.playback.get());
  heard_.clear();
  playout_.Restart();
}

void MediaRoom::Handle(udp::LinkEvent& e) {
  using K = udp::LinkEvent::Kind;
  switch (e.kind) {
    case K::Welcome:
      // Peers already in the room come with the welcome; later ones come as PeerJoined.
      for (const auto& p : e.peers) AddHeard(p.id, p.label);
      state_ = State::Connected;
      playout_.Restart();
      break;
    case K::PeerJoined: AddHeard(e.id, e.label); break;
    case K::PeerLeft: DropHeard(e.id); break;
    case K::Data: {
      auto it = heard_.find(e.id);
      if (it == heard_.end() || e.data.size() < 2 + 4) return;
      if (e.data[0] != static_cast<std::uint8_t>(TrackKind::Audio)) return;  // stills are for the monitor
      // The name length comes from the sender, so the size is tested again once it is known. For a
      // three-letter name the sequence fills bytes 5 to 8 and the voice packet starts at 9.
      std::size_t at = 2 + static_cast<std::size_t>(e.data[1]);
      if (e.data.size() < at + 4) return;
      auto sequence = udp::LoadLE<std::uint32_t>(e.data.data() + at);
      // Packets are stored still encoded; PlayDue takes them out at playback pace.
      it->second.jitter.Push(sequence, std::vector<std::uint8_t>(e.data.begin() + static_cast<std::ptrdiff_t>(at + 4), e.data.end()));
      break;
    }
    case K::Stopped: {
      // Read before the state changes: a stop before the welcome counts as Failed, one after it as
      // Closed. link_ stays in place, since Pump is still going through its events.
      bool wasConnected = state_ == State::Connected;
      DropAll();
      UnpublishAudio();
      UnpublishVideo();
      state_ = wasConnected ? State::Closed : State::Failed;
      error_ = e.text.empty() ? "the media room closed" : e.text;
      break;
    }
    case K::OwnerChanged:
    case K::Notice: break;
  }
}

void MediaRoom::Pump() {
  if (!link_) return;
  // On a simulated clock frames outrun the wire: the admission is waited for a little each frame.
  const bool settle = player_->clock().simulated() && state_ == State::Connecting;
  for (auto& e : link_->Poll(settle ? 20 : 0)) {
    Handle(e);
    if (!link_) return;
  }
  if (link_->stopped()) {
    link_.reset();
    // A Stopped event has already set the state by now, so this covers a link that stopped without
    // one.
    if (state_ == State::Connecting || state_ == State::Connected) {
      state_ = State::Failed;
      if (error_.empty()) error_ = "the media room link stopped";
    }
    return;
  }
  if (state_ != State::Connected) return;
  double now = player_->realtimeSinceStartup();
  SendMicrophone();
  SendStill(now);
  PlayDue(now);
  link_->Flush();
}

void MediaRoom::SendMicrophone() {
  if (audioTrack_.empty() || !encoder_) return;
  std::size_t used = 0;
  // Only whole frames are encoded and the rest waits for the next Pump. If a frame were 960
  // samples, 2000 buffered would give two frames and leave 80.
  while (micBuffer_.size() - used >= static_cast<std::size_t>(voice::kFrameSamples)) {
    const float* frame = micBuffer_.data() + used;
    // Counted before the mute test, so muted sound is thrown away instead of going out on
    // unmuting.
    used += voice::kFrameSamples;
    if (muted_) continue;  // a muted track stays published and sends nothing
    auto packet = encoder_->Encode(frame);
    // An empty packet uses no sequence number, so it leaves no gap in the numbering.
    if (packet.empty()) continue;
    Send(TrackKind::Audio, audioTrack_, audioSequence_++, packet.data(), packet.size(), false);
    ++audioSent_;
  }
  // Erased once after the loop, because frame points into the buffer while it runs.
  micBuffer_.erase(micBuffer_.begin(), micBuffer_.begin() + static_cast<std::ptrdiff_t>(used));
}

void MediaRoom::SendStill(double now) {
  // The still of an earlier frame goes first, so they go out in the order grabbed. A simulated
  // clock waits for it here, a frame after its grab: what is sent, and when, does not hang on the
  // machine's speed, and the encode still runs beside the rest of that frame.
  SendEncoded(player_->clock().simulated() ? stillEncoder_.Settle(player_->settleBoundSeconds()) : stillEncoder_.Take());
  if (videoTrack_.empty() || !grab_ || now < nextStill_) return;
  // Set before the busy and grab tests, so a dropped or refused still also waits a full interval.
  // Counting from now means missed stills are not made up.
  nextStill_ = now + videoInterval_;
  if (stillEncoder_.busy()) {  // a slow encode: this still is dropped, none waits behind it
    ++stillsDropped_;
    return;
  }
  Texture2D picture(2, 2);
  if (!grab_(picture)) return;
  // Records the track this picture belongs to, for SendEncoded to compare when the encode is done.
  stillTrack_ = videoTrack_;
  stillEncoder_.Start(std::move(picture), ImageEncoder::Format::JPG, quality_);
}

void MediaRoom::SendEncoded(std::optional<std::string> jpeg) {
  // A still of a track unpublished meanwhile is not sent.
  if (!jpeg || jpeg->empty() || videoTrack_.empty() || videoTrack_ != stillTrack_) return;
  // Sent reliably, unlike voice, since the next still may be seconds away.
  Send(TrackKind::Video, videoTrack_, videoSequence_++, reinterpret_cast<const std::uint8_t*>(jpeg->data()), jpeg->size(),
       true);
  ++stillsSent_;
}

void MediaRoom::PlayDue(double now) {
  // Each pass gives every peer one frame, so the voices advance together even when a slow Pump
  // leaves several due.
  for (std::uint64_t n = playout_.Due(now); n > 0; --n)
    for (auto& [id, h] : heard_) {
      const std::vector<float> out = voice::PlayNext(h.jitter, *h.decoder, h.frames);
      h.stream->Write(out.data(), out.size());
    }
}

// A peer matches if its identity is equal or continues with a hyphen: ann takes in ann-2 but not
// anna. Matches are added together, and none gives 0.
std::uint64_t MediaRoom::FramesHeardFrom(const std::string& identity) const {
  std::uint64_t n = 0;
  for (const auto& [id, h] : heard_)
    if (h.identity == identity || h.identity.rfind(identity + "-", 0) == 0) n += h.frames;
  return n;
}

// Lists the peers in heard_, so it is empty until the welcome is handled and again after DropAll.
std::vector<std::string> MediaRoom::Participants() const {
  std::vector<std::string> out;
  for (const auto& [id, h] : heard_) out.push_back(h.identity);
  return out;
}

}  // namespace engine::mediaroom
