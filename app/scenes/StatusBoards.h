#pragma once
// The board that carries the lobby's session status line under the gaze in "XRPlayground",
// following the head's yaw.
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

// "TQ_SessionStatusCanvas" with the one-line text "TQ_SessionStatusLine", which it returns.
engine::ui::Text* BuildSessionStatusLine();

}  // namespace Tarvel::Scenes
