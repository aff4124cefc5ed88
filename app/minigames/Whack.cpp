/*
 * Runs the pig cycle as a loop of messages between peers. SpawnProcessServer on the owner
 * broadcasts a wait, SpawnAfterTime plays decoys through it, SpawnNewPig broadcasts the hole and
 * the rolls, and SpawnRoutine raises and lowers the pig. A pig that goes unhit leads the owner
 * back to SpawnProcessServer from SpawnRoutine, a hit one through DestroyPigOwnerRpc. The decoy
 * show and the pig share m_CurrentRoutine, so starting one must stop the other, while m_Spawning
 * marks the wait between pigs and keeps a late hit report from starting a second cycle.
 */
#include "app/minigames/Whack.h"

#include <algorithm>

#include "app/minigames/MiniGameManager.h"
#include "app/shared_space/NetworkPhysicsInteractable.h"
#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"

namespace XRMultiplayer::MiniGames {

using engine::net::RpcParams;
using engine::net::SendTo;

namespace {
// Clamping t keeps the result between a and b: from -0.25 to -0.05 at t = 0.5 gives -0.15, and t =
// 1.2 still gives -0.05.
float Lerp(float a, float b, float t) { return a + (b - a) * std::clamp(t, 0.0f, 1.0f); }
std::vector<engine::Collider*> CollidersOf(const NetworkPhysicsInteractable& hammer) {
  auto* interactable = hammer.baseInteractable();
  if (!interactable) return {};
  return interactable->gameObject().GetComponentsInChildren<engine::Collider>(true);
}
}  // namespace

// ---------------------------------------------------------------- breakable

void Breakable::Awake() {
  // The subscription stays with the collider found here; setting m_Collider later changes what
  // collider() returns but does not move the listener.
  if (auto* c = collider())
    m_Touch = c->triggerEntered.ConnectScoped([this](engine::Collider& other) { Touched(other); });
}

engine::Collider* Breakable::collider() const {
  if (auto* c = m_Collider.get()) return c;
  return GetComponent<engine::Collider>();
}

bool Breakable::Ignores(const engine::Collider& other) const {
  return std::any_of(m_Ignored.begin(), m_Ignored.end(), [&](const auto& c) { return c.get() == &other; });
}

void Breakable::Touched(engine::Collider& other) {
  // The tag is read from the touching collider's own object, not from its parents, so the tag has
  // to sit on the object that carries the collider.
  if (m_Broken || other.gameObject().tag != m_BreakTag || Ignores(other)) return;
  auto* own = collider();
  // A disabled collider makes the pig unbreakable by touch. SpawnRoutine relies on this while the
  // pig rises and sinks.
  if (!own || !own->enabled()) return;
  Break(&other);
}

void Breakable::Break(engine::Collider* by) {
  if (m_Broken) return;
  // Set before the listeners run, so a listener that leads back to Break returns at the check
  // above instead of breaking twice.
  m_Broken = true;
  if (m_BrokenTemplate)
    if (engine::GameObject* pieces = m_BrokenTemplate())
      pieces->transform().SetPositionAndRotation(transform().position(), transform().rotation());
  // Listeners run before the object is destroyed because they still read from it:
  // LocalPigDestroyed takes pointValue from this pig.
  onBreak.Invoke(by);
  engine::Object::Destroy(&gameObject());
}

// ---------------------------------------------------------------- the game

void MiniGame_Whack::Start() {
  MiniGameBase::Start();
  m_NetworkedGameplay = engine::Ref(GetComponent<NetworkedWhackAPig>());
  for (auto& ref : m_GameInteractables) {
    auto* interactable = ref.get();
    // An interactable listed twice keeps its first pose and gets one listener, so one drop starts
    // one return routine.
    if (!interactable || m_InteractablePoses.count(interactable)) continue;
    m_InteractablePoses[interactable] = {interactable->transform().position(), interactable->transform().rotation()};
    // The listener holds a Ref, not the raw pointer, so a destroyed interactable reaches
    // HammerDropped as null and is ignored there.
    engine::Ref<engine::xr::XRBaseInteractable> held(interactable);
    m_DropListeners.push_back(interactable->selectExited.AddScopedListener(
        [this, held](const engine::xr::InteractionEventArgs&) { HammerDropped(held.get()); }));
  }
}

// The drop listeners capture this as a raw pointer, so they must be disconnected before the game
// object goes.
void MiniGame_Whack::OnDestroy() { m_DropListeners.clear(); }

void MiniGame_Whack::SetupGame() {
  MiniGameBase::SetupGame();
  m_CurrentScore = 0;
  // Clears any pig, decoy or pending wait left from an earlier round before the next one begins.
  if (auto* g = m_NetworkedGameplay.get()) g->ResetGame();
}

void MiniGame_Whack::StartGame() {
  MiniGameBase::StartGame();
  // The first cycle starts on the owner alone; other peers join when its broadcast arrives.
  // SpawnProcessServer also requires the manager to be in the InGame state.
  if (auto* g = m_NetworkedGameplay.get(); g && g->IsSpawned() && g->IsOwner()) g->SpawnProcessServer();
}

void MiniGame_Whack::FinishGame(bool submitScore) {
  MiniGameBase::FinishGame(submitScore);
  if (auto* g = m_NetworkedGameplay.get()) g->EndGame();
}

void MiniGame_Whack::LocalPlayerScored(int pointValue) {
  // The total never drops below zero: a pig worth -15 hit at 10 points leaves 0, not -5.
  m_CurrentScore = std::max(0, m_CurrentScore + pointValue);
  // Sends the running total, not the points of this hit.
  if (auto* m = m_MiniGameManager.get()) m->SubmitScoreRpc(static_cast<float>(m_CurrentScore), LocalId(), false);
}

void MiniGame_Whack::HammerDropped(engine::xr::XRBaseInteractable* interactable) {
  // Without a pose recorded in Start there is nowhere to return the interactable to.
  if (!interactable || !m_InteractablePoses.count(interactable)) return;
  StartRoutine(DropHammerAfterTimeRoutine(engine::Ref(interactable)));
}

// Returns a dropped hammer to its starting pose in two stages, with a physics step between them.
// It takes a Ref because the hammer may be destroyed during either wait.
engine::Routine MiniGame_Whack::DropHammerAfterTimeRoutine(engine::Ref<engine::xr::XRBaseInteractable> interactable) {
  co_await engine::WaitSeconds(m_HammerResetTime);
  auto* hammer = interactable.get();
  // A hammer gripped again within the delay stays in the hand. Dropping it once more starts a new
  // routine.
  if (!hammer || hammer->isSelected()) co_return;
  const Pose pose = m_InteractablePoses[hammer];
  auto* body = hammer->GetComponent<engine::Rigidbody>();
  bool wasKinematic = body && body->isKinematic;
  if (body) {
    // Kinematic while it is moved, so that gravity and contacts don't push it during the step that
    // takes in the new pose.
    body->isKinematic = true;
    body->set_linearVelocity({});
    body->set_angularVelocity({});
  }
  hammer->transform().SetPositionAndRotation(pose.position, pose.rotation);
  auto& world = engine::PhysicsWorld::Of(player());
  const std::uint64_t step = world.stepCount();
  // Waits for the step counter to pass the value read after the move, for example from 41 to 42.
  // Frames and physics steps need not coincide, so waiting a frame would not guarantee a step.
  co_await engine::WaitUntil([&world, step] { return world.stepCount() > step; });
  hammer = interactable.get();
  if (!hammer) co_return;
  if (auto* b = hammer->GetComponent<engine::Rigidbody>()) {
    // Restores the setting found before the move, so a body that was kinematic stays kinematic.
    b->isKinematic = wasKinematic;
    // It comes back at rest, not with the swing it was let go with.
    b->set_linearVelocity({});
    b->set_angularVelocity({});
  }
  for (auto* c : hammer->gameObject().GetComponentsInChildren<engine::Collider>(true)) c->set_enabled(true);
}

// ---------------------------------------------------------------- the pig cycles

NetworkedWhackAPig::NetworkedWhackAPig() {
  RegisterRpc<float>("SpawnProcessClientRpc", [this](const RpcParams& p, float waitTime) {
    if (p.sender != OwnerClientId()) return;  // the station's owner alone draws the cycles
    m_Spawning = true;
    StartRoutine(SpawnAfterTime(waitTime));
  });
  RegisterRpc<int, float, float>("SpawnPigClientRpc", [this](const RpcParams& p, int spawnIdx, float roll, float stay) {
    if (p.sender != OwnerClientId()) return;
    // Ends the decoy show and puts its decoy back at the hidden height. SpawnRoutine takes the
    // pig's starting point from a decoy's position, so a decoy caught halfway up would raise the
    // pig from the wrong height.
    StopTrickRoutine();
    m_Spawning = false;
    m_CurrentRoutine = StartRoutine(SpawnRoutine(spawnIdx, roll, stay));
  });
  RegisterRpc<std::uint64_t>("DestroyPigOwnerRpc", [this](const RpcParams& p, std::uint64_t clientId) {
    if (p.sender != clientId) return;  // a peer tells only of its own hit
    // The peer that made the hit has already broken its copy, so only the others break theirs
    // here.
    if (clientId != LocalId())
      if (Breakable* pig = m_CurrentBreakablePig.get(); pig && !pig->broken()) {
        if (m_CurrentRoutine) StopRoutine(m_CurrentRoutine);
        // Removed before Break, which would otherwise call LocalPigDestroyed with no collider and,
        // on the owner, request the next cycle from there as well.
        pig->onBreak.RemoveListener(m_BreakListener);
        pig->Break(nullptr);
      }
    // If two peers each hit their own copy, two reports arrive. The first starts the wait and sets
    // m_Spawning, and a second one arriving during that wait starts nothing.
    if (IsSpawned() && IsOwner() && !m_Spawning) SpawnProcessServer();
  });
}

// The name and argument types of each call must match a handler registered in the constructor.
void NetworkedWhackAPig::SpawnProcessClientRpc(float waitTime) { CallRpc("SpawnProcessClientRpc", SendTo::Everyone(), waitTime); }
void NetworkedWhackAPig::SpawnPigClientRpc(int spawnIdx, float randomValue, float timeToStaySpawned) {
  CallRpc("SpawnPigClientRpc", SendTo::Everyone(), spawnIdx, randomValue, timeToStaySpawned);
}
// Goes to everyone despite its name, since the other peers have to break their copies too.
void NetworkedWhackAPig::DestroyPigOwnerRpc(std::uint64_t clientId) { CallRpc("DestroyPigOwnerRpc", SendTo::Everyone(), clientId); }

std::uint64_t NetworkedWhackAPig::LocalId() const {
  if (auto* game = m_MiniGame.get())
    if (auto* m = game->manager()) return m->LocalId();
  return 0;
}

// Takes the bounds in either order, as the distribution needs the smaller one first: {1, 3} and
// {3, 1} draw from the same range.
float NetworkedWhackAPig::Draw(engine::Vector2 range) {
  std::uniform_real_distribution<float> d(std::min(range.x, range.y), std::max(range.x, range.y));
  return d(m_Random);
}

void NetworkedWhackAPig::Start() {
  m_MiniGame = engine::Ref(GetComponent<MiniGame_Whack>());
  for (auto& decoy : m_ProxyPigs)
    if (auto* d = decoy.get()) d->SetActive(false);
  // The hammers pass through what the scene keeps out of their way.
  for (auto& hammer : m_Hammers)
    if (auto* h = hammer.get())
      for (auto& ignored : m_HammerIgnoreColliders)
        if (auto* other = ignored.get())
          for (auto* c : CollidersOf(*h)) {
            engine::Physics::IgnoreCollision(*other, *c);
            // A Breakable among these colliders also records the hammer in its own list, which
            // Touched checks.
            if (auto* pig = other->GetComponent<Breakable>()) pig->IgnoreCollider(*c);
          }
}

void NetworkedWhackAPig::ResetGame() {
  StopTrickRoutine();
  // Also ends a pending SpawnAfterTime, whose handle is not kept and which would otherwise bring
  // up a pig after the reset.
  StopAllRoutines();
  m_CurrentRoutine = {};
  m_Spawning = false;
  // Destroyed without Break, so no pieces appear, no listener runs and nobody scores.
  if (Breakable* pig = m_CurrentBreakablePig.get()) engine::Object::Destroy(&pig->gameObject());
  m_CurrentBreakablePig = {};
}

void NetworkedWhackAPig::EndGame() { ResetGame(); }

void NetworkedWhackAPig::SpawnProcessServer() {
  if (!IsSpawned() || !IsOwner()) return;
  // Cycles run only in game: a break that reaches the owner after the end starts none.
  auto* game = m_MiniGame.get();
  auto* manager = game ? game->manager() : nullptr;
  if (!manager || manager->currentNetworkedGameState() != MiniGameManager::GameState::InGame) return;
  SpawnProcessClientRpc(Draw(m_TrickTimeMinMax));
}

void NetworkedWhackAPig::SpawnNewPig() {
  // Every peer reaches this call at the end of SpawnAfterTime, but only the owner goes on to draw.
  // An empty list would give the distribution an upper bound of -1.
  if (!IsSpawned() || !IsOwner() || m_ProxyPigs.empty()) return;
  std::uniform_int_distribution<int> hole(0, static_cast<int>(m_ProxyPigs.size()) - 1);
  int spawnIdx = hole(m_Random);
  // The raw roll is sent, and each peer compares it with its own m_BadPigSpawn in SpawnRoutine.
  float randomValue = Draw({0, 1});
  float stay = Draw(m_TimeToStaySpawnedMinMax);
  SpawnPigClientRpc(spawnIdx, randomValue, stay);
}

engine::Routine NetworkedWhackAPig::SpawnAfterTime(float time) {
  // m_CurrentRoutine is not replaced until this pause ends, so LocalPigDestroyed can still stop
  // the old pig's routine after sending its report. With a drawn wait of 2, the pig is requested
  // after about 2.25 seconds.
  co_await engine::WaitSeconds(0.25);
  ShowTrickRoutine();
  co_await engine::WaitSeconds(time);
  SpawnNewPig();
}

void NetworkedWhackAPig::ShowTrickRoutine() {
  if (m_CurrentRoutine) StopTrickRoutine();
  m_CurrentRoutine = StartRoutine(TrickRoutine());
}

// Stops whatever m_CurrentRoutine holds, a pig's routine included. A stopped routine never reaches
// its closing lines, so the decoy is hidden and lowered here.
void NetworkedWhackAPig::StopTrickRoutine() {
  if (m_CurrentRoutine) StopRoutine(m_CurrentRoutine);
  if (m_CurrentProxyId < 0 || m_CurrentProxyId >= static_cast<int>(m_ProxyPigs.size())) return;
  if (auto* decoy = m_ProxyPigs[static_cast<std::size_t>(m_CurrentProxyId)].get()) {
    decoy->SetActive(false);
    engine::Vector3 p = decoy->transform().localPosition();
    decoy->transform().set_localPosition({p.x, m_HiddenHeight, p.z});
  }
}

// Pops up random decoys one after another until it is stopped or the game finishes. The picks come
// from this peer's own generator, so players see different decoys but the same pig hole.
engine::Routine NetworkedWhackAPig::TrickRoutine() {
  for (;;) {
    auto* game = m_MiniGame.get();
    if (!game || game->finished() || m_ProxyPigs.empty()) co_return;
    std::uniform_int_distribution<int> pick(0, static_cast<int>(m_ProxyPigs.size()) - 1);
    m_CurrentProxyId = pick(m_Random);
    engine::Ref<engine::GameObject> decoyRef = m_ProxyPigs[static_cast<std::size_t>(m_CurrentProxyId)];
    auto* decoy = decoyRef.get();
    if (!decoy) co_return;
    engine::Vector3 local = decoy->transform().localPosition();
    const engine::Vector3 base{local.x, 0, local.z};
    const engine::Vector3 up = engine::Vector3::up();
    // Half the show time goes to rising and half to sinking: 0.35 gives 0.175 seconds each way.
    const float half = m_ProxyShowTime * 0.5f;
    decoy->transform().set_localPosition(base + up * m_HiddenHeight);
    decoy->SetActive(true);
    const float peak = Draw(m_TrickHeightMinMax);
    for (float t = 0; t < half; t += static_cast<float>(engine::Time::deltaTime())) {
      if (auto* d = decoyRef.get()) d->transform().set_localPosition(base + up * Lerp(m_HiddenHeight, peak, t / half));
      co_await engine::NextFrame();
    }
    // The loop ends once t reaches half, without drawing that last position, so the exact peak is
    // set here.
    if (auto* d = decoyRef.get()) d->transform().set_localPosition(base + up * peak);
    for (float t = 0; t < half; t += static_cast<float>(engine::Time::deltaTime())) {
      if (auto* d = decoyRef.get()) d->transform().set_localPosition(base + up * Lerp(peak, m_HiddenHeight, t / half));
      co_await engine::NextFrame();
    }
    if (auto* d = decoyRef.get()) {
      d->transform().set_localPosition(base + up * m_HiddenHeight);
      d->SetActive(false);
    }
  }
}

engine::Routine NetworkedWhackAPig::SpawnRoutine(int spawnIdx, float randomValue, float timeToStaySpawned) {
  if (spawnIdx < 0 || spawnIdx >= static_cast<int>(m_ProxyPigs.size())) co_return;  // a hole this station lacks
  auto* decoy = m_ProxyPigs[static_cast<std::size_t>(spawnIdx)].get();
  // With the threshold at 0.7, a roll of 0.85 makes a bad pig and 0.7 itself a normal one, so
  // about three in ten are bad.
  const auto& make = randomValue > m_BadPigSpawn ? m_BadPigTemplate : m_PigTemplate;
  if (!decoy || !make) co_return;
  engine::GameObject* go = make();
  if (!go) co_return;
  const engine::Vector3 up = engine::Vector3::up();
  go->transform().SetPositionAndRotation(decoy->transform().position() + up * m_SpawnStartHeight, decoy->transform().rotation());
  auto* pig = go->GetComponent<Breakable>();
  if (!pig) pig = go->AddComponent<Breakable>();
  m_CurrentBreakablePig = engine::Ref(pig);
  engine::Ref<engine::Collider> pigCollider(pig->collider());
  // Off until the pig is fully up, so a hammer resting over the hole can't break it as it rises.
  if (auto* c = pigCollider.get()) c->set_enabled(false);
  // Only the hammer that the local player holds can break this peer's copy.
  for (auto& hammer : m_Hammers)
    if (auto* h = hammer.get(); h && !(h->IsOwner() && h->isInteracting()))
      for (auto* c : CollidersOf(*h)) {
        if (auto* own = pigCollider.get()) engine::Physics::IgnoreCollision(*own, *c);
        pig->IgnoreCollider(*c);
      }
  engine::Ref<NetworkedWhackAPig> self(this);
  m_BreakListener = pig->onBreak.AddListener([self](engine::Collider* by) {
    if (auto* me = self.get()) me->LocalPigDestroyed(by);
  });

  engine::Ref<engine::GameObject> pigObject(go);
  // Takes the start offset back out, so both heights are measured from the decoy's resting place.
  // With heights 0 and 0.1 and 0.5 seconds to rise, the pig is 0.05 up after 0.25 seconds.
  const engine::Vector3 origin = go->transform().position() - up * m_SpawnStartHeight;
  for (float t = 0; t < m_TimeToSpawn; t += static_cast<float>(engine::Time::deltaTime())) {
    if (auto* p = pigObject.get())
      p->transform().set_position(origin + up * Lerp(m_SpawnStartHeight, m_SpawnShowHeight, t / m_TimeToSpawn));
    co_await engine::NextFrame();
  }
  if (auto* p = pigObject.get()) p->transform().set_position(origin + up * m_SpawnShowHeight);
  if (auto* c = pigCollider.get()) c->set_enabled(true);
  co_await engine::WaitSeconds(timeToStaySpawned);
  if (auto* c = pigCollider.get()) c->set_enabled(false);
  for (float t = 0; t < m_TimeToSpawn; t += static_cast<float>(engine::Time::deltaTime())) {
    if (auto* p = pigObject.get())
      p->transform().set_position(origin + up * Lerp(m_SpawnShowHeight, m_SpawnStartHeight, t / m_TimeToSpawn));
    co_await engine::NextFrame();
  }
  if (auto* p = pigObject.get()) {
    p->transform().set_position(origin + up * m_SpawnStartHeight);
    // An unhit pig is destroyed without Break, so it leaves no splat and brings no score.
    engine::Object::Destroy(p);
  }
  m_CurrentBreakablePig = {};
  // Each peer ends its own copy's routine, but only the owner asks for the next cycle.
  if (IsSpawned() && IsOwner()) SpawnProcessServer();
}

void NetworkedWhackAPig::LocalPigDestroyed(engine::Collider* collider) {
  auto* hammer = collider ? collider->gameObject().GetComponentInParent<NetworkPhysicsInteractable>(true) : nullptr;
  if (!hammer) {
    if (IsSpawned() && IsOwner() && !m_Spawning) SpawnProcessServer();
    return;
  }
  if (!hammer->IsOwner()) return;
  Breakable* pig = m_CurrentBreakablePig.get();
  if (auto* game = m_MiniGame.get()) game->LocalPlayerScored(pig ? pig->pointValue : 0);
  // The hammer is owned locally at this point, so this id is the sender's own, as the handler
  // demands.
  DestroyPigOwnerRpc(hammer->OwnerClientId());
  // Left running, the routine would reach its end on the owner and start a second cycle beside the
  // one this hit brings.
  if (m_CurrentRoutine) StopRoutine(m_CurrentRoutine);
}

}  // namespace XRMultiplayer::MiniGames
