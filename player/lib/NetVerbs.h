#pragma once
// Script verbs that drive the multiplayer framework of a player, standing in for its menus:
//   net create NAME | net quick-join | net join-code CODE | net join-room-of K | net disconnect
namespace tarvel_player {
void RegisterNetVerbs();
}
