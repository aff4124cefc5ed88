#pragma once
// Script verbs of the lobby board:
//   keypad TEXT          types TEXT on the board's open keypad, key by key with the pointer
//   keypad code-of K     types the workplace code that player K's board shows
namespace tarvel_player {
void RegisterLobbyVerbs();
}
