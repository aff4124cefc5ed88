#include "platform/core/Player.h"

#include <atomic>

#include <algorithm>
#include <mutex>
#include <random>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <stdexcept>

#include "platform/net/WebClient.h"
#include "platform/storage/AtomicFile.h"
#include "platform/storage/FileWriter.h"
#include "platform/storage/Prefs.h"
#include "platform/storage/ProtectedStore.h"

namespace engine {

// The frame order, written down once:
//   1. clock: on a simulated clock, in-flight web requests and queued file writes settle first;
//      then the clock advances, and the file writes finished so far are taken over (their
//      tickets read as done from here, so every step of the frame sees them alike)
//   2. input: pause and focus changes handed over since the last frame (OnApplicationFocus,
//      OnApplicationPause, in the order given), then the input step (XR poses and the like)
//   3. Start of components that have not started (active and enabled ones)
//   4. the fixed steps due on the scaled clock (physics)
//   5. Update
//   6. routines waiting on a frame, seconds, real time or a condition
//   7. tasks: web requests and file writes polled, finished ones, delays and next-frame waits
//      resumed
//   8. LateUpdate
//   9. end-of-frame routines
//  10. deferred destroys carried out
//  11. a requested scene load carried out (its Start steps run in the next frame)
//
// Boot (frame 0): registration, splash and before-load hooks; the first scene's objects
// created (Awake / OnEnable in hierarchy order); the scene-loaded event; after-load hooks.

namespace {
thread_local Player* g_current = nullptr;

template <class F>
void Guarded(Log& log, const Component& c, const char* step, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    log.Error(c.typeName() + "." + step + " error: " + e.what());
  } catch (...) {
    log.Error(c.typeName() + "." + step + " error");
  }
}
}  // namespace

// Component steps are protected; the player calls them through this friend.
std::size_t detail::NextTypeSlot() {
  static std::atomic<std::size_t> next{0};
  return next.fetch_add(1);
}

struct ComponentSteps {
  static void Awake(Component& c) { c.Awake(); }
  static void OnEnable(Component& c) { c.OnEnable(); }
  static void Start(Component& c) { c.Start(); }
  static void Update(Component& c) { c.Update(); }
  static void LateUpdate(Component& c) { c.LateUpdate(); }
  static void OnDisable(Component& c) { c.OnDisable(); }
  static void OnDestroy(Component& c) { c.OnDestroy(); }
  static void OnApplicationPause(Component& c, bool v) { c.OnApplicationPause(v); }
  static void OnApplicationFocus(Component& c, bool v) { c.OnApplicationFocus(v); }
};

Player::Player(PlayerOptions options)
    : life_(std::make_shared<detail::PlayerLife>(detail::PlayerLife{this})),
      options_(std::move(options)),
      registry_(std::make_shared<ObjectRegistry>()),
      routines_(*this) {
  log_.SetEcho(options_.echoLog, options_.logPrefix);
  if (!options_.logFile.empty() && !log_.OpenFile(options_.logFile))
    log_.Warning("Log file could not be opened: " + options_.logFile.string());
  if (options_.simulatedClock)
    clock_ = std::make_unique<SimClock>(options_.simStep);
  else
    clock_ = std::make_unique<WallClock>();
  if (options_.dataDir.empty()) throw std::invalid_argument("Player needs a data folder");
  std::error_code ec;
  std::filesystem::create_directories(options_.dataDir, ec);
  // What a killed write left behind is no file of ours: a cut download or a temporary copy.
  if (std::size_t removed = RemoveLeftoverTemporaries(options_.dataDir))
    log_.Info("Removed " + std::to_string(removed) + " temporary file(s) an interrupted write left in the data folder");
  auto warn = [this](const std::string& text) { log_.Warning(text); };
  writer_ = std::make_unique<FileWriter>();
  prefs_ = std::make_unique<Prefs>(options_.dataDir / "prefs.json", warn, writer_.get());
  protected_ = std::make_unique<ProtectedStore>(options_.dataDir, warn, writer_.get());
  web_ = std::make_unique<WebClient>();
  for (auto& [name, builder] : options_.scenes) buildList_[name] = builder;
  keptScene_ = Scene{nextSceneHandle_++, "DontDestroyOnLoad"};
}

Player::~Player() {
  PlayerScope scope(*this);
  shuttingDown_ = true;
  routines_.Clear();
  taskWaits_.clear();
  // Objects go without their steps: the process is ending, nothing more runs.
  TreeChanged();
  roots_.clear();
  components_.clear();
  pendingStart_.clear();
  objects_.clear();
  while (!taskFrames_.empty()) {
    void* address = *taskFrames_.begin();
    taskFrames_.erase(taskFrames_.begin());
    std::coroutine_handle<>::from_address(address).destroy();
  }
  // Quitting loses nothing: what is queued, and the store's last changes, reach the disk first.
  if (prefs_) prefs_->BeginSave();
  if (writer_) writer_->Finish();
  registry_->Clear();
  staticsBySlot_.clear();
  statics_.clear();
  life_.reset();  // weak handles to this player read as empty from here on
}

Player& Player::Current() {
  if (!g_current) throw std::logic_error("no current player: call inside a frame or a PlayerScope");
  return *g_current;
}
Player* Player::CurrentOrNull() { return g_current; }

PlayerScope::PlayerScope(Player& player) : previous_(g_current) { g_current = &player; }
PlayerScope::~PlayerScope() { g_current = previous_; }

Prefs& Player::prefs() { return *prefs_; }
ProtectedStore& Player::protectedStore() { return *protected_; }
FileWriter& Player::fileWriter() { return *writer_; }
WebClient& Player::web() { return *web_; }

double Player::realtimeSinceStartup() const {
  return clock_->simulated() ? time_.realtimeAtFrame : clock_->Now();
}

std::string Player::setting(const std::string& key, const std::string& fallback) const {
  auto it = options_.settings.find(key);
  return it == options_.settings.end() ? fallback : it->second;
}

void Player::Quit(int exitCode) {
  if (quitRequested_) return;
  quitRequested_ = true;
  exitCode_ = exitCode;
  log_.Info("Player quit (exit code " + std::to_string(exitCode) + ")");
}

// ---------------------------------------------------------------- frame loop

void Player::RunHooks(LoadPhase phase) {
  std::vector<const StartupHook*> hooks;
  for (const auto& h : options_.startupHooks)
    if (h.phase == phase) hooks.push_back(&h);
  if (options_.shuffleStartupHooks) {
    std::mt19937 rng(options_.shuffleSeed + static_cast<unsigned>(phase) * 7919u);
    std::shuffle(hooks.begin(), hooks.end(), rng);
  }
  for (const StartupHook* h : hooks) {
    try {
      h->run();
    } catch (const std::exception& e) {
      log_.Error("Start-up hook " + h->name + " failed: " + e.what());
    }
  }
}

void Player::Boot() {
  if (booted_) return;
  PlayerScope scope(*this);
  booted_ = true;
  phase_ = Phase::Boot;
  time_.realtimeAtFrame = clock_->Now();
  RunHooks(LoadPhase::SubsystemRegistration);
  RunHooks(LoadPhase::BeforeSplashScreen);
  RunHooks(LoadPhase::BeforeSceneLoad);
  if (IsSceneInBuild(options_.firstScene))
    BuildScene(options_.firstScene);
  else
    log_.Error("First scene '" + options_.firstScene + "' is not a scene of the build");
  RunHooks(LoadPhase::AfterSceneLoad);
  ProcessDestroys();
  phase_ = Phase::Idle;
}

void Player::Step() {
  PlayerScope scope(*this);
  if (!booted_) Boot();

  // 1. Clock.
  if (clock_->simulated() && web_->InFlight() > 0) web_->Settle(options_.settleBoundSeconds);
  if (clock_->simulated() && writer_->Pending()) writer_->Settle(options_.settleBoundSeconds);
  clock_->BeginFrame();
  double now = clock_->Now();
  time_.unscaledDeltaTime = time_.frameCount == 0 && !clock_->simulated() ? 0.0 : now - time_.unscaledTime;
  if (time_.frameCount == 0 && !clock_->simulated()) time_.unscaledDeltaTime = 0;
  time_.unscaledTime = now;
  time_.realtimeAtFrame = now;
  time_.deltaTime = std::min(time_.unscaledDeltaTime, time_.maximumDeltaTime) * time_.timeScale;
  time_.time += time_.deltaTime;
  ++time_.frameCount;
  log_.SetFrame(time_.frameCount);
  writer_->Poll();

  phase_ = Phase::Input;
  RunInput();
  phase_ = Phase::Start;
  RunStarts();
  phase_ = Phase::Fixed;
  RunFixedSteps();
  phase_ = Phase::Update;
  RunUpdates(false);
  phase_ = Phase::Routines;
  routines_.ResumeFrameWaits();
  phase_ = Phase::Tasks;
  web_->Poll();
  writer_->Poll();
  RunTaskWaits();
  phase_ = Phase::LateUpdate;
  RunUpdates(true);
  phase_ = Phase::EndOfFrame;
  routines_.ResumeEndOfFrame();
  phase_ = Phase::Destroy;
  ProcessDestroys();
  if (loadRequested_) {
    phase_ = Phase::SceneLoad;
    std::string name = std::move(pendingLoad_);
    loadRequested_ = false;
    pendingLoad_.clear();
    PerformSceneLoad(name);
  }
  phase_ = Phase::Idle;
}

void Player::RunFrames(int frames) {
  for (int i = 0; i < frames && !quitRequested_; ++i) Step();
}

bool Player::RunUntil(const std::function<bool()>& pred, double timeoutSeconds) {
  if (!booted_) Boot();
  double deadline = realtimeSinceStartup() + timeoutSeconds;
  for (;;) {
    {
      PlayerScope scope(*this);
      if (pred()) return true;
    }
    if (quitRequested_ || realtimeSinceStartup() > deadline) return false;
    Step();
  }
}

void Player::SetApplicationPaused(bool paused) { appStateChanges_.push_back({true, paused}); }
void Player::SetApplicationFocused(bool focused) { appStateChanges_.push_back({false, focused}); }

void Player::RunInput() {
  auto changes = std::move(appStateChanges_);
  appStateChanges_.clear();
  for (const AppStateChange& change : changes) {
    bool& state = change.isPause ? paused_ : focused_;
    if (state == change.value) continue;
    state = change.value;
    std::size_t n = components_.size();
    for (std::size_t i = 0; i < n; ++i) {
      Component* c = components_[i].get();
      if (!c || !c->awoken_ || !c->isActiveAndEnabled()) continue;
      if (change.isPause)
        Guarded(log_, *c, "OnApplicationPause", [&] { ComponentSteps::OnApplicationPause(*c, change.value); });
      else
        Guarded(log_, *c, "OnApplicationFocus", [&] { ComponentSteps::OnApplicationFocus(*c, change.value); });
    }
  }
  inputStep_.Invoke();
}

void Player::RunFixedSteps() {
  // A long frame runs at most this many steps, so a huge time scale cannot stall the loop.
  constexpr int kMaxStepsPerFrame = 50;
  const double step = time_.fixedDeltaTime > 0 ? time_.fixedDeltaTime : 0.02;
  fixedAccumulator_ += time_.deltaTime;
  int steps = 0;
  while (fixedAccumulator_ >= step && steps < kMaxStepsPerFrame) {
    fixedAccumulator_ -= step;
    time_.fixedTime += step;
    ++steps;
    fixedStep_.Invoke(step);
  }
  if (steps == kMaxStepsPerFrame) fixedAccumulator_ = 0;
}

void Player::RunStarts() {
  // Components that wait for their object or themselves to be switched on stay pending; while
  // nothing changes, looking at them again finds nothing to start.
  if (startsIdle_.Current(treeVersion_, stepsVersion_)) return;
  std::vector<Ref<Component>> keep;
  bool started = false;
  for (std::size_t i = 0; i < pendingStart_.size(); ++i) {
    Component* c = pendingStart_[i].get();
    if (!c || c->started_) continue;
    if (!c->awoken_ || !c->isActiveAndEnabled()) {
      keep.push_back(pendingStart_[i]);
      continue;
    }
    c->started_ = true;
    started = true;
    Guarded(log_, *c, "Start", [&] { ComponentSteps::Start(*c); });
  }
  pendingStart_.swap(keep);
  if (started) StepsChanged();
  startsIdle_.tree = treeVersion_;
  startsIdle_.steps = stepsVersion_;
}

void Player::RunUpdates(bool late) {
  constexpr std::size_t kStepPrefetch = 4;
  const std::size_t n = components_.size();
  auto eligible = [this, late](std::size_t i) -> Component* {
    Component* c = components_[i].get();
    return c && c->started_ && !(late ? c->noLateUpdate_ : c->noUpdate_) && c->isActiveAndEnabled() ? c : nullptr;
  };
  auto step = [&](Component& c) {
    if (late)
      Guarded(log_, c, "LateUpdate", [&] { ComponentSteps::LateUpdate(c); });
    else
      Guarded(log_, c, "Update", [&] { ComponentSteps::Update(c); });
  };
  StepList& list = late ? lateUpdateList_ : updateList_;
  if (!list.Current(treeVersion_, stepsVersion_)) {
    list.components.clear();
    list.indices.clear();
    list.build = ++stepListBuilds_;
    for (std::size_t i = 0; i < n; ++i)
      if (Component* c = eligible(i)) {
        c->stepBuild_[late] = list.build;
        c->stepSlot_[late] = static_cast<std::uint32_t>(list.components.size());
        list.components.push_back(c);
        list.indices.push_back(i);
      }
    list.asleep.assign(list.components.size(), 0);
    list.tree = treeVersion_;
    list.steps = stepsVersion_;
  }
  // While the steps change nothing, the kept list is exactly what the full checks would pick;
  // from the first change on, every later component is checked again as it comes.
  const std::size_t count = list.components.size();
  std::size_t k = 0;
  for (; k < count; ++k) {
    if (!list.Current(treeVersion_, stepsVersion_)) break;
    if (list.asleep[k]) continue;
    // The steps are scattered over the heap: ask for the next ones ahead of their call.
    if (k + kStepPrefetch < count && !list.asleep[k + kStepPrefetch])
      __builtin_prefetch(list.components[k + kStepPrefetch]);
    step(*list.components[k]);
  }
  if (list.Current(treeVersion_, stepsVersion_)) return;
  for (std::size_t i = k == 0 ? 0 : list.indices[k - 1] + 1; i < n; ++i)
    if (Component* c = eligible(i)) step(*c);
}

void Player::SleepStep(Component& c) {
  const bool late = phase_ == Phase::LateUpdate;
  if (!late && phase_ != Phase::Update) return;
  StepList& list = late ? lateUpdateList_ : updateList_;
  // Only while the loop runs on the kept list: the full checks of a changed frame rebuild it.
  if (!list.Current(treeVersion_, stepsVersion_) || c.stepBuild_[late] != list.build) return;
  list.asleep[c.stepSlot_[late]] = 1;
  c.asleep_ = true;
  // Worked out now, so that the next move of it or of a parent reaches it (a stale subtree
  // hears no more moves).
  Transform& t = *c.gameObject_->transform_;
  t.UpdateWorld();
  t.wakeOnMove_ = true;
}

void Player::WakeSteps(Component& c) {
  c.asleep_ = false;
  // A list built since has it awake already.
  if (c.stepBuild_[0] == updateList_.build) updateList_.asleep[c.stepSlot_[0]] = 0;
  if (c.stepBuild_[1] == lateUpdateList_.build) lateUpdateList_.asleep[c.stepSlot_[1]] = 0;
}

void Player::ScheduleDelay(std::coroutine_handle<> h, double realSeconds) {
  taskWaits_.push_back(TaskWait{TaskWait::DelayUntil, h, realtimeSinceStartup() + realSeconds, time_.frameCount, nullptr});
}
void Player::ScheduleNextFrame(std::coroutine_handle<> h) {
  taskWaits_.push_back(TaskWait{TaskWait::NextFrame, h, 0, time_.frameCount, nullptr});
}
void Player::ScheduleRequest(std::coroutine_handle<> h, std::shared_ptr<WebRequest> request) {
  taskWaits_.push_back(TaskWait{TaskWait::Request, h, 0, time_.frameCount, std::move(request)});
}
void Player::ScheduleWrite(std::coroutine_handle<> h, std::shared_ptr<const WriteTicket> write) {
  taskWaits_.push_back(TaskWait{TaskWait::Write, h, 0, time_.frameCount, nullptr, std::move(write)});
}

void Player::RunTaskWaits() {
  std::vector<TaskWait> due, keep;
  double now = realtimeSinceStartup();
  for (auto& w : taskWaits_) {
    bool ready = false;
    switch (w.kind) {
      case TaskWait::DelayUntil: ready = time_.frameCount > w.frame && now >= w.until; break;
      case TaskWait::NextFrame: ready = time_.frameCount > w.frame; break;
      case TaskWait::Request: ready = w.request->isDone(); break;
      case TaskWait::Write: ready = w.write->done(); break;
    }
    (ready ? due : keep).push_back(std::move(w));
  }
  taskWaits_ = std::move(keep);
  for (auto& w : due) w.handle.resume();  // task frames catch their own errors
}

// ---------------------------------------------------------------- objects

GameObject* Player::CreateGameObject(const std::string& name) {
  TreeChanged();
  auto owned = std::unique_ptr<GameObject>(new GameObject(name));
  GameObject* go = owned.get();
  go->Register(*this);
  go->sceneHandle_ = buildingScene_ ? buildingScene_ : activeScene_.handle;
  objects_.push_back(std::move(owned));
  roots_.push_back(go);
  go->transform_ = go->AddComponent<Transform>();
  return go;
}

void Player::OnComponentAdded(Component& c) {
  TreeChanged();
  if (dynamic_cast<Transform*>(&c)) return;
  components_.push_back(Ref<Component>(&c));
  pendingStart_.push_back(Ref<Component>(&c));
  if (c.gameObject_->activeInHierarchy()) AwakeAndEnable(c);
}

void Player::AwakeAndEnable(Component& c) {
  if (!c.alive() || c.destroyed_) return;
  // Objects of a scene being built wake together once the scene is complete.
  if (buildingScene_ && c.gameObject_->sceneHandle_ == buildingScene_) return;
  if (!c.gameObject_->activeInHierarchy()) return;
  if (!c.awoken_) {
    c.awoken_ = true;
    Guarded(log_, c, "Awake", [&] { ComponentSteps::Awake(c); });
  }
  if (c.enabled_ && !c.enableCalled_ && c.alive() && c.gameObject_->activeInHierarchy()) {
    c.enableCalled_ = true;
    Guarded(log_, c, "OnEnable", [&] { ComponentSteps::OnEnable(c); });
  }
}

void Player::SetComponentEnabled(Component& c, bool value) {
  if (!c.alive() || !c.gameObject_->activeInHierarchy()) return;
  if (value) {
    AwakeAndEnable(c);
  } else if (c.enableCalled_) {
    c.enableCalled_ = false;
    Guarded(log_, c, "OnDisable", [&] { ComponentSteps::OnDisable(c); });
  }
}

void Player::DisableComponent(Component& c) {
  if (c.enableCalled_) {
    c.enableCalled_ = false;
    Guarded(log_, c, "OnDisable", [&] { ComponentSteps::OnDisable(c); });
  }
  if (auto* b = dynamic_cast<Behaviour*>(&c)) routines_.StopAll(b);
}

void Player::DestroyStep(Component& c) {
  if (c.awoken_ && !c.destroyed_) {
    c.destroyed_ = true;
    Guarded(log_, c, "OnDestroy", [&] { ComponentSteps::OnDestroy(c); });
  }
}

void Player::ActivateTree(GameObject& go) {
  go.VisitSubtree(false, [&](const GameObject& node) {
    auto& g = const_cast<GameObject&>(node);
    for (std::size_t i = 0; i < g.components_.size(); ++i) AwakeAndEnable(*g.components_[i]);
    return true;
  });
}

void Player::DeactivateTree(GameObject& go) {
  // Walk what was active: objects whose own flag is on below the one switched off.
  std::vector<GameObject*> nodes;
  std::vector<GameObject*> stack{&go};
  while (!stack.empty()) {
    GameObject* g = stack.back();
    stack.pop_back();
    nodes.push_back(g);
    for (auto it = g->transform_->children_.rbegin(); it != g->transform_->children_.rend(); ++it)
      if ((*it)->gameObject().activeSelf_) stack.push_back(&(*it)->gameObject());
  }
  for (GameObject* g : nodes)
    for (std::size_t i = 0; i < g->components_.size(); ++i) DisableComponent(*g->components_[i]);
}

GameObject* Player::FindGameObject(const std::string& name, bool includeInactive) const {
  bool isPath = name.find('/') != std::string::npos;
  GameObject* found = nullptr;
  for (GameObject* root : RootObjects()) {
    root->VisitSubtree(includeInactive, [&](const GameObject& go) {
      bool match = isPath ? ("/" + go.transform().path()).ends_with(name[0] == '/' ? name : "/" + name) : go.name() == name;
      if (match) found = const_cast<GameObject*>(&go);
      return found == nullptr;
    });
    if (found) break;
  }
  return found;
}

std::vector<GameObject*> Player::RootObjects(bool includeKept) const {
  std::vector<GameObject*> out;
  for (GameObject* r : roots_)
    if (r->alive() && r->sceneHandle_ != keptScene_.handle) out.push_back(r);
  if (includeKept)
    for (GameObject* r : roots_)
      if (r->alive() && r->sceneHandle_ == keptScene_.handle) out.push_back(r);
  return out;
}

std::vector<GameObject*> Player::AllObjects(bool includeInactive) const {
  if (!includeInactive && activeObjects_.version == treeVersion_) {
    std::vector<GameObject*> out;
    out.reserve(activeObjects_.items.size());
    for (void* go : activeObjects_.items) out.push_back(static_cast<GameObject*>(go));
    return out;
  }
  std::vector<GameObject*> out;
  for (GameObject* root : RootObjects())
    root->VisitSubtree(includeInactive, [&](const GameObject& go) {
      out.push_back(const_cast<GameObject*>(&go));
      return true;
    });
  if (!includeInactive) {
    activeObjects_.items.assign(out.begin(), out.end());
    activeObjects_.version = treeVersion_;
  }
  return out;
}

bool Player::IsLive(const GameObject& go) const {
  for (const Transform* t = &go.transform(); t; t = t->parent())
    if (!t->gameObject().alive()) return false;
  return true;
}

void Player::Destroy(Object* object) {
  TreeChanged();
  if (auto* go = dynamic_cast<GameObject*>(object); go && go->dyingWithParent_) {
    go->dyingWithParent_ = false;  // destroyed in its own right: a move out no longer rescues it
    pendingDestroy_.push_back(go->id_);
    return;
  }
  if (!object || !object->alive()) return;
  if (dynamic_cast<Transform*>(object)) {
    log_.Error("A transform cannot be destroyed on its own; destroy its game object");
    return;
  }
  object->destroyRequested_ = true;
  pendingDestroy_.push_back(object->id_);
}

void Player::DontDestroyOnLoad(Object* object) {
  if (!object) return;
  GameObject* go = dynamic_cast<GameObject*>(object);
  if (!go)
    if (auto* c = dynamic_cast<Component*>(object)) go = c->gameObject_;
  if (!go) return;
  if (go->transform_->parent_) {
    log_.Warning("DontDestroyOnLoad only works for root objects: " + go->name());
    return;
  }
  SetSceneRecursive(*go, keptScene_.handle);
}

void Player::SetSceneRecursive(GameObject& go, int handle) {
  TreeChanged();
  go.sceneHandle_ = handle;
  for (Transform* c : go.transform_->children_) SetSceneRecursive(c->gameObject(), handle);
}

GameObject* Player::TearingRootOf(const GameObject& go) const {
  if (tearingDown_.empty()) return nullptr;
  const Transform* t = go.transform_;
  while (t->parent_) t = t->parent_;
  GameObject* top = &t->gameObject();
  return std::find(tearingDown_.begin(), tearingDown_.end(), top) != tearingDown_.end() ? top : nullptr;
}

// Tree edits during a teardown: moving an object out of the dying tree rescues it, moving
// one in dooms it with the rest. What would leave a freed object linked is refused.
bool Player::RefuseTreeEdit(GameObject& go, Transform* newParent) {
  GameObject* from = TearingRootOf(go);
  GameObject* to = newParent ? TearingRootOf(newParent->gameObject()) : nullptr;
  if (!from && !to) return false;
  auto refuse = [&](const std::string& why) {
    log_.Error("SetParent: '" + go.name() + "' " + why + "; it stays where it is");
    return true;
  };
  if (freeingDoomed_) return refuse("cannot move while destroyed objects are being freed");
  if (&go == from) return refuse("is being destroyed");
  if (from && from != to) {
    bool notified = false;
    for (GameObject* g : Subtree(go)) notified = notified || g->destroyStepsRan_;
    if (notified) return refuse("already had its destroy steps and cannot be moved out");
  }
  return false;
}

void Player::ReparentBookkeeping(GameObject& go, Transform* oldParent, Transform* newParent) {
  TreeChanged();
  GameObject* dyingFrom = TearingRootOf(go);
  bool was = go.activeInHierarchy();
  Transform* t = go.transform_;
  if (oldParent)
    std::erase(oldParent->children_, t);
  else
    std::erase(roots_, &go);
  t->parent_ = newParent;
  t->Moved();
  TreeChanged();
  if (newParent) {
    newParent->children_.push_back(t);
    SetSceneRecursive(go, newParent->gameObject().sceneHandle_);
  } else {
    roots_.push_back(&go);
  }
  GameObject* dyingTo = newParent ? TearingRootOf(go) : nullptr;
  if (dyingFrom && !dyingTo) {
    // Rescued from a dying parent: alive again where the caller put it.
    for (GameObject* g : Subtree(go))
      if (g->dyingWithParent_) {
        g->dyingWithParent_ = false;
        g->destroyRequested_ = false;
      }
    if (go.activeInHierarchy()) ActivateTree(go);
    return;
  }
  bool now = go.activeInHierarchy();
  if (was != now) {
    if (now)
      ActivateTree(go);
    else
      DeactivateTree(go);
  }
}

void Player::ProcessDestroys() {
  if (!pendingDestroy_.empty()) TreeChanged();
  while (!pendingDestroy_.empty()) {
    auto ids = std::move(pendingDestroy_);
    pendingDestroy_.clear();
    for (const ObjectId& id : ids) {
      Object* o = registry_->Raw(id.index, id.generation);
      if (!o) continue;  // already gone with a parent
      if (auto* go = dynamic_cast<GameObject*>(o)) {
        TearDown(go);
      } else if (auto* c = dynamic_cast<Component*>(o)) {
        DisableComponent(*c);
        DestroyStep(*c);
        auto& list = c->gameObject_->components_;
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == c; });
        if (it != list.end()) list.erase(it);  // frees it; its handles read empty
        TreeChanged();
      }
    }
  }
  // Only a change of the tree frees anything: a frame without one has nothing to sweep.
  if (sweptTree_ != treeVersion_) {
    std::erase_if(components_, [](const Ref<Component>& r) { return !r.getEvenIfDestroying(); });
    sweptTree_ = treeVersion_;
  }
}

std::vector<GameObject*> Player::Subtree(GameObject& go) const {
  std::vector<GameObject*> nodes;
  std::vector<GameObject*> stack{&go};
  while (!stack.empty()) {
    GameObject* g = stack.back();
    stack.pop_back();
    nodes.push_back(g);
    for (auto it = g->transform_->children_.rbegin(); it != g->transform_->children_.rend(); ++it)
      stack.push_back(&(*it)->gameObject());
  }
  return nodes;
}

// Disable steps of every node, then destroy steps, skipping nodes moved out meanwhile.
void Player::NotifyDoomed(GameObject& root, const std::vector<GameObject*>& nodes) {
  for (GameObject* g : nodes) {
    if (TearingRootOf(*g) != &root) continue;  // moved out by an earlier callback
    for (std::size_t i = 0; i < g->components_.size(); ++i) DisableComponent(*g->components_[i]);
  }
  for (GameObject* g : nodes) {
    if (TearingRootOf(*g) != &root) continue;
    g->destroyStepsRan_ = true;
    for (std::size_t i = 0; i < g->components_.size(); ++i) DestroyStep(*g->components_[i]);
  }
}

// Every doomed object hears of its end before any is freed. Callbacks may edit the tree:
// a child moved out survives (see ReparentBookkeeping), one put under the dying tree dies
// with it, and only what still hangs under the root once the callbacks are done is freed.
void Player::TearDown(GameObject* go) {
  TreeChanged();
  Transform* t = go->transform_;
  if (t->parent_) {
    t->parent_->ChangedBelow();
    std::erase(t->parent_->children_, t);
  } else {
    std::erase(roots_, go);
  }
  t->parent_ = nullptr;
  t->Moved();
  TreeChanged();
  tearingDown_.push_back(go);

  std::unordered_set<GameObject*> notified;
  constexpr int kMaxRounds = 64;
  for (int round = 0;; ++round) {
    std::vector<GameObject*> fresh;
    for (GameObject* g : Subtree(*go))
      if (!notified.count(g)) fresh.push_back(g);
    if (fresh.empty()) break;
    if (round == kMaxRounds) {
      log_.Error("Destroy: objects kept being added under '" + go->name() +
                 "' while it was destroyed; the rest are freed without their steps");
      break;
    }
    for (GameObject* g : fresh) {
      notified.insert(g);
      if (g != go && !g->destroyRequested_) g->dyingWithParent_ = true;
      g->destroyRequested_ = true;
    }
    NotifyDoomed(*go, fresh);
  }

  std::vector<GameObject*> doomedNodes = Subtree(*go);
  std::unordered_set<GameObject*> doomed(doomedNodes.begin(), doomedNodes.end());
  std::vector<std::unique_ptr<GameObject>> owned;
  owned.reserve(doomed.size());
  std::erase_if(objects_, [&](std::unique_ptr<GameObject>& p) {
    if (!doomed.count(p.get())) return false;
    owned.push_back(std::move(p));
    return true;
  });
  freeingDoomed_ = true;
  // Children before parents, so no freed object is ever reachable from a live one.
  std::unordered_map<GameObject*, std::size_t> order;
  for (std::size_t i = 0; i < doomedNodes.size(); ++i) order[doomedNodes[i]] = i;
  std::sort(owned.begin(), owned.end(), [&](const auto& a, const auto& b) { return order[a.get()] > order[b.get()]; });
  for (auto& p : owned) p.reset();
  freeingDoomed_ = false;
  tearingDown_.pop_back();
}

// ---------------------------------------------------------------- scenes

void Player::AddScene(const std::string& name, SceneBuilder builder) { buildList_[name] = std::move(builder); }

bool Player::IsSceneInBuild(const std::string& name) const { return buildList_.count(name) > 0; }

Scene Player::SceneByHandle(int handle) const {
  if (handle == keptScene_.handle) return keptScene_;
  for (const Scene& s : scenes_)
    if (s.handle == handle) return s;
  return Scene{};
}

void Player::LoadScene(const std::string& name) {
  if (!IsSceneInBuild(name)) {
    log_.Error("Scene '" + name + "' couldn't be loaded because it is not a scene of the build");
    return;
  }
  if (loadRequested_) {
    log_.Info("[Engine] LoadScene(\"" + name + "\") ignored: \"" + pendingLoad_ + "\" was requested first this frame");
    return;
  }
  loadRequested_ = true;
  pendingLoad_ = name;
}

void Player::PerformSceneLoad(const std::string& name) {
  TreeChanged();
  for (GameObject* root : std::vector<GameObject*>(roots_))
    if (root->sceneHandle_ != keptScene_.handle) Destroy(root);
  ProcessDestroys();
  std::erase_if(scenes_, [&](const Scene& s) { return s.handle != keptScene_.handle; });
  BuildScene(name);
}

void Player::BuildScene(const std::string& name) {
  Scene scene{nextSceneHandle_++, name};
  scenes_.push_back(scene);
  buildingScene_ = scene.handle;
  try {
    buildList_.at(name)();
  } catch (const std::exception& e) {
    log_.Error("Scene '" + name + "' build failed: " + e.what());
  }
  buildingScene_ = 0;
  activeScene_ = scene;
  for (GameObject* root : std::vector<GameObject*>(roots_))
    if (root->sceneHandle_ == scene.handle && root->alive()) ActivateTree(*root);
  sceneLoaded_.Invoke(scene, LoadSceneMode::Single);
}

}  // namespace engine
