/*
 * Turns queued mouse, keyboard, text and touch changes into a state that holds still for one
 * frame. The Queue methods only append to queue_; Apply, connected to the player's input step,
 * drains it in order and updates what the queries read. Pressed and released edges come from
 * comparing the current state with the copy Apply takes before draining. A change that would hide
 * an earlier one of the same frame stops the draining, and the rest stays queued.
 */
#include "platform/input/Input.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

#include "platform/core/Player.h"

namespace engine {

namespace {

struct Named {
  const char* name;
  KeyCode key;
};
// Order matters for KeyCodeName, which returns the first match: Return comes before Enter and
// Escape before Esc, so those are the names given back.
constexpr Named kNames[] = {
    {"Backspace", KeyCode::Backspace}, {"Delete", KeyCode::Delete},     {"Tab", KeyCode::Tab},
    {"Return", KeyCode::Return},       {"Enter", KeyCode::Return},      {"Escape", KeyCode::Escape},
    {"Esc", KeyCode::Escape},          {"Space", KeyCode::Space},       {"Left", KeyCode::LeftArrow},
    {"Right", KeyCode::RightArrow},    {"Up", KeyCode::UpArrow},        {"Down", KeyCode::DownArrow},
    {"Home", KeyCode::Home},           {"End", KeyCode::End},           {"LeftShift", KeyCode::LeftShift},
    {"RightShift", KeyCode::RightShift}, {"LeftControl", KeyCode::LeftControl},
    {"RightControl", KeyCode::RightControl},
};

std::string Lower(std::string s) {
  // tolower is undefined for negative values other than EOF, which a signed char can hold, hence
  // the cast.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

KeyCode KeyCodeFromName(const std::string& name) {
  std::string lower = Lower(name);
  for (const Named& n : kNames)
    if (Lower(n.name) == lower) return n.key;
  // Relies on A to Z being consecutive in KeyCode: "c" gives A + 2. The digits and function keys
  // depend on their order in the same way.
  if (lower.size() == 1 && lower[0] >= 'a' && lower[0] <= 'z')
    return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (lower[0] - 'a'));
  if (lower.size() == 1 && lower[0] >= '0' && lower[0] <= '9')
    return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + (lower[0] - '0'));
  // A lone "f" was already taken as a letter. "F12" gives n = 12 and so F1 + 11, while "F0" and
  // "F13" fall through to None.
  if (lower.size() >= 2 && lower[0] == 'f') {
    int n = 0;
    for (std::size_t i = 1; i < lower.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(lower[i]))) return KeyCode::None;
      n = n * 10 + (lower[i] - '0');
    }
    if (n >= 1 && n <= 12) return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + n - 1);
  }
  return KeyCode::None;
}

std::string KeyCodeName(KeyCode key) {
  for (const Named& n : kNames)
    if (n.key == key) return n.name;
  int k = static_cast<int>(key);
  if (key >= KeyCode::A && key <= KeyCode::Z) return std::string(1, static_cast<char>('A' + k - static_cast<int>(KeyCode::A)));
  if (key >= KeyCode::Alpha0 && key <= KeyCode::Alpha9)
    return std::string(1, static_cast<char>('0' + k - static_cast<int>(KeyCode::Alpha0)));
  if (key >= KeyCode::F1 && key <= KeyCode::F12) return "F" + std::to_string(k - static_cast<int>(KeyCode::F1) + 1);
  return "None";
}

InputState& InputState::Of(Player& player) {
  InputState& s = player.Statics<InputState>();
  // player_ is null until the first call, so Apply is connected once per state. The handler keeps
  // a reference to s, which must therefore stay at its address while connected.
  if (!s.player_) {
    s.player_ = &player;
    s.inputConnection_ = ScopedConnection(player.inputStep(), player.inputStep().Connect([&s] { s.Apply(); }));
  }
  return s;
}

InputState& InputState::Current() { return Of(Player::Current()); }

void InputState::QueueMousePosition(Vector2 pixels) {
  mousePresent_ = true;
  queue_.push_back({Change::Move, pixels});
}
void InputState::QueueMouseButton(int button, bool down) {
  // The button later indexes buttons_ unchecked in Apply, so anything outside 0..2 is dropped
  // here.
  if (button < 0 || button > 2) return;
  mousePresent_ = true;
  queue_.push_back({Change::Button, {}, button, down});
}
void InputState::QueueKey(KeyCode key, bool down) {
  if (key == KeyCode::None) return;
  queue_.push_back({Change::Key, {}, static_cast<int>(key), down});
}
void InputState::QueueText(const std::string& utf8) {
  if (!utf8.empty()) queue_.push_back({Change::Text, {}, 0, false, utf8});
}
void InputState::QueueScroll(Vector2 delta) { queue_.push_back({Change::Scroll, delta}); }
void InputState::QueueTouch(int touchId, TouchPhase phase, Vector2 pixels) {
  // Stationary is a phase Apply sets itself for fingers that are down, so a report of it carries
  // no change.
  if (phase == TouchPhase::Stationary) return;
  Change c{Change::Finger, pixels, touchId};
  c.phase = phase;
  queue_.push_back(c);
}

const Touch* InputState::FindTouch(int touchId) const {
  for (const Touch& t : touches_)
    if (t.touchId == touchId) return &t;
  return nullptr;
}

// True means the change is finished with, whether applied or ignored; false leaves it at the head
// of the queue. changedFingers holds the ids that went down or were lifted during this Apply.
bool InputState::ApplyTouch(const Change& c, std::vector<int>& changedFingers) {
  auto it = std::find_if(touches_.begin(), touches_.end(), [&](const Touch& t) { return t.touchId == c.code; });
  const bool changedThisFrame = std::find(changedFingers.begin(), changedFingers.end(), c.code) != changedFingers.end();
  switch (c.phase) {
    case TouchPhase::Began:
      if (it != touches_.end() && it->isInProgress()) return true;  // that finger is down already
      if (changedThisFrame) return false;  // lifted this frame: down again next frame
      if (it != touches_.end()) touches_.erase(it);
      touches_.push_back({c.code, TouchPhase::Began, c.vector, {}, c.vector});
      changedFingers.push_back(c.code);
      return true;
    case TouchPhase::Moved:
      if (it == touches_.end()) return true;  // no such finger: nothing to move
      // A finger shows where it went down for the frame it went down, and where it was lifted.
      if (!it->isInProgress() || changedThisFrame) return false;
      // Deltas add up over the frame: moves from x 0 to 3 and then to 5 leave a delta of 5.
      it->delta += c.vector - it->screenPosition;
      it->screenPosition = c.vector;
      if (it->phase == TouchPhase::Stationary) it->phase = TouchPhase::Moved;
      return true;
    case TouchPhase::Ended:
    case TouchPhase::Canceled:
      if (it == touches_.end() || !it->isInProgress()) return true;
      if (changedThisFrame) return false;  // put down this frame: lifted next frame
      // The lifting position can differ from the last move, so that last stretch counts too.
      it->delta += c.vector - it->screenPosition;
      it->screenPosition = c.vector;
      it->phase = c.phase;
      changedFingers.push_back(c.code);
      return true;
    case TouchPhase::Stationary: return true;
  }
  return true;
}

bool InputState::key(KeyCode k) const { return std::find(held_.begin(), held_.end(), k) != held_.end(); }
bool InputState::keyDown(KeyCode k) const {
  return key(k) && std::find(previousHeld_.begin(), previousHeld_.end(), k) == previousHeld_.end();
}
bool InputState::keyUp(KeyCode k) const {
  return !key(k) && std::find(previousHeld_.begin(), previousHeld_.end(), k) != previousHeld_.end();
}

void InputState::Apply() {
  // The previous state must be saved before the queue is drained, or the down and up queries would
  // find no difference.
  std::copy(std::begin(buttons_), std::end(buttons_), std::begin(previousButtons_));
  previousHeld_ = held_;
  text_.clear();
  scroll_ = {};
  Vector2 before = mouse_;
  // Touches that ended were readable for the whole last frame and go now. Those left start as
  // Stationary with no delta until a queued move says otherwise.
  std::erase_if(touches_, [](const Touch& t) { return !t.isInProgress(); });
  for (Touch& t : touches_) {
    t.phase = TouchPhase::Stationary;
    t.delta = {};
  }
  std::vector<int> changedFingers;
  // One change per button or key a frame: a later change of the same one waits for the next
  // frame (a click handed over in one go is still a press, then a release).
  std::set<std::pair<int, int>> changed;
  while (!queue_.empty()) {
    Change& c = queue_.front();
    if (c.kind == Change::Button || c.kind == Change::Key) {
      // The kind is part of the id because button and key codes overlap as plain integers.
      auto id = std::make_pair(static_cast<int>(c.kind), c.code);
      // Stops rather than skips, so later changes keep their order. Key A down, A up, then text
      // gives the press in this frame, and the release with the text in the next.
      if (changed.count(id)) break;
      changed.insert(id);
      if (c.kind == Change::Button) {
        buttons_[c.code] = c.down;
      } else {
        auto k = static_cast<KeyCode>(c.code);
        // Removing first keeps each key in held_ at most once, even when a down is repeated while
        // the key is held.
        std::erase(held_, k);
        if (c.down) held_.push_back(k);
      }
    } else if (c.kind == Change::Finger) {
      if (!ApplyTouch(c, changedFingers)) break;
    } else if (c.kind == Change::Move) {
      mouse_ = c.vector;
    } else if (c.kind == Change::Text) {
      text_ += c.text;
    } else {
      scroll_ += c.vector;
    }
    // Reached only once the change is dealt with; the breaks above leave theirs at the front. c
    // refers into the queue and is dead after this.
    queue_.pop_front();
  }
  // Net movement over the frame: from x 0, moves to 10 and then 4 give 4.
  mouseDelta_ = mouse_ - before;
}

}  // namespace engine
