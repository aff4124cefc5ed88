/*
 * Keeps a list of name tags paired with their players and moves each tag to its player's head.
 * SetupPlayerNameTag adds an entry, Update places it and passes on the voice level, and
 * RemovePlayerNameTag or a lost connection destroys the tag object and drops the entry. Each entry
 * also caches looked-up pointers and the last placement, so a frame in which nothing moved costs
 * little. The event subscriptions exist between OnEnable and OnDisable, so departures are not
 * acted on while the component is disabled.
 */
#include "app/multiplayer/WorldCanvas.h"

#include "app/multiplayer/PlayerNameTag.h"
#include "app/multiplayer/XRINetworkGameManager.h"
#include "app/multiplayer/XRINetworkPlayer.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/text/Format.h"
#include "platform/ui/Canvas.h"

namespace XRMultiplayer {

WorldCanvas* WorldCanvas::Find() { return engine::FindObjectOfType<WorldCanvas>(); }

engine::Transform& WorldCanvas::TagsParent() {
  return m_PlayerNameTagsParent ? m_PlayerNameTagsParent->transform() : transform();
}

void WorldCanvas::OnEnable() {
  // The callbacks hold a Ref and test it, so one that runs after this object is gone does nothing.
  engine::Ref<WorldCanvas> self(this);
  m_ConnectedSub = XRINetworkGameManager::Connected().SubscribeScoped([self](const bool& c) {
    if (self) self->ConnectedChanged(c);
  });
  // A lost connection takes the same path as a disconnect. If both are reported, the second finds
  // an empty list and changes nothing.
  m_StateSub = XRINetworkGameManager::OnConnectionLost([self] {
    if (self) self->ConnectedChanged(false);
  });
  // Without a game manager no departures are heard, and tags then go when the connection ends or
  // RemovePlayerNameTag is called directly.
  if (auto* gm = XRINetworkGameManager::Instance()) {
    m_Manager = engine::Ref(gm);
    m_PlayerStateSub = gm->OnPlayerStateChanged.ConnectScoped([self](std::uint64_t id, bool joined) {
      if (self && !joined) self->RemovePlayerNameTag(id);  // a joining player hands its tag over itself
    });
  }
}

void WorldCanvas::OnDisable() {
  m_ConnectedSub.Reset();
  m_StateSub.Reset();
  m_PlayerStateSub.Reset();
  m_Manager = nullptr;
}

void WorldCanvas::SetupPlayerNameTag(XRINetworkPlayer* player, PlayerNameTag* nameTag) {
  if (!player || !nameTag) return;
  // The tag is bound to its player before its playerId() is copied into the entry, since that copy
  // is what removal matches later.
  nameTag->SetupNameTag(player);
  nameTag->transform().SetParent(&TagsParent(), true);
  engine::Ref<PlayerNameTag> ref(nameTag);
  // Handing over the same tag twice keeps the first entry, with its player and id. Two different
  // tags for one player are both listed.
  bool known = false;
  for (const auto& e : m_PlayerDictionary) known = known || e.tag == ref;
  if (!known) m_PlayerDictionary.push_back({ref, engine::Ref(player), nameTag->playerId(), {}});
  // The local user never sees its own tag; it stays listed so it is cleaned up alike.
  if (player->IsLocalPlayer()) nameTag->gameObject().SetActive(false);
}

bool WorldCanvas::RemovePlayerNameTag(std::uint64_t playerId) {
  for (auto it = m_PlayerDictionary.begin(); it != m_PlayerDictionary.end(); ++it) {
    if (it->playerId != playerId) continue;
    // The entry goes even when its tag object is already destroyed, and that still counts as
    // success. Erasing invalidates the iterator, so the loop must be left at once.
    if (auto* tag = it->tag.get()) engine::Object::Destroy(&tag->gameObject());
    m_PlayerDictionary.erase(it);
    return true;
  }
  engine::Debug::LogWarning(engine::fmt::Format("Failed to Remove Player with id {0}.", playerId));
  return false;
}

void WorldCanvas::ConnectedChanged(bool connected) {
  if (connected) return;
  for (auto& e : m_PlayerDictionary)
    if (auto* tag = e.tag.get()) engine::Object::Destroy(&tag->gameObject());
  // Cleared after the loop, because the entries are the way to reach the tag objects.
  m_PlayerDictionary.clear();
}

void WorldCanvas::Update() {
  const std::uint64_t tree = player().treeVersion();
  for (auto& e : m_PlayerDictionary) {
    Resolved& r = e.resolved;
    // A new entry starts with the highest possible version, so its first Update resolves it.
    // Resetting the whole struct also clears headKnown, which forces a new head lookup.
    if (r.tree != tree) {
      r = {tree, e.tag.get(), e.player.get(), false, {}, nullptr, nullptr, nullptr};
      if (r.tag) r.at = &r.tag->transform();
    }
    auto* tag = r.tag;
    auto* player = r.player;
    if (!tag || !player) continue;  // keeps its last place until it is removed
    // headKnown tells a head not yet looked up from a player that has none, as headRef is empty in
    // both cases.
    if (!r.headKnown || !(r.headRef == player->head)) {
      r.headKnown = true;
      r.headRef = player->head;
      r.head = player->head.get();
      r.from = r.head ? &r.head->transform() : &player->transform();
    }
    engine::GameObject* headObject = r.head;
    const engine::Transform& from = *r.from;
    engine::Transform& at = *r.at;
    // Placing again a tag whose head and own pose are as the last placing left them changes
    // nothing: the versions are read after the world poses were worked out, so any later move
    // above either one shows in them.
    Placed& last = e.placed;
    // The tag's own version catches a tag moved by other code, and the offset catches a height
    // changed at run time.
    const bool same = last.valid && last.fromHead == (headObject != nullptr) && last.head == r.headRef &&
                      last.fromVersion == from.poseVersion() && last.tagVersion == at.poseVersion() &&
                      last.offset == m_nameTagOffsetHeight;
    if (!same) {
      // With a head at height 1.6 and an offset of 0.3, the tag sits at 1.9, straight up in the
      // world however the head is tilted.
      at.set_position(from.position() + engine::Vector3::up() * m_nameTagOffsetHeight);
      last = {true, headObject != nullptr, r.headRef, from.poseVersion(), at.poseVersion(), m_nameTagOffsetHeight};
    }
    // Kept outside the placement check, because a player who stands still can start speaking.
    tag->UpdateVoice(player->playerVoiceAmp());
  }
}

WorldCanvas* BuildWorldCanvas() {
  auto* go = engine::GameObject::Create("World Canvas");
  go->AddComponent<engine::ui::Canvas>()->renderMode = engine::ui::RenderMode::WorldSpace;
  auto* parent = engine::GameObject::Create("Player Name Tags");
  parent->transform().SetParent(&go->transform(), false);
  auto* canvas = go->AddComponent<WorldCanvas>();
  // Set after the component is added, which is fine because OnEnable does not use the parent;
  // TagsParent reads it at each hand-over.
  canvas->m_PlayerNameTagsParent = engine::Ref(parent);
  return canvas;
}

}  // namespace XRMultiplayer
