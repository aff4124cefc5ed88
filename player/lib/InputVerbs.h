#pragma once
// Script verbs that look, point, click, type and touch the app as a person at the window
// would: head, look, point, click, trigger, type, key, pause, focus, window-shot.
namespace tarvel_player {

void RegisterInputVerbs();

}  // namespace tarvel_player
