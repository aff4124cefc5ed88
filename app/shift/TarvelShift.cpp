/*
 * Runs the work shift: picks the tasks of the current phase, shows the first open one as a card,
 * counts worked time and rests, and speaks each phase's introduction. BeginLocal fills the state
 * from the scene's pins, while ApplyServer overwrites it from a back-end reply and from then on
 * shuts BeginLocal out. Both end in ShowCards, which rebuilds or keeps the card, sets the note and
 * queues narration. Update drives the clock and posts ticks; MarkAsync handles presses. Each
 * post's reply goes back through ApplyServer, so the state may change at any co_await on a post.
 */
#include "app/shift/TarvelShift.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "app/audio/TarvelNarrationPlayer.h"
#include "app/shift/TarvelEvidenceHook.h"
#include "app/workplace/TarvelShiftStart.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/json/Json.h"
#include "platform/text/Strings.h"

namespace Tarvel::Media {
namespace {

// The order is the order of work: AdvanceLocal steps to the next entry and TasksFromConfig indexes
// it by share of the task list.
const char* const kPhases[] = {"induct", "shadow", "perform", "prove"};

struct ShiftStatics {
  engine::Ref<TarvelShift> live;
};

ShiftStatics& Statics() { return engine::Player::Current().Statics<ShiftStatics>(); }

const char* const kFiledNote = "This project is filed for Lessona Slate Book.";

}  // namespace

// --- Single instance.

TarvelShift* TarvelShift::Live() { return Statics().live.get(); }

TarvelShift* TarvelShift::Ensure() {
  if (auto* live = Live()) return live;
  auto* shift = engine::GameObject::Create(ObjectName)->AddComponent<TarvelShift>();
  Statics().live = engine::Ref<TarvelShift>(shift);
  return shift;
}

void TarvelShift::Dismiss() {
  TarvelShift* live = Live();
  if (!live) return;
  live->_running = false;
  // The panels and the card are root objects, so destroying the shift's own object would leave
  // them standing in the scene.
  if (auto* clock = live->_clock.get()) engine::Object::Destroy(clock);
  if (auto* rest = live->_rest.get()) engine::Object::Destroy(rest);
  live->ClearCards();
  // Destroying the object also ends the pending narration routine.
  engine::Object::Destroy(&live->gameObject());
  // Dropped at once, so that an Ensure straight after makes a new shift instead of finding the one
  // being destroyed.
  Statics().live.reset();
}

void TarvelShift::InstallLocalStart() {
  XR::TarvelShiftStart::Install([](const Net::TqSceneConfig* config) { Ensure()->BeginLocal(config); });
}

// --- Tasks.

std::string TarvelShift::Canonical(const std::string& raw, const std::string& fallback) {
  // Matching is by substring and ignores case, so "Shadow-2" becomes shadow. The order of the
  // tests decides for text that names two phases: "perform and prove" becomes perform.
  std::string lower = engine::ToLower(raw);
  if (engine::Contains(lower, "shadow")) return "shadow";
  if (engine::Contains(lower, "perform")) return "perform";
  if (engine::Contains(lower, "prove")) return "prove";
  if (engine::Contains(lower, "induct")) return "induct";
  return fallback;
}

std::string TarvelShift::First(std::initializer_list<std::string> values) {
  for (const std::string& v : values)
    if (!v.empty()) return v;
  return {};
}

std::vector<TqShiftTask> TarvelShift::Bridge() {
  return {
      {"phase-induct", "induct", "Read the workplace",
       "Walk this host's workplace. Read the task and confirm the PPE before you shadow anyone.", false},
      {"phase-shadow", "shadow", "Shadow the mentor",
       "Stay with the mentor in this workplace. Watch the task, then mark that you shadowed it.", false},
      {"phase-perform", "perform", "Perform the task", "Do this task yourself. Mark it when the work is complete.", false},
      {"phase-prove", "prove", "File the logbook",
       "This sitting is ready for Lessona Slate Book. Mark it to file the logbook slip for this project.", false},
  };
}

std::vector<TqShiftTask> TarvelShift::TasksFromConfig(const Net::TqSceneConfig* config) {
  std::vector<TqShiftTask> tasks;
  if (config) {
    for (const Net::TqPin& pin : config->pins) {
      std::string kind = engine::ToLower(pin.kind);
      if (engine::Contains(kind, "move") || engine::Contains(kind, "teleport")) continue;  // not tasks
      TqShiftTask task;
      const std::string id = pin.id.value_or("");
      // The number counts the tasks kept so far, not the pins. If a teleport pin comes first, an
      // unnamed pin after it becomes task-1.
      task.id = id.empty() ? "task-" + std::to_string(tasks.size() + 1) : id;
      task.phase = Canonical(pin.phase, "induct");
      // The title falls back to the prompt and then to "Task", so it is not empty. The prompt
      // falls back only to the label and may stay empty.
      task.title = First({pin.label, pin.prompt, "Task"});
      task.prompt = First({pin.prompt, pin.label});
      tasks.push_back(std::move(task));
    }
  }
  // Reached for a null configuration, for one without pins and for one whose pins were all
  // skipped.
  if (tasks.empty()) return Bridge();
  bool allInduct = std::all_of(tasks.begin(), tasks.end(), [](const TqShiftTask& t) { return t.phase == "induct"; });
  // Pins without a recognised phase all land in induct. With at least four tasks the list is
  // spread over the phases instead; three or fewer could not fill them all and stay as they are.
  if (allInduct && tasks.size() > 3) {
    const std::size_t n = tasks.size();
    // Integer division cuts the list into four runs in order. Six tasks give the indices 0, 0, 1,
    // 2, 2, 3: two induct, one shadow, two perform, one prove.
    for (std::size_t i = 0; i < n; ++i) tasks[i].phase = kPhases[std::min<std::size_t>(4 * i / n, 3)];
  }
  return tasks;
}

int TarvelShift::DoneCount() const {
  return static_cast<int>(std::count_if(_tasks.begin(), _tasks.end(), [](const TqShiftTask& t) { return t.done; }));
}

void TarvelShift::AdvanceLocal() {
  // One unfinished task holds the whole phase. When none is left the phase moves by a single step
  // per call.
  for (const TqShiftTask& t : _tasks)
    if (t.phase == _phase && !t.done) return;
  // Stops before the last entry, so i + 1 stays inside the array and prove has no successor.
  for (int i = 0; i < 3; ++i)
    if (_phase == kPhases[i]) {
      _phase = kPhases[i + 1];
      return;
    }
}

// --- Starting and adopting.

void TarvelShift::BeginLocal(const Net::TqSceneConfig* config) {
  if (_fromServer) return;
  _tasks = TasksFromConfig(config);
  _phase = "induct";
  _running = true;
  _nextBreakAt = _breakEvery;
  EnsureChrome();
  ShowCards();
  PaintClock();
}

// Merges a reply into the shift. Fields that are absent or below 1 leave the present task list and
// timings alone, while phase, note and logbooks are replaced every time. It may run while the user
// is working, so the card and the worked time need the care taken below.
void TarvelShift::ApplyServer(const std::optional<TqShiftState>& state) {
  if (!state || !state->attempt_id || state->attempt_id->empty()) return;
  _fromServer = true;
  _attemptId = *state->attempt_id;
  _phase = state->phase && !state->phase->empty() ? *state->phase : "induct";
  _resumed = state->resumed;
  if (state->tasks) _tasks = *state->tasks;
  if (state->shift_seconds >= 1) _shiftSeconds = state->shift_seconds;
  if (state->break_every_seconds >= 1) _breakEvery = state->break_every_seconds;
  if (state->break_seconds >= 1) _breakFor = state->break_seconds;
  _logbooks = state->logbooks;
  // Replies may come out of order: worked time only ever moves forward.
  if (_worked < state->worked_seconds) _worked = state->worked_seconds;
  const double w = _worked, b = _breakEvery;
  const double r = b > 0 ? std::fmod(w, b) : 0;
  // Puts the next break on the next multiple of the interval. With 1500 s worked and a break every
  // 1200 s the remainder is 300, so the break falls at 2400. A total at most half a second past a
  // multiple counts as a break already taken: 1200.3 gives 2400.3, not a second rest at once. Zero
  // worked time gives a full interval.
  _nextBreakAt = b <= 0 || r <= 0.5 ? w + b : w + (b - r);
  const bool submitted = state->status == "submitted";
  // A filed project stops the clock, because Update returns at once while this is false. Any other
  // status starts it again, even after the local end of the shift.
  _running = !submitted;
  _note = submitted ? kFiledNote : "";
  EnsureChrome();
  ShowCards();
  // The card's own note would hide that the project is filed.
  if (submitted) _note = kFiledNote;
  PaintClock();
}

// --- Cards.

void TarvelShift::ClearCards() {
  for (auto& card : _cards)
    if (auto* go = card.get()) engine::Object::Destroy(go);
  _cards.clear();
}

// Shows the first open task of the current phase, in list order, and counts the rest for the note.
// The station index is the number of finished tasks across all phases, so cards move on through
// the stations for the whole shift instead of starting over in each phase.
void TarvelShift::ShowCards() {
  const TqShiftTask* first = nullptr;
  int open = 0;
  for (const TqShiftTask& t : _tasks) {
    if (t.phase != _phase || t.done) continue;
    if (!first) first = &t;
    ++open;
  }
  // A reply that changes nothing on the card (every tick brings one) keeps the card itself, so
  // that a press begun on it before the reply still ends on it.
  const engine::Vector3 station = first ? StationAt(DoneCount()) : engine::Vector3();
  // A card whose object is gone yields null here, which leads to a new one being made.
  engine::GameObject* shown = _cards.size() == 1 ? _cards.front().get() : nullptr;
  const bool keep = first && shown && CardShows(*shown, *first, station);
  if (!keep) ClearCards();
  ClearPinMarkers();
  const std::string label = PhaseLabel(_phase);
  if (!first) {
    _note = _phase == "prove" ? "Logbook slip is ready for Lessona Slate Book." : "This phase is complete.";
    return;
  }
  if (!keep)
    if (auto* card = MakeCard(*first, station)) _cards.emplace_back(card);
  // With three open tasks the note says "2 more", since the one on show is not counted.
  _note = open == 1 ? "This is the last panel of " + label + "."
                    : "Walk to this panel. " + std::to_string(open - 1) + " more in " + label + " after it.";
  QueueNarration();
}

std::vector<engine::GameObject*> TarvelShift::cards() const {
  std::vector<engine::GameObject*> out;
  for (const auto& c : _cards)
    if (auto* go = c.get()) out.push_back(go);
  return out;
}

// --- Presses and ticks.

bool TarvelShift::OpenNow(const std::string& taskId) const {
  return !taskId.empty() && std::any_of(_tasks.begin(), _tasks.end(), [&](const TqShiftTask& t) {
           return t.id == taskId && t.phase == _phase && !t.done;
         });
}

engine::Task<void> TarvelShift::MarkAsync(std::string taskId) {
  // A reply for a shift that was dismissed belongs to nobody: the task ends with its shift.
  co_await engine::OwnedBy(this);
  // One post at a time, no presses during a rest, and the task must still be open. A press that
  // fails a test is dropped without a note.
  if (_posting || _resting || !OpenNow(taskId)) co_return;
  _posting = true;
  PaintClock();

  std::string failure;
  bool failed = false;
  try {
    auto* hook = engine::FindObjectOfType<Evidence::TarvelEvidenceHook>();
    // With a hook and an attempt the back end decides what is done, and the local list changes
    // only through its reply. Otherwise the task is ticked off below and the phase is advanced
    // here.
    if (hook && !_attemptId.empty()) {
      const engine::Ref<Evidence::TarvelEvidenceHook> hookRef(hook);
      std::string reply =
          co_await hook->PushEventAsync("task_done", _phase, Evidence::TarvelEvidenceHook::TaskDonePayload(taskId));
      // Nor does one that came through a hook that is gone.
      if (!hookRef) {
        _posting = false;
        co_return;
      }
      std::optional<TqShiftState> state = engine::json::Parse<TqShiftState>(reply);
      // Lowered before the reply is applied, because ApplyServer repaints the clock. It also
      // ignores a state without an attempt id, so it could not be relied on to release the button.
      _posting = false;
      ApplyServer(state);
      co_return;
    }
    for (TqShiftTask& t : _tasks)
      if (t.id == taskId) {
        t.done = true;
        break;
      }
    AdvanceLocal();
  } catch (const std::exception& e) {
    failed = true;
    failure = e.what();
  }
  std::string failureNote;
  if (failed) {
    // The kind of failure is known only from the exception's text, so the status is looked for
    // there; a message containing 409 tells the worker that the task is not open yet.
    failureNote = engine::Contains(failure, "409") ? "That task opens in a later phase of this project."
                                                   : "The task did not save. Try the button again.";
    engine::Debug::LogWarning(std::string(LogTag) + "task: " + failure);
  }
  _posting = false;
  ShowCards();
  // Showing the card writes its own note; the worker must still read why the press failed.
  if (failed) _note = failureNote;
  PaintClock();
}

engine::Task<void> TarvelShift::TickAsync(int seconds) {
  co_await engine::OwnedBy(this);
  auto* hook = engine::FindObjectOfType<Evidence::TarvelEvidenceHook>();
  // Both are looked up again here, since the hook or the attempt may not be there when the task
  // runs.
  if (!hook || _attemptId.empty()) co_return;
  const engine::Ref<Evidence::TarvelEvidenceHook> hookRef(hook);
  std::string failure;
  bool failed = false;
  try {
    std::string reply =
        co_await hook->PushEventAsync("shift_tick", _phase, Evidence::TarvelEvidenceHook::ShiftTickPayload(seconds));
    if (!hookRef) co_return;
    std::optional<TqShiftState> state = engine::json::Parse<TqShiftState>(reply);
    if (state && state->attempt_id && !state->attempt_id->empty()) ApplyServer(state);
  } catch (const std::exception& e) {
    failed = true;
    failure = e.what();
  }
  if (failed) engine::Debug::LogWarning(std::string(LogTag) + "tick: " + failure);
}

// --- The frame.

void TarvelShift::Update() {
  if (!_running) return;
  const double unscaled = engine::Time::unscaledTime();
  // Repeats about once a second on unscaled time, so it goes on while the scaled work clock is
  // slowed or halted.
  if (unscaled >= _nextToyHide) {
    _nextToyHide = unscaled + 1;
    HideLobbyToys();
  }
  Face(_clock.get());
  Face(_rest.get());

  const double dt = engine::Time::deltaTime();
  // Returns before worked time is added, so a rest counts neither towards the shift nor towards
  // the next tick.
  if (_resting) {
    _restLeft -= dt;
    if (_restLeft <= 0) EndRest();
    else PaintRest();
    return;
  }
  _worked += dt;
  _sinceTick += dt;
  // The order sets the priority: the end of the shift comes before a break, and a break before a
  // tick. A tick that falls due in the same frame as a break keeps its seconds and goes out once
  // work resumes.
  if (_worked >= _shiftSeconds) {
    _worked = _shiftSeconds;
    _running = false;
    _note = "Three-hour shift complete. Exit and rest. The next sitting resumes the phase you reached.";
    // A later server reply can set the shift running again and bring it back here in the next
    // frame; the flag keeps the closing narration to one playing.
    if (!_endSpoken) {
      _endSpoken = true;
      Audio::TarvelNarrationPlayer::Play("TarvelShiftCompleteNarration");
    }
    PaintClock();
  } else if (_worked >= _nextBreakAt) {
    _resting = true;
    // Counted from the planned time, not from the worked time, so frame overshoot does not add up:
    // a break that starts at 1200.02 still leaves the next one at 2400.
    _nextBreakAt += _breakEvery;
    _restLeft = _breakFor;
    if (auto* rest = _rest.get()) rest->SetActive(true);
    Audio::TarvelNarrationPlayer::Play("TarvelShiftRestNarration");
    PaintRest();
  } else if (_sinceTick >= 30 && !_attemptId.empty()) {
    const int s = static_cast<int>(std::floor(_sinceTick));
    // Reset before the post is sent. The reply takes many frames, and without this each of them
    // would post the same seconds again.
    _sinceTick = 0;
    TickAsync(s).Forget();
    PaintClock();
  } else {
    PaintClock();
  }
}

void TarvelShift::EndRest() {
  _resting = false;
  if (auto* rest = _rest.get()) rest->SetActive(false);
  Audio::TarvelNarrationPlayer::Play("TarvelShiftRestOverNarration");
}

// --- Narration.

std::string TarvelShift::PhaseClip(const std::string& phase) {
  if (phase == "shadow") return "TarvelShiftShadowNarration";
  if (phase == "perform") return "TarvelShiftPerformNarration";
  if (phase == "prove") return "TarvelShiftProveNarration";
  return "TarvelShiftInductNarration";
}

// Prove has no successor and gives empty text, which OverviewText takes as the cue for its closing
// sentence about filing.
std::string TarvelShift::NextPhaseName(const std::string& phase) {
  if (phase == "induct") return "Shadowing";
  if (phase == "shadow") return "Performing";
  if (phase == "perform") return "Proving";
  return {};
}

void TarvelShift::QueueNarration() {
  // ShowCards comes here on each reply with an open task, so a phase already introduced must not
  // be spoken again.
  if (_narratedKey == _phase) return;
  // Replaces a narration still waiting, so several card changes in quick succession lead to one,
  // timed from the last of them.
  if (_narrateCo) StopRoutine(_narrateCo);
  _narrateCo = {};
  if (isActiveAndEnabled()) _narrateCo = StartRoutine(NarrateSoon(_phase));
}

engine::Routine TarvelShift::NarrateSoon(std::string key) {
  co_await engine::WaitSeconds{1.1};
  // The handle is cleared once the wait is over, so that QueueNarration does not try to stop a
  // routine already past it.
  _narrateCo = {};
  // The phase may have changed or a rest begun during the wait. The key is not recorded in that
  // case, so a later ShowCards can queue the introduction again.
  if (_narratedKey == key || _resting || _phase != key) co_return;
  _narratedKey = key;
  engine::Debug::Log(std::string(LogTag) + OverviewText());
  Audio::TarvelNarrationPlayer::Play(PhaseClip(key));
}

std::string TarvelShift::OverviewText() const {
  std::vector<std::string> titles;
  for (const TqShiftTask& t : _tasks)
    if (t.phase == _phase && !t.done && !t.title.empty()) titles.push_back(t.title);
  const std::size_t n = titles.size();
  std::string list;
  // At most four titles are read out. With six, the first four are followed by "And 2 more".
  for (std::size_t i = 0; i < std::min<std::size_t>(n, 4); ++i) list += (i ? ". " : "") + titles[i];
  if (n > 4) list += ". And " + std::to_string(n - 4) + " more.";
  // Whole units only: 1200 s reads as 20 minutes and 10800 s as 3 hours. The lower limit of 1
  // keeps a short setting, such as 45 s, from being announced as 0.
  const int m = std::max(1, _breakEvery / 60);
  const int h = std::max(1, _shiftSeconds / 3600);
  const std::string next = NextPhaseName(_phase);
  const std::string ending = next.empty() ? "When you confirm the last panel, this project is ready to file."
                                          : "When you confirm the last panel, you enter " + next + ".";
  std::string text = PhaseLabel(_phase) + ". " + std::to_string(n) + (n == 1 ? " panel" : " panels") +
                     " in this phase. Walk to the panel ahead. Read it, then press " + ButtonLabel(_phase) +
                     ". Walk to the next panel and do the same. " + ending + " This sitting is " + std::to_string(h) +
                     " hours. Rest your eyes every " + std::to_string(m) +
                     " minutes. The work clock pauses while you rest.";
  if (!list.empty()) text += " The panels are: " + list + ".";
  return text;
}

}  // namespace Tarvel::Media
