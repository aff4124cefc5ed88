#pragma once
// Script verbs that look, point, click, type and touch the app as a person at the window
// would: head, look, point, click, trigger, type, key, pause, focus, window-shot, and on a phone's
// screen touch down|move X Y [FINGER] (or PATH, the centre of a UI object on the screen),
// touch up [FINGER] and tap X Y|PATH.
namespace tarvel_player {

void RegisterInputVerbs();

}  // namespace tarvel_player
