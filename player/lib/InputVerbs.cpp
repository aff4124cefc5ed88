/*
 * Turns script lines into input for one player: head and pointer aim go to that player's
 * RigControl, menu presses to the XR input, and text, keys and touches to queues in its
 * InputState. Most verbs finish in one call. Click and tap span several frames, so they are
 * stepped, returning Again until they finish or fail. The touch verbs and tap share one record of
 * fingers per player, which keeps downs, moves and ups in a valid order.
 */
#include "player/lib/InputVerbs.h"

#include <map>
#include <sstream>
#include <vector>

#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Graphics.h"
#include "platform/input/Input.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Selectable.h"
#include "platform/xr/Interactors.h"
#include "platform/xr/XRInput.h"
#include "player/lib/RigControl.h"
#include "player/lib/Script.h"
#include "player/lib/Window.h"

namespace tarvel_player {

namespace {

using Players = std::vector<engine::Player*>;

bool Numbers(const std::string& arg, std::vector<float>& out) {
  std::istringstream in(arg);
  std::string word;
  while (in >> word) {
    try {
      std::size_t used = 0;
      float v = std::stof(word, &used);
      if (used != word.size()) return false;
      out.push_back(v);
    } catch (...) {
      return false;
    }
  }
  return true;
}

// Returns false so that a check can set the message and leave in one statement; a null error is
// allowed.
bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// Leaves value untouched when the word is neither on nor off.
bool OnOff(const std::string& arg, bool& value) {
  if (arg == "on") value = true;
  else if (arg == "off") value = false;
  else return false;
  return true;
}

bool Head(const Players&, engine::Player& p, const std::string& arg, std::string* error) {
  std::vector<float> n;
  // Four numbers are refused, since a yaw has to come with its pitch.
  if (!Numbers(arg, n) || (n.size() != 3 && n.size() != 5)) return Fail(error, "head needs X Y Z [YAW PITCH]");
  RigControl& rig = RigControl::Of(p);
  rig.SetHead({n[0], n[1], n[2]});
  if (n.size() == 5) rig.SetLook(n[3], n[4]);
  return true;
}

bool Look(const Players&, engine::Player& p, const std::string& arg, std::string* error) {
  std::vector<float> n;
  if (!Numbers(arg, n) || n.size() != 2) return Fail(error, "look needs YAW PITCH");
  RigControl::Of(p).SetLook(n[0], n[1]);
  return true;
}

// Resolves the path to a point in the scene, then aims the rig at it. An unknown target fails
// before the rig is touched. mouseAims stays off afterwards, and click has the same effect because
// its first step runs this function.
bool Point(const Players&, engine::Player& p, const std::string& arg, std::string* error) {
  if (arg.empty()) return Fail(error, "point needs PATH");
  engine::Vector3 target;
  if (!PointTarget(p, arg, target, error)) return false;
  RigControl& rig = RigControl::Of(p);
  rig.mouseAims = false;
  return rig.AimAt(target, error);
}

// Point (a frame for the ray to arrive), press (a frame), release (the click's frame).
VerbState Click(const Players& players, engine::Player& p, const std::string& arg, int step, std::string* error) {
  RigControl& rig = RigControl::Of(p);
  switch (step) {
    case 0: return Point(players, p, arg, error) ? VerbState::Again : VerbState::Failed;
    case 1: {
      engine::xr::RayPointer* pointer = RigControl::RightPointer(p);
      engine::ui::RaycastResult hit;
      // Checked before the trigger goes down, so a failure here leaves nothing pressed and names
      // what the ray met instead.
      if (!pointer || !pointer->TryGetCurrentRaycast(hit) || !engine::ui::IsClickable(hit.gameObject.get())) {
        *error = "nothing clickable hit: " + DescribeHit(p, pointer);
        return VerbState::Failed;
      }
      rig.SetTrigger(true);
      return VerbState::Again;
    }
    case 2: rig.SetTrigger(false); return VerbState::Again;
    default: {
      auto* es = engine::ui::EventSystem::current();
      // Comparing with the current frame count proves that this release made the click; one left
      // over from an earlier frame does not pass.
      if (!es || es->lastClickFrame != p.frameTime().frameCount) {
        *error = "the press did not click: " + DescribeHit(p, RigControl::RightPointer(p));
        return VerbState::Failed;
      }
      return VerbState::Done;
    }
  }
}

// The trigger keeps the state given here until another verb changes it, so a script can aim
// elsewhere between down and up. A click also ends with it released.
bool Trigger(const Players&, engine::Player& p, const std::string& arg, std::string* error) {
  bool down = false;
  if (arg == "down") down = true;
  else if (arg != "up") return Fail(error, "trigger needs down or up");
  RigControl::Of(p).SetTrigger(down);
  return true;
}

// Presses and releases the left controller's menu button (the release lands a frame later).
bool Menu(const Players&, engine::Player& p, const std::string&, std::string*) {
  auto& xr = engine::xr::XRInputSubsystem::Of(p);
  xr.SetControl(engine::xr::XRNode::LeftHand, engine::xr::XRControl::MenuButton, 1);
  xr.SetControl(engine::xr::XRNode::LeftHand, engine::xr::XRControl::MenuButton, 0);
  return true;
}

bool Type(const Players&, engine::Player& p, const std::string& arg, std::string* error) {
  if (arg.empty()) return Fail(error, "type needs TEXT");
  engine::InputState::Of(p).QueueText(arg);
  return true;
}

bool Key(const Players&, engine::Player& p, const std::string& arg, std::string* error) {
  engine::KeyCode k = engine::KeyCodeFromName(arg);
  // An unknown name comes back as None and is refused before anything is queued.
  if (k == engine::KeyCode::None) return Fail(error, "unknown key '" + arg + "'");
  engine::InputState& input = engine::InputState::Of(p);
  input.QueueKey(k, true);  // down this frame, up the next
  input.QueueKey(k, false);
  return true;
}

bool Pause(const Players&, engine::Player& p, const std::string& arg, std::string* error) {
  bool on = false;
  if (!OnOff(arg, on)) return Fail(error, "pause needs on or off");
  p.SetApplicationPaused(on);
  return true;
}

bool Focus(const Players&, engine::Player& p, const std::string& arg, std::string* error) {
  bool on = false;
  if (!OnOff(arg, on)) return Fail(error, "focus needs on or off");
  p.SetApplicationFocused(on);
  return true;
}

// Where the script's fingers are on each player's screen (put down and not yet lifted).
struct ScriptFingers {
  // Finger number to its latest point. "touch up" names no point, so the lift is sent from here.
  std::map<int, engine::Vector2> down;
};

// "X Y [FINGER]", or a path whose rectangle's centre on the screen is the point (finger 0).
bool ScreenPoint(engine::Player& p, const std::string& arg, bool fingerAllowed, engine::Vector2& point, int& finger,
                 std::string* error) {
  std::vector<float> n;
  finger = 0;
  // Numbers are tried before a path. Text with a word that is no number falls through to the
  // object lookup, and so does "1 2 3" where no finger is allowed.
  if (Numbers(arg, n) && (n.size() == 2 || (fingerAllowed && n.size() == 3))) {
    point = {n[0], n[1]};
    if (n.size() == 3) {
      // The round trip through int refuses fractions: 2.5 becomes 2, which differs from 2.5. The
      // range is tested ahead of that.
      if (n[2] < 0 || n[2] > 9 || n[2] != static_cast<float>(static_cast<int>(n[2])))
        return Fail(error, "a finger is a number from 0 to 9");
      finger = static_cast<int>(n[2]);
    }
    return true;
  }
  if (arg.empty()) return Fail(error, "needs X Y or PATH");
  // Find takes no player, so the scope makes p the current one for the lookup and the calls after
  // it.
  engine::PlayerScope scope(p);
  engine::GameObject* go = engine::GameObject::Find(arg);
  if (!go) return Fail(error, "no active object '" + arg + "'");
  auto* rect = go->GetComponent<engine::ui::RectTransform>();
  if (!rect) return Fail(error, "'" + arg + "' is not UI");
  // Brings pending layout up to date first; otherwise the rectangle could still be that of an
  // earlier layout.
  engine::ui::Canvas::ForceUpdateCanvases();
  const engine::Graphics& g = engine::Graphics::Of(p);
  auto onScreen = engine::ui::ScreenRect(*rect, engine::Camera::main(), g.screenWidth, g.screenHeight);
  if (!onScreen) return Fail(error, "'" + arg + "' is not on the screen");
  // The middle of the rectangle: x 100 with width 40 gives 120.
  point = {onScreen->x + onScreen->width / 2, onScreen->y + onScreen->height / 2};
  return true;
}

// touch down X Y [FINGER] | touch down PATH | touch move … | touch up [FINGER]
bool TouchVerb(const Players&, engine::Player& p, const std::string& arg, std::string* error) {
  std::istringstream words(arg);
  std::string action;
  words >> action;
  std::string rest;
  std::getline(words, rest);
  // Drops the spaces after the action but keeps those inside, so an object path may contain
  // blanks.
  if (auto first = rest.find_first_not_of(' '); first != std::string::npos) rest = rest.substr(first);
  else rest.clear();
  ScriptFingers& fingers = p.Statics<ScriptFingers>();
  engine::InputState& input = engine::InputState::Of(p);
  if (action == "up") {
    std::vector<float> n;
    if (!Numbers(rest, n) || n.size() > 1) return Fail(error, "touch up needs [FINGER]");
    const int finger = n.empty() ? 0 : static_cast<int>(n[0]);
    // Lifting a finger that was never put down is refused, so an Ended is not queued without a
    // Began before it.
    auto it = fingers.down.find(finger);
    if (it == fingers.down.end()) return Fail(error, "finger " + std::to_string(finger) + " is not down");
    input.QueueTouch(finger, engine::TouchPhase::Ended, it->second);
    fingers.down.erase(it);
    return true;
  }
  if (action != "down" && action != "move") return Fail(error, "touch needs down, move or up");
  engine::Vector2 point;
  int finger = 0;
  if (!ScreenPoint(p, rest, true, point, finger, error)) return false;
  // A finger goes down once, moves while it is down, then goes up. Both tests below come before
  // the queueing, so a refused verb leaves the input and the record unchanged.
  const bool isDown = fingers.down.count(finger) > 0;
  if (action == "down" && isDown) return Fail(error, "finger " + std::to_string(finger) + " is down already");
  if (action == "move" && !isDown) return Fail(error, "finger " + std::to_string(finger) + " is not down");
  input.QueueTouch(finger, action == "down" ? engine::TouchPhase::Began : engine::TouchPhase::Moved, point);
  // Stored for moves as well as downs: after down at 10 10 and move to 50 10, the lift is sent at
  // 50 10.
  fingers.down[finger] = point;
  return true;
}

// A finger down and up again at one point: a frame down, a frame up.
VerbState Tap(const Players&, engine::Player& p, const std::string& arg, int step, std::string* error) {
  ScriptFingers& fingers = p.Statics<ScriptFingers>();
  switch (step) {
    case 0: {
      engine::Vector2 point;
      int finger = 0;
      if (!ScreenPoint(p, arg, false, point, finger, error)) return VerbState::Failed;
      // Tap uses finger 0 of the same record as touch, so it cannot start while a "touch down"
      // holds that finger.
      if (fingers.down.count(0)) {
        *error = "finger 0 is down already";
        return VerbState::Failed;
      }
      engine::InputState::Of(p).QueueTouch(0, engine::TouchPhase::Began, point);
      // Kept for the next step, which lifts the finger at this point even if the UI object has
      // moved since.
      fingers.down[0] = point;
      return VerbState::Again;
    }
    case 1:
      engine::InputState::Of(p).QueueTouch(0, engine::TouchPhase::Ended, fingers.down[0]);
      fingers.down.erase(0);
      return VerbState::Again;
    // Ends one step after the release was queued, so the next verb does not run in the same step
    // as the release.
    default: return VerbState::Done;
  }
}

bool WindowShot(const Players& players, engine::Player& p, const std::string& arg, std::string* error) {
  if (arg.empty()) return Fail(error, "window-shot needs FILE");
  Window* window = Window::Current();
  if (!window) return Fail(error, "there is no window (headless run)");
  // The window belongs to the first player, so another target is refused rather than given the
  // wrong picture.
  if (&p != players.front()) return Fail(error, "the window shows player 1");
  return window->Shot(arg, error);
}

}  // namespace

// Click and tap take a step number and return a VerbState, so they are registered as frame verbs;
// the others are done in a single call.
void RegisterInputVerbs() {
  AddScriptVerb("head", Head);
  AddScriptVerb("look", Look);
  AddScriptVerb("point", Point);
  AddFrameVerb("click", Click);
  AddScriptVerb("trigger", Trigger);
  AddScriptVerb("menu", Menu);
  AddScriptVerb("type", Type);
  AddScriptVerb("key", Key);
  AddScriptVerb("pause", Pause);
  AddScriptVerb("focus", Focus);
  AddScriptVerb("window-shot", WindowShot);
  AddScriptVerb("touch", TouchVerb);
  AddFrameVerb("tap", Tap);
}

}  // namespace tarvel_player
