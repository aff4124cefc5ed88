#pragma once
// The scene's holder of every player's name tag: keeps them under one parent, places
// each above its player's head every frame, feeds its speech level, and removes tags
// of players that left or of a connection that ended.
#include <cstdint>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Event.h"

namespace XRMultiplayer {

class PlayerNameTag;
class XRINetworkGameManager;
class XRINetworkPlayer;

class WorldCanvas : public engine::Behaviour {
 public:
  static WorldCanvas* Find();

  engine::Ref<engine::GameObject> m_PlayerNameTagsParent;  // this object when unset
  float m_nameTagOffsetHeight = 0.3f;

  // Where a tag was last placed from: the head (or the player, without one) and both pose versions.
  struct Placed {
    bool valid = false;
    bool fromHead = false;
    engine::Ref<engine::GameObject> head;
    std::uint64_t fromVersion = 0, tagVersion = 0;
    float offset = 0;
  };
  // The tag, the player and its head object as of one version of the object tree: every frame
  // asks for them, and only a change of the tree (or of the player's head handle) can change them.
  struct Resolved {
    std::uint64_t tree = ~std::uint64_t{0};
    PlayerNameTag* tag = nullptr;
    XRINetworkPlayer* player = nullptr;
    bool headKnown = false;
    engine::Ref<engine::GameObject> headRef;
    engine::GameObject* head = nullptr;
    // Where the tag is placed from (the head's transform, or the player's) and the tag's own.
    const engine::Transform* from = nullptr;
    engine::Transform* at = nullptr;
  };
  struct Entry {
    engine::Ref<PlayerNameTag> tag;
    engine::Ref<XRINetworkPlayer> player;
    std::uint64_t playerId = 0;  // kept so a tag destroyed from outside still matches
    Placed placed;
    Resolved resolved;
  };
  // In order of hand-over: removal takes the first tag of a player.
  const std::vector<Entry>& playerDictionary() const { return m_PlayerDictionary; }

  void SetupPlayerNameTag(XRINetworkPlayer* player, PlayerNameTag* nameTag);
  bool RemovePlayerNameTag(std::uint64_t playerId);

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  void ConnectedChanged(bool connected);
  engine::Transform& TagsParent();

  std::vector<Entry> m_PlayerDictionary;
  engine::ScopedConnection m_ConnectedSub, m_StateSub, m_PlayerStateSub;
  engine::Ref<XRINetworkGameManager> m_Manager;  // the game manager listened to
};

// Builds the scene's world canvas object with its tag parent.
WorldCanvas* BuildWorldCanvas();

}  // namespace XRMultiplayer
