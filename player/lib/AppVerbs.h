#pragma once
// Script verbs for what a person does in the app where no control of its own exists yet:
//   session host [SCENARIO_ID]   host a workplace through the lobby's session bridge
//   time-scale N                 run scaled game time N times as fast as real time
namespace tarvel_player {
void RegisterAppVerbs();
}
