#include "player/lib/InputVerbs.h"

#include <sstream>
#include <vector>

#include "platform/core/Player.h"
#include "platform/input/Input.h"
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

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

bool OnOff(const std::string& arg, bool& value) {
  if (arg == "on") value = true;
  else if (arg == "off") value = false;
  else return false;
  return true;
}

bool Head(const Players&, engine::Player& p, const std::string& arg, std::string* error) {
  std::vector<float> n;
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
      if (!es || es->lastClickFrame != p.frameTime().frameCount) {
        *error = "the press did not click: " + DescribeHit(p, RigControl::RightPointer(p));
        return VerbState::Failed;
      }
      return VerbState::Done;
    }
  }
}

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

bool WindowShot(const Players& players, engine::Player& p, const std::string& arg, std::string* error) {
  if (arg.empty()) return Fail(error, "window-shot needs FILE");
  Window* window = Window::Current();
  if (!window) return Fail(error, "there is no window (headless run)");
  if (&p != players.front()) return Fail(error, "the window shows player 1");
  return window->Shot(arg, error);
}

}  // namespace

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
}

}  // namespace tarvel_player
