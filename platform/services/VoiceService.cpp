#include "platform/services/VoiceService.h"

#include <algorithm>
#include <stdexcept>

#include "platform/core/Component.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/services/Deliver.h"
#include "platform/services/Permissions.h"
#include "platform/services/RemoteVoice.h"
#include "platform/services/SessionService.h"

namespace engine::services {

namespace {
struct ServiceSlot {
  std::shared_ptr<VoiceService> service;
};
struct ClientSlot {
  VoiceClient client;
};

// Moves the network voice on once per frame.
class VoicePump final : public Component {
 protected:
  void Update() override { VoiceClient::For(player()).Pump(); }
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

std::vector<std::string> VoiceService::Members(const std::string& channel) const {
  std::vector<std::string> out;
  auto it = channels_.find(channel);
  if (it != channels_.end())
    for (auto* c : it->second) out.push_back(c->displayName_);
  return out;
}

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
  std::erase(it->second, &client);
  for (auto* m : it->second) m->Removed(channel, client.displayName_);
  client.Removed(channel, client.displayName_);
  for (auto* m : it->second) client.Removed(channel, m->displayName_);
  if (it->second.empty()) channels_.erase(it);
}

void VoiceService::Energy(VoiceClient& speaker, float energy) {
  for (auto& [name, members] : channels_)
    if (std::find(members.begin(), members.end(), &speaker) != members.end())
      for (auto* m : members) m->EnergyOf(speaker.displayName_, energy);
}

// --- client

VoiceClient::VoiceClient() = default;
VoiceClient::~VoiceClient() {
  if (auto service = joinedService_.lock()) service->Drop(*this);
}

void VoiceClient::Pump() {
  if (remote_) remote_->Pump();
}

VoiceClient& VoiceClient::For(Player& player) {
  auto& c = player.Statics<ClientSlot>().client;
  c.player_ = &player;
  return c;
}
VoiceClient& VoiceClient::Current() { return For(Player::Current()); }

Task<void> VoiceClient::Wait(VoiceOp op) {
  co_await NextFrameAsync{};
  VoiceService::For(*player_)->Enter(op);
}

Task<void> VoiceClient::InitializeAsync() {
  if (SessionClient::For(*player_).remote() && !remote_) {
    // The voice service is where the session service is.
    co_await NextFrameAsync{};
    remote_ = std::make_unique<RemoteVoice>(*player_, *this);
    PlayerScope scope(*player_);
    GameObject* go = player_->CreateGameObject("VoiceChat");
    go->AddComponent<VoicePump>();
    player_->DontDestroyOnLoad(go);
    initialized_ = true;
    co_return;
  }
  co_await Wait(VoiceOp::Initialize);
  initialized_ = true;
}

Task<void> VoiceClient::LoginAsync(std::string displayName, int /*participantUpdatesPerSecond*/) {
  if (!initialized_) throw std::logic_error("Voice service is not initialized");
  if (remote_) co_await NextFrameAsync{};
  else co_await Wait(VoiceOp::SignIn);
  displayName_ = displayName;
  loggedIn_ = true;
  auto& mic = android::Microphone::For(*player_);
  micListener_ = mic.OnLevel.ConnectScoped([this](float level) { SetSpeechEnergy(level); });
  DeliverNextFrame(*player_, [this] {
    if (loggedIn_) LoggedIn.Invoke();
  });
}

Task<void> VoiceClient::LogoutAsync() {
  if (remote_) {
    co_await NextFrameAsync{};
    remote_->LeaveAll();
  } else {
    co_await Wait(VoiceOp::SignOut);
    auto service = VoiceService::For(*player_);
    for (auto& ch : std::vector<VoiceChannel>(channels_)) service->Leave(*this, ch.name);
  }
  loggedIn_ = false;
  micListener_.Reset();
}

Task<void> VoiceClient::JoinPositionalChannelAsync(std::string channel, ChatCapability, Channel3DProperties properties) {
  if (!loggedIn_) throw std::logic_error("Not signed in to the voice service");
  if (remote_) {
    joinProperties_ = properties;
    if (!this->channel(channel)) channels_.push_back({channel, {}});
    std::exception_ptr failure;
    try {
      co_await remote_->Join(channel, properties);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      std::erase_if(channels_, [&](const VoiceChannel& c) { return c.name == channel && c.participants.empty(); });
      std::rethrow_exception(failure);
    }
    co_return;
  }
  co_await Wait(VoiceOp::Join);
  joinProperties_ = properties;
  if (!this->channel(channel)) channels_.push_back({channel, {}});
  VoiceService::For(*player_)->Join(*this, channel);
}

Task<void> VoiceClient::LeaveAllChannelsAsync() {
  if (remote_) {
    co_await NextFrameAsync{};
    remote_->LeaveAll();
    co_return;
  }
  co_await Wait(VoiceOp::Leave);
  auto service = VoiceService::For(*player_);
  for (auto& ch : std::vector<VoiceChannel>(channels_)) service->Leave(*this, ch.name);
}

std::vector<std::string> VoiceClient::transmittingChannels() const {
  std::vector<std::string> out;
  for (auto& c : channels_) out.push_back(c.name);
  return out;
}

const VoiceChannel* VoiceClient::channel(const std::string& name) const {
  for (auto& c : channels_)
    if (c.name == name) return &c;
  return nullptr;
}

void VoiceClient::SetSpeechEnergy(float energy) {
  if (!loggedIn_ || remote_) return;  // over the network the voice link reports it
  VoiceService::For(*player_)->Energy(*this, std::clamp(energy, 0.0f, 1.0f));
}

// Notices: the participant lists change at once, the notice runs in the next frame.
void VoiceClient::Added(const std::string& channelName, const std::string& playerId) {
  auto it = std::find_if(channels_.begin(), channels_.end(), [&](auto& c) { return c.name == channelName; });
  if (it == channels_.end()) return;
  auto p = std::make_shared<VoiceParticipant>();
  p->playerId_ = playerId;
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
