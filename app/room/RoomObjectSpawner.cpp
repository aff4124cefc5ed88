/*
 * Checks on each update, on the session owner, that every named template has a live spawned
 * object, and spawns one from the network manager's prefab table if not.
 */
#include "app/room/RoomObjectSpawner.h"

#include <algorithm>

#include "platform/core/GameObject.h"

namespace XRMultiplayer {

void RoomObjectSpawner::Update() {
  engine::net::NetworkManager* nm = engine::net::NetworkManager::Singleton();
  if (!nm || !nm->IsConnectedClient() || !nm->LocalClientIsSessionOwner()) return;
  const auto spawned = nm->SpawnedObjects();
  for (const std::string& name : m_Templates) {
    const bool present = std::any_of(spawned.begin(), spawned.end(), [&](engine::net::NetworkObject* o) {
      return o && o->gameObject().alive() && o->prefabName == name;
    });
    if (present) continue;
    auto it = nm->config.prefabs.find(name);
    if (it == nm->config.prefabs.end() || !it->second) continue;
    engine::GameObject* go = it->second();
    auto* object = go ? go->GetComponent<engine::net::NetworkObject>() : nullptr;
    if (!object) continue;
    // The presence test above matches on this name; left unset, the next update would spawn
    // another copy.
    object->prefabName = name;
    object->Spawn();
  }
}

}  // namespace XRMultiplayer
