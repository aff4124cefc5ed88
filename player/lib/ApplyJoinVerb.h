#pragma once
// The script verb `apply-join FILE`: hands a join payload (JSON, as the back end sends it) to the
// scene-mode controller's ApplyAsync, as the lobby board does for a solo scenario. "{media}" in the
// file stands for the back end's media prefix (the back-end host + "/media").
namespace tarvel_player {
void RegisterApplyJoinVerb();
}
