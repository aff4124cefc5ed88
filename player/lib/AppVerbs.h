#pragma once
// Script verbs for what a person does in the app where no control of its own exists yet:
//   session host [SCENARIO_ID [ROOM_CODE]]   host a workplace through the lobby's session bridge
//                                (asking for the workplace code ROOM_CODE)
//   time-scale N                 run scaled game time N times as fast as real time
//   @K launch                    start instance K, held back with --launch-later
namespace tarvel_player {
void RegisterAppVerbs();
}
