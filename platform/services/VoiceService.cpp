/*
 * Provides in-process voice channels for the players attached to one service. The service keeps
 * the clients of each channel, and each client keeps its own list of channels and participants;
 * joins, leaves and speech levels go through the service, which calls Added, Removed or EnergyOf
 * on the clients concerned. Those lists change at once, while the signals run in the next frame. A
 * client must initialise, then log in, then join, and its microphone level feeds the speech energy
 * from login to logout.
 */
#include "platform/services/VoiceService.h"

#include <algorithm>
#include <stdexcept>

#include "platform/core/Player.h"
#include "platform/services/Deliver.h"
#include "platform/services/Permissions.h"

namespace engine::services {

namespace {
// The anonymous namespace makes this a different type from the session service's slot of the same
// name.
struct ServiceSlot {
  std::shared_ptr<VoiceService> service;
};
struct ClientSlot {
  VoiceClient client;
};
}  // namespace

std::shared_ptr<VoiceService> VoiceService::Create() { return std::make_shared<VoiceService>(); }

std::shared_ptr<VoiceService> VoiceService::For(Player& player) {
  auto& slot = player.Statics<ServiceSlot>();
  if (!slot.service) slot.service = Create();  // nothing process-wide: a player meets only whom it is attached with
  return slot.service;
}

void VoiceService::Attach(Player& player, std::shared_ptr<VoiceService> service) {
  player.Statics<ServiceSlot>().service = std::move(service);
}

// Queues the message count times for the operation; Enter uses them up one per call, oldest first.
void VoiceService::FailNext(VoiceOp op, const std::string& message, int count) {
  for (int i = 0; i < count; ++i) failures_[op].push_back(message);
}

void VoiceService::Enter(VoiceOp op) {
  auto& q = failures_[op];
  if (q.empty()) return;
  std::string message = q.front();
  q.erase(q.begin());
  throw std::runtime_error(message);
}

// Display names in join order; an unknown channel gives an empty list.
std::vector<std::string> VoiceService::Members(const std::string& channel) const {
  std::vector<std::string> out;
  auto it = channels_.find(channel);
  if (it != channels_.end())
    for (auto* c : it->second) out.push_back(c->displayName_);
  return out;
}

// Takes a client that is being destroyed out of its channels. Only the remaining members are told,
// not the client itself, and a channel left empty is erased, with the iterator taken from the
// erase so the walk can go on.
void VoiceService::Drop(VoiceClient& client) {
  for (auto it = channels_.begin(); it != channels_.end();) {
    auto& members = it->second;
    if (std::find(members.begin(), members.end(), &client) != members.end()) {
      std::erase(members, &client);
      for (auto* m : members) m->Removed(it->first, client.displayName_);
    }
    it = members.empty() ? channels_.erase(it) : std::next(it);
  }
}

// The client must already list the channel, as Added ignores channels it does not know. A repeated
// join changes nothing. When C joins A and B, C learns of A and A of C, then C of B and B of C,
// and last C of itself.
void VoiceService::Join(VoiceClient& client, const std::string& channel) {
  client.joinedService_ = weak_from_this();
  auto& members = channels_[channel];
  if (std::find(members.begin(), members.end(), &client) != members.end()) return;
  members.push_back(&client);
  for (auto* m : members) {
    if (m == &client) continue;
    client.Added(channel, m->displayName_);
    m->Added(channel, client.displayName_);
  }
  client.Added(channel, client.displayName_);
}

void VoiceService::Leave(VoiceClient& client, const std::string& channel) {
  auto it = channels_.find(channel);
  if (it == channels_.end()) return;
  // The client goes first, so the loops below reach only the members who stay.
  std::erase(it->second, &client);
  for (auto* m : it->second) m->Removed(channel, client.displayName_);
  client.Removed(channel, client.displayName_);
  for (auto* m : it->second) client.Removed(channel, m->displayName_);
  if (it->second.empty()) channels_.erase(it);
}

// Goes to every member of each channel the speaker is in, the speaker included.
void VoiceService::Energy(VoiceClient& speaker, float energy) {
  for (auto& [name, members] : channels_)
    if (std::find(members.begin(), members.end(), &speaker) != members.end())
      for (auto* m : members) m->EnergyOf(speaker.displayName_, energy);
}

// --- client

VoiceClient::~VoiceClient() {
  // The service holds plain pointers to its clients, so this one must be taken out before it dies.
  // If the service has gone already, there is nothing to undo.
  if (auto service = joinedService_.lock()) service->Drop(*this);
}

VoiceClient& VoiceClient::For(Player& player) {
  auto& c = player.Statics<ClientSlot>().client;
  c.player_ = &player;
  return c;
}
VoiceClient& VoiceClient::Current() { return For(Player::Current()); }

// Takes one frame, then throws a queued failure if there is one. Callers change their state after
// it, so a failed operation leaves them as they were.
Task<void> VoiceClient::Wait(VoiceOp op) {
  co_await NextFrameAsync{};
  VoiceService::For(*player_)->Enter(op);
}

Task<void> VoiceClient::InitializeAsync() {
  co_await Wait(VoiceOp::Initialize);
  initialized_ = true;
}

Task<void> VoiceClient::LoginAsync(std::string displayName, int /*participantUpdatesPerSecond*/) {
  if (!initialized_) throw std::logic_error("Voice service is not initialized");
  co_await Wait(VoiceOp::SignIn);
  // Other members know this client by its display name, which serves as the participant id in the
  // channels.
  displayName_ = displayName;
  loggedIn_ = true;
  auto& mic = android::Microphone::For(*player_);
  micListener_ = mic.OnLevel.ConnectScoped([this](float level) { SetSpeechEnergy(level); });
  // Checked again on arrival, since a logout can come before the next frame.
  DeliverNextFrame(*player_, [this] {
    if (loggedIn_) LoggedIn.Invoke();
  });
}

Task<void> VoiceClient::LogoutAsync() {
  co_await Wait(VoiceOp::SignOut);
  auto service = VoiceService::For(*player_);
  // Loops over a copy, because Leave calls back into Removed, which erases the channel from
  // channels_ during the loop.
  for (auto& ch : std::vector<VoiceChannel>(channels_)) service->Leave(*this, ch.name);
  loggedIn_ = false;
  micListener_.Reset();
}

Task<void> VoiceClient::JoinPositionalChannelAsync(std::string channel, ChatCapability, Channel3DProperties properties) {
  if (!loggedIn_) throw std::logic_error("Not signed in to the voice service");
  co_await Wait(VoiceOp::Join);
  joinProperties_ = properties;
  // Listed before the service's Join, whose Added calls look the channel up here. A channel
  // already listed is not added twice.
  if (!this->channel(channel)) channels_.push_back({channel, {}});
  VoiceService::For(*player_)->Join(*this, channel);
}

// Leaves the channels but stays logged in, with the microphone still connected, so another join
// needs no new login.
Task<void> VoiceClient::LeaveAllChannelsAsync() {
  co_await Wait(VoiceOp::Leave);
  auto service = VoiceService::For(*player_);
  for (auto& ch : std::vector<VoiceChannel>(channels_)) service->Leave(*this, ch.name);
}

std::vector<std::string> VoiceClient::transmittingChannels() const {
  std::vector<std::string> out;
  for (auto& c : channels_) out.push_back(c.name);
  return out;
}

// The pointer leads into channels_ and holds only until a channel is added or removed.
const VoiceChannel* VoiceClient::channel(const std::string& name) const {
  for (auto& c : channels_)
    if (c.name == name) return &c;
  return nullptr;
}

// Ignored while logged out. Levels are limited to 0 to 1, so 1.4 is passed on as 1.
void VoiceClient::SetSpeechEnergy(float energy) {
  if (!loggedIn_) return;
  VoiceService::For(*player_)->Energy(*this, std::clamp(energy, 0.0f, 1.0f));
}

// Notices: the participant lists change at once, the notice runs in the next frame.
void VoiceClient::Added(const std::string& channelName, const std::string& playerId) {
  auto it = std::find_if(channels_.begin(), channels_.end(), [&](auto& c) { return c.name == channelName; });
  if (it == channels_.end()) return;
  auto p = std::make_shared<VoiceParticipant>();
  p->playerId_ = playerId;
  // Marks the client's own entry, whose removal later closes the channel.
  p->isSelf_ = playerId == displayName_;
  it->participants.push_back(p);
  DeliverNextFrame(*player_, [this, channelName, p] { ParticipantAdded.Invoke(channelName, p); });
}

void VoiceClient::Removed(const std::string& channelName, const std::string& playerId) {
  auto it = std::find_if(channels_.begin(), channels_.end(), [&](auto& c) { return c.name == channelName; });
  if (it == channels_.end()) return;
  std::shared_ptr<VoiceParticipant> gone;
  for (auto& p : it->participants)
    if (p->playerId_ == playerId) gone = p;
  if (!gone) return;
  std::erase(it->participants, gone);
  // Losing its own entry means the client has left, so the channel goes with all participants
  // still in it. The notice holds the participant, which therefore outlives the list.
  if (gone->isSelf_) channels_.erase(it);
  DeliverNextFrame(*player_, [this, channelName, gone] { ParticipantRemoved.Invoke(channelName, gone); });
}

void VoiceClient::EnergyOf(const std::string& playerId, float energy) {
  for (auto& c : channels_)
    for (auto& p : c.participants)
      if (p->playerId_ == playerId && p->energy_ != energy) {
        p->energy_ = energy;
        DeliverNextFrame(*player_, [p] { p->ParticipantPropertyChanged.Invoke(); });
      }
}

}  // namespace engine::services
