#pragma once
// One running app instance: its scenes and objects, clocks, stores, web client, log and
// every piece of the app's static state. Several players can run side by side in one
// process; the frame loop makes the one it steps the current player.
#include <coroutine>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Event.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Object.h"
#include "platform/core/PlayerRef.h"
#include "platform/core/Routine.h"
#include "platform/core/Scene.h"

namespace engine {

class WebClient;
class WebRequest;
class Prefs;
class ProtectedStore;
class FileWriter;
class WriteTicket;

// The engine runs start-up hooks by itself in these phases, in this order.
enum class LoadPhase { SubsystemRegistration, BeforeSplashScreen, BeforeSceneLoad, AfterSceneLoad };

struct StartupHook {
  LoadPhase phase;
  std::string name;
  std::function<void()> run;
};

struct DeviceProfile {
  bool isHeadset = true;
  // The app tells a headset by its model and name, which hold "Quest" on a headset.
  std::string model = "Tarvel Quest Headset";
  std::string deviceName = "tarvel-device";
  std::string appVersion = "1.0.0";
  bool internetReachable = true;
  std::vector<std::string> commandLineArgs;
};

namespace detail {
// A small number of its own for each type that asks, the same in every player of the process.
std::size_t NextTypeSlot();
template <class T>
std::size_t TypeSlot() {
  static const std::size_t slot = NextTypeSlot();
  return slot;
}
}  // namespace detail

struct PlayerOptions {
  std::string name = "player";
  std::filesystem::path dataDir;    // the app's persistent data folder
  std::filesystem::path assetsDir;  // streaming assets and built-in resources
  DeviceProfile device;
  bool simulatedClock = true;
  double simStep = 1.0 / 72.0;
  std::vector<StartupHook> startupHooks;
  bool shuffleStartupHooks = false;  // hooks of one phase have no order; tests shuffle them
  unsigned shuffleSeed = 1;
  std::vector<std::pair<std::string, SceneBuilder>> scenes;  // the build list
  std::string firstScene;
  bool echoLog = true;
  std::string logPrefix;
  std::filesystem::path logFile;
  double settleBoundSeconds = 5.0;  // how long (wall) an in-flight request or encode may hold a simulated frame
  std::map<std::string, std::string> settings;  // app configuration, e.g. the back-end host
};

class Player {
 public:
  explicit Player(PlayerOptions options);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  static Player& Current();
  static Player* CurrentOrNull();
  // A weak handle to this player, for whatever may outlive it (task states, services).
  PlayerRef ref() const { return PlayerRef(life_); }

  // Start-up: registration and splash hooks, the first scene, its loaded event, after-load hooks.
  void Boot();
  // One frame, in the order written down in Player.cpp.
  void Step();
  void RunFrames(int frames);
  // Steps until pred holds or timeout seconds of the player's real time pass; true when it held.
  bool RunUntil(const std::function<bool()>& pred, double timeoutSeconds);
  bool booted() const { return booted_; }

  // State.
  const std::string& name() const { return options_.name; }
  Log& log() { return log_; }
  Clock& clock() { return *clock_; }
  FrameTime& frameTime() { return time_; }
  double realtimeSinceStartup() const;
  Prefs& prefs();
  ProtectedStore& protectedStore();
  // Where the stores' durable writes go: a worker thread of this player's, polled once a frame.
  FileWriter& fileWriter();
  WebClient& web();
  const DeviceProfile& device() const { return options_.device; }
  DeviceProfile& mutableDevice() { return options_.device; }
  const std::filesystem::path& dataDir() const { return options_.dataDir; }
  const std::filesystem::path& assetsDir() const { return options_.assetsDir; }
  std::string setting(const std::string& key, const std::string& fallback = "") const;
  void set_setting(const std::string& key, std::string value) { options_.settings[key] = std::move(value); }
  // How long (wall) a worker's result may hold a simulated frame; 0 holds none, so frames run as
  // on the wall clock (a benchmark of the frame's own cost, not of its workers).
  double settleBoundSeconds() const { return options_.settleBoundSeconds; }
  void set_settleBoundSeconds(double seconds) { options_.settleBoundSeconds = seconds; }

  // The app's static state, one instance per player.
  template <class T>
  T& Statics() {
    // Asked many times a frame: a type's slot number finds it without comparing type names.
    const std::size_t index = detail::TypeSlot<T>();
    if (index < staticsBySlot_.size() && staticsBySlot_[index]) return *static_cast<T*>(staticsBySlot_[index]);
    auto& slot = statics_[std::type_index(typeid(T))];
    if (!slot) slot = std::shared_ptr<void>(new T(), [](void* p) { delete static_cast<T*>(p); });
    if (index >= staticsBySlot_.size()) staticsBySlot_.resize(index + 1, nullptr);
    staticsBySlot_[index] = slot.get();
    return *static_cast<T*>(slot.get());
  }

  // Quitting the app (the player's process exits with the code).
  void Quit(int exitCode = 0);
  bool quitRequested() const { return quitRequested_; }
  int exitCode() const { return exitCode_; }

  // Counts changes of the object tree (objects and components added, destroyed, activated,
  // moved or renamed): a walk over the scene whose outcome depends on nothing else can be kept
  // until it changes.
  std::uint64_t treeVersion() const { return treeVersion_; }
  // Grows with every enable, disable and start of a component.
  std::uint64_t stepsVersion() const { return stepsVersion_; }

  // Objects.
  GameObject* CreateGameObject(const std::string& name);
  GameObject* FindGameObject(const std::string& name, bool includeInactive) const;
  // Lookups are kept until the object tree next changes (an object or component added or
  // destroyed, activated, moved or reordered), so the many per-frame lookups (the main camera,
  // the event system, the interactors) do not each walk the whole scene.
  template <class T>
  T* FindObjectOfType(bool includeInactive = false) const {
    const std::vector<void*>& found = OfType<T>(includeInactive);
    return found.empty() ? nullptr : static_cast<T*>(found.front());
  }
  template <class T>
  std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
    std::vector<T*> out;
    const std::vector<void*>& found = OfType<T>(includeInactive);
    out.reserve(found.size());
    for (void* t : found) out.push_back(static_cast<T*>(t));
    return out;
  }
  // Live roots of every loaded scene (the kept scene last), in order.
  std::vector<GameObject*> RootObjects(bool includeKept = true) const;
  std::vector<GameObject*> AllObjects(bool includeInactive) const;
  void Destroy(Object* object);
  void DontDestroyOnLoad(Object* object);
  // Neither it nor any of its ancestors is being destroyed.
  bool IsLive(const GameObject& go) const;

  // Scenes.
  void LoadScene(const std::string& name);
  Scene activeScene() const { return activeScene_; }
  Scene keptScene() const { return keptScene_; }
  bool IsSceneInBuild(const std::string& name) const;
  void AddScene(const std::string& name, SceneBuilder builder);
  Signal<Scene, LoadSceneMode>& sceneLoaded() { return sceneLoaded_; }
  Scene SceneByHandle(int handle) const;

  // Input handed over between frames (by the window or a script) reaches the app at the start
  // of the next frame: pause and focus changes first, in the order given, then the input step.
  void SetApplicationPaused(bool paused);
  void SetApplicationFocused(bool focused);
  bool applicationPaused() const { return paused_; }
  bool applicationFocused() const { return focused_; }
  Signal<>& inputStep() { return inputStep_; }
  // Fixed steps on the scaled clock (physics), after Start and before Update; the argument is
  // the step length.
  Signal<double>& fixedStep() { return fixedStep_; }

  // Routines and tasks.
  RoutineScheduler& routines() { return routines_; }
  void ScheduleDelay(std::coroutine_handle<> h, double realSeconds);
  void ScheduleNextFrame(std::coroutine_handle<> h);
  void ScheduleRequest(std::coroutine_handle<> h, std::shared_ptr<WebRequest> request);
  void ScheduleWrite(std::coroutine_handle<> h, std::shared_ptr<const WriteTicket> write);
  void RegisterTaskFrame(std::coroutine_handle<> h) { taskFrames_.insert(h.address()); }
  void UnregisterTaskFrame(std::coroutine_handle<> h) { taskFrames_.erase(h.address()); }
  std::size_t pendingTaskWaits() const { return taskWaits_.size(); }

  // Where the frame is; the frame loop's steps, for tests and logs.
  enum class Phase { Idle, Boot, Input, Start, Fixed, Update, Routines, Tasks, LateUpdate, EndOfFrame, Destroy, SceneLoad };
  Phase phase() const { return phase_; }

 private:
  friend class GameObject;
  friend class Component;
  friend class Transform;
  friend class Object;

  struct TaskWait {
    enum Kind { DelayUntil, NextFrame, Request, Write } kind;
    std::coroutine_handle<> handle;
    double until = 0;
    int frame = 0;
    std::shared_ptr<WebRequest> request;
    std::shared_ptr<const WriteTicket> write;
  };

  // The object tree changed: every kept lookup is stale.
  void TreeChanged() { ++treeVersion_; }
  // A component was enabled or disabled, or started: the kept step lists are stale.
  void StepsChanged() { ++stepsVersion_; }
  struct TypeLookup {
    std::uint64_t version = ~std::uint64_t{0};
    std::vector<void*> items;  // T*, in scene order
  };
  template <class T>
  const std::vector<void*>& OfType(bool includeInactive) const {
    std::vector<TypeLookup>& lookups = typeLookups_[includeInactive];
    const std::size_t index = detail::TypeSlot<T>();
    if (index >= lookups.size()) lookups.resize(index + 1);
    TypeLookup& lookup = lookups[index];
    if (lookup.version != treeVersion_) {
      lookup.items.clear();
      ForEachComponent(includeInactive, [&](Component& c) {
        if (auto* t = dynamic_cast<T*>(&c)) lookup.items.push_back(t);
        return true;
      });
      lookup.version = treeVersion_;
    }
    return lookup.items;
  }

  template <class F>
  void ForEachComponent(bool includeInactive, F&& f) const {
    for (GameObject* root : RootObjects()) {
      bool go_on = root->VisitSubtree(includeInactive, [&](const GameObject& go) {
        for (const auto& c : go.components()) {
          if (!c->alive()) continue;
          if (!f(*c)) return false;
        }
        return true;
      });
      if (!go_on) return;
    }
  }

  void RunHooks(LoadPhase phase);
  void RunStarts();
  void RunUpdates(bool late);
  void SleepStep(Component& c);
  void WakeSteps(Component& c);
  void RunTaskWaits();
  void RunInput();
  void RunFixedSteps();
  void ProcessDestroys();
  void TearDown(GameObject* go);
  void NotifyDoomed(GameObject& root, const std::vector<GameObject*>& nodes);
  std::vector<GameObject*> Subtree(GameObject& go) const;
  GameObject* TearingRootOf(const GameObject& go) const;
  bool RefuseTreeEdit(GameObject& go, Transform* newParent);
  void PerformSceneLoad(const std::string& name);
  void BuildScene(const std::string& name);
  void ActivateTree(GameObject& go);     // awake / enable on becoming active in hierarchy
  void DeactivateTree(GameObject& go);   // disable on becoming inactive
  void AwakeAndEnable(Component& c);
  void DisableComponent(Component& c);  // OnDisable when enabled; its routines stop
  void DestroyStep(Component& c);       // OnDestroy once, for components that woke
  void OnComponentAdded(Component& c);
  void SetComponentEnabled(Component& c, bool value);
  void ReparentBookkeeping(GameObject& go, Transform* oldParent, Transform* newParent);
  void SetSceneRecursive(GameObject& go, int handle);
  bool awakeSuspended() const { return buildingScene_ != 0; }

  std::shared_ptr<detail::PlayerLife> life_;
  PlayerOptions options_;
  Log log_;
  std::unique_ptr<Clock> clock_;
  FrameTime time_;
  std::shared_ptr<ObjectRegistry> registry_;
  std::vector<std::unique_ptr<GameObject>> objects_;  // every object not yet torn down
  std::vector<GameObject*> roots_;                    // live roots in order
  std::vector<Ref<Component>> components_;            // every component in creation order
  std::vector<Ref<Component>> pendingStart_;
  std::vector<ObjectId> pendingDestroy_;
  std::vector<GameObject*> tearingDown_;  // roots whose teardown is running, innermost last
  std::uint64_t treeVersion_ = 0;         // counts changes of the object tree
  std::uint64_t stepsVersion_ = 0;        // counts enables, disables and starts
  // What a transform writes into its ancestors' change counts; it grows once someone read the
  // value it stands at, so a later change shows as a new count.
  mutable std::uint64_t transformChangeRound_ = 0;
  std::uint64_t sweptTree_ = ~std::uint64_t{0};  // the tree version components_ was last swept at
  // The components that took their per-frame step, as of one version of the tree and the steps.
  // Only a change of the tree frees a component, so while the list is current its pointers hold;
  // the indices into components_ are read only when a frame's steps change the tree or the steps,
  // to go on from there with the full checks.
  struct StepList {
    std::uint64_t tree = ~std::uint64_t{0};
    std::uint64_t steps = ~std::uint64_t{0};
    std::uint64_t build = ~std::uint64_t{0};  // which build of the list this is, over both lists
    std::vector<Component*> components;
    std::vector<std::size_t> indices;
    std::vector<std::uint8_t> asleep;  // the component's step is passed over
    bool Current(std::uint64_t t, std::uint64_t s) const { return tree == t && steps == s; }
  };
  StepList updateList_;
  StepList lateUpdateList_;
  std::uint64_t stepListBuilds_ = 0;
  StepList startsIdle_;                   // RunStarts found nothing to start, as of this version
  mutable std::vector<TypeLookup> typeLookups_[2];  // [includeInactive][detail::TypeSlot<T>()]
  mutable TypeLookup activeObjects_;      // AllObjects(false)
  bool freeingDoomed_ = false;            // doomed objects are being freed: no tree edits
  std::map<std::type_index, std::shared_ptr<void>> statics_;
  std::vector<void*> staticsBySlot_;  // [detail::TypeSlot<T>()], what statics_ owns
  std::unique_ptr<FileWriter> writer_;  // outlives the stores that write through it
  std::unique_ptr<Prefs> prefs_;
  std::unique_ptr<ProtectedStore> protected_;
  std::unique_ptr<WebClient> web_;
  RoutineScheduler routines_;
  std::vector<TaskWait> taskWaits_;
  std::unordered_set<void*> taskFrames_;
  Signal<Scene, LoadSceneMode> sceneLoaded_;
  Signal<> inputStep_;
  Signal<double> fixedStep_;
  struct AppStateChange {
    bool isPause;
    bool value;
  };
  std::vector<AppStateChange> appStateChanges_;
  bool paused_ = false;
  bool focused_ = true;
  double fixedAccumulator_ = 0;
  std::map<std::string, SceneBuilder> buildList_;
  std::vector<Scene> scenes_;
  Scene activeScene_;
  Scene keptScene_;
  int nextSceneHandle_ = 1;
  int buildingScene_ = 0;
  std::string pendingLoad_;
  bool loadRequested_ = false;
  bool booted_ = false;
  bool quitRequested_ = false;
  bool shuttingDown_ = false;
  int exitCode_ = 0;
  Phase phase_ = Phase::Idle;
  Player* previousCurrent_ = nullptr;
};

// Makes a player current for code run outside its frame loop (tests, the script runner).
class PlayerScope {
 public:
  explicit PlayerScope(Player& player);
  ~PlayerScope();
  PlayerScope(const PlayerScope&) = delete;
  PlayerScope& operator=(const PlayerScope&) = delete;

 private:
  Player* previous_;
};

// Engine-style find calls on the current player.
template <class T>
T* FindObjectOfType(bool includeInactive = false) {
  return Player::Current().FindObjectOfType<T>(includeInactive);
}
template <class T>
std::vector<T*> FindObjectsOfType(bool includeInactive = false) {
  return Player::Current().FindObjectsOfType<T>(includeInactive);
}

}  // namespace engine
