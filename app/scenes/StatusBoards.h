#pragma once
// Boards that carry the scenes' status texts where a person can read them: the sign-in
// status on a world-space board in front of the head in "Login", the session status line
// under the gaze in "XRPlayground". Both follow the head's yaw.
#include "platform/core/Component.h"
#include "platform/core/Object.h"
#include "platform/ui/Text.h"

namespace Tarvel::Scenes {

// Keeps a board in front of the head camera (the main camera), turned to the head's yaw,
// and shows its canvas only while its text has something to say.
class HeadFollowBoard : public engine::Behaviour {
 public:
  engine::Ref<engine::GameObject> board;
  engine::Ref<engine::ui::Text> text;  // the board hides while this is empty
  float distance = 1.55f;
  float heightOffset = -0.05f;
  float followLerp = 4;

 protected:
  void LateUpdate() override;

 private:
  bool placed_ = false;
};

// "TQ_StatusBoard" with "PanelBg" and the text "StatusText", which it returns.
engine::ui::Text* BuildLoginStatusBoard();
// "TQ_SessionStatusCanvas" with the one-line text "TQ_SessionStatusLine", which it returns.
engine::ui::Text* BuildSessionStatusLine();

}  // namespace Tarvel::Scenes
