/*
 * Keeps one persistent object that sets up UI pointing again each frame. Boot and the scene-loaded
 * handler both lead to EnsureForActiveScene, which reapplies an existing object or creates one;
 * its Start does the full setup, and LateUpdate repeats the canvas and ray parts. The hook, the
 * reticle and the board lookup live in Statics, while the interactors and their lines are cached
 * in the object against the player's tree version. ApplyRayMode chooses between intro, lobby and
 * ordinary pointing, and with that whether the lobby's colliders are off.
 */
#include "app/xr/TarvelXrUiBootstrap.h"

#include <cstdint>
#include <map>
#include <typeindex>
#include <vector>
#include <unordered_map>

#include "app/intro/TarvelEarthLanding360.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/graphics/Primitive.h"
#include "platform/netcode/NetworkObject.h"
#include "platform/physics/Collider.h"
#include "platform/render/Shader.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/GraphicRaycaster.h"
#include "platform/ui/InputModules.h"
#include "platform/xr/Interactors.h"
#include "platform/xr/XRRig.h"

namespace Tarvel::XR {

using engine::GameObject;
using engine::Player;
using engine::Ref;

namespace {

constexpr const char* kTag = "[Tarvel XR UI] ";
// The lobby board of the lobby scene, looked up by its type's name: a build without the
// board never enters the lobby rule.
constexpr const char* kLobbyBoardType = "TarvelLobbyOverlay";

// The process-wide state, one per player.
struct Statics {
  bool _hooked = false;
  Ref<GameObject> _sharedReticle;
  // ResetStatics leaves this alone, so that the next HookSceneLoaded can still disconnect the
  // earlier handler; 0 means none was connected.
  engine::ListenerId sceneLoadedListener = 0;
  std::unordered_map<std::type_index, bool> lobbyBoardTypes;
  // The lobby boards among the active objects, as of one version of the object tree.
  std::uint64_t boardsTree = ~std::uint64_t{0};
  // Raw pointers, used only while boardsTree equals the current tree version; after any change of
  // the tree they are found again before use.
  std::vector<engine::Component*> boards;
};
Statics& S() { return Player::Current().Statics<Statics>(); }

void Info(const std::string& text) { Player::Current().log().Info(kTag + text); }

bool IsPointingScene(const std::string& name) { return name == "Login" || name == "XRPlayground"; }

// By the component's type, worked out once per type: the lookup runs every frame.
bool IsLobbyBoard(const engine::Component& c) {
  auto& known = S().lobbyBoardTypes;
  // typeid on a reference to a polymorphic object gives its dynamic type, so each derived
  // component class gets its own entry.
  std::type_index type(typeid(c));
  auto it = known.find(type);
  if (it == known.end()) it = known.emplace(type, c.typeName() == kLobbyBoardType).first;
  return it->second;
}

bool ActiveLobbyBoardExists() {
  Player& player = Player::Current();
  Statics& s = S();
  if (s.boardsTree != player.treeVersion()) {
    s.boards.clear();
    for (GameObject* go : player.AllObjects(false))
      for (const auto& c : go->components())
        if (c->alive() && IsLobbyBoard(*c)) s.boards.push_back(c.get());
    s.boardsTree = player.treeVersion();
  }
  // Enabling a board changes no tree: that is asked each time.
  for (engine::Component* board : s.boards)
    if (board->isActiveAndEnabled()) return true;
  return false;
}

// Starts at the object itself and climbs to the root, so a collider on the canvas object counts as
// well as one nested below it.
bool HasCanvasOrBoardAbove(const GameObject& go) {
  for (const engine::Transform* t = &go.transform(); t; t = t->parent()) {
    const GameObject& g = t->gameObject();
    if (g.GetComponent<engine::ui::Canvas>()) return true;
    for (const auto& c : g.components())
      if (c->alive() && IsLobbyBoard(*c)) return true;
  }
  return false;
}

// The shared room and the mini-game stations: roots that hold networked objects.
bool UnderNetworkedRoot(const GameObject& go, std::map<const GameObject*, bool>& roots) {
  // Climbs to the topmost ancestor, which may be the object itself: one networked object anywhere
  // under that root answers for the whole hierarchy.
  const engine::Transform* t = &go.transform();
  while (t->parent()) t = t->parent();
  const GameObject* root = &t->gameObject();
  // The caller's map keeps the answer per root, so a root with 200 colliders is searched once and
  // not 200 times.
  auto it = roots.find(root);
  if (it == roots.end())
    it = roots.emplace(root, !root->GetComponentsInChildren<engine::net::NetworkObject>(true).empty()).first;
  return it->second;
}

}  // namespace

void TarvelXrUiBootstrap::ResetStatics() {
  Statics& s = S();
  s._hooked = false;
  s._sharedReticle.reset();
}

// The direct call covers the scene that is active now, whether or not its load reached the
// handler. If both happen, the second only reapplies the bootstrap.
void TarvelXrUiBootstrap::Boot() {
  HookSceneLoaded();
  EnsureForActiveScene("AfterSceneLoad");
}

void TarvelXrUiBootstrap::HookSceneLoaded() {
  Statics& s = S();
  if (s._hooked) return;
  s._hooked = true;
  auto& loaded = engine::SceneManager::sceneLoaded();
  // Removed first, then added: the handler is registered exactly once.
  if (s.sceneLoadedListener) loaded.Disconnect(s.sceneLoadedListener);
  s.sceneLoadedListener = loaded.Connect(&TarvelXrUiBootstrap::OnSceneLoaded);
}

// This tests the loaded scene and EnsureForActiveScene the active one, so loading "Login" beside
// an active scene of another name does nothing.
void TarvelXrUiBootstrap::OnSceneLoaded(engine::Scene scene, engine::LoadSceneMode) {
  if (IsPointingScene(scene.name)) EnsureForActiveScene("sceneLoaded:" + scene.name);
}

void TarvelXrUiBootstrap::EnsureForActiveScene(const std::string& reason) {
  if (!IsPointingScene(engine::SceneManager::GetActiveScene().name)) return;
  // Only the ray mode is reapplied here; new canvases are picked up by the object's own
  // LateUpdate.
  if (auto* existing = engine::FindObjectOfType<TarvelXrUiBootstrap>()) {
    existing->ApplyRayMode();
    Info("bootstrap already present \xE2\x80\x94 reapplied (" + reason + ")");
    return;
  }
  GameObject* go = GameObject::Create("TarvelXrUiBootstrap");
  engine::Object::DontDestroyOnLoad(go);
  go->AddComponent<TarvelXrUiBootstrap>();
  Info("bootstrap created (" + reason + ")");
}

GameObject* TarvelXrUiBootstrap::SharedReticle() { return S()._sharedReticle.get(); }

// The event system is set up here alone. Canvases and rays are repeated by LateUpdate, because
// they can appear or be changed after this.
void TarvelXrUiBootstrap::Start() {
  EnsureEventSystem();
  EnsureCanvasRaycasters();
  EnsureSharedReticle();
  ApplyRayMode();
  Info("rays + reticle ready scene=" + engine::SceneManager::GetActiveScene().name);
}

void TarvelXrUiBootstrap::LateUpdate() {
  EnsureCanvasRaycasters();
  ApplyRayMode();
}

// The disabled colliders belong to other objects, so they are switched back on before the list of
// them goes away with this one.
void TarvelXrUiBootstrap::OnDestroy() { RestoreLobbyColliders(); }

void TarvelXrUiBootstrap::EnsureEventSystem() {
  engine::ui::EventSystem* es = engine::ui::EventSystem::current();
  if (!es) es = GameObject::Create("EventSystem")->AddComponent<engine::ui::EventSystem>();
  GameObject& go = es->gameObject();
  auto* xrModule = go.GetOrAddComponent<engine::ui::XRUIInputModule>();
  xrModule->set_enabled(true);
  if (auto* standalone = go.GetComponent<engine::ui::StandaloneInputModule>()) standalone->set_enabled(false);
}

void TarvelXrUiBootstrap::EnsureCanvasRaycasters() {
  engine::xr::XROrigin* origin = engine::xr::XROrigin::Find();
  engine::Camera* camera = origin ? origin->Camera.get() : nullptr;
  const std::vector<engine::ui::Canvas*> canvases = engine::FindObjectsOfType<engine::ui::Canvas>();
  // The flags go by position in the canvas list. A changed tree may have reordered the list or
  // removed a raycaster, so they all start again from false.
  if (m_RaycastersTree != player().treeVersion()) m_HasRaycaster.assign(canvases.size(), false);
  bool added = false;
  for (std::size_t i = 0; i < canvases.size(); ++i) {
    engine::ui::Canvas* canvas = canvases[i];
    // The flag of a skipped canvas stays false, so one that is switched to world space later still
    // gets its raycaster.
    if (canvas->renderMode != engine::ui::RenderMode::WorldSpace) continue;
    if (!m_HasRaycaster[i]) {
      // Asked before GetOrAddComponent, after which a new raycaster could not be told from an old
      // one.
      added = added || !canvas->GetComponent<engine::ui::TrackedDeviceGraphicRaycaster>();
      canvas->gameObject().GetOrAddComponent<engine::ui::TrackedDeviceGraphicRaycaster>();
      m_HasRaycaster[i] = true;
    }
    if (origin && camera && canvas->worldCamera.get() != camera) canvas->worldCamera = Ref<engine::Camera>(camera);
  }
  // Adding raycasters changed the tree; what was found holds while the canvases are the same.
  if (added && engine::FindObjectsOfType<engine::ui::Canvas>() != canvases) m_HasRaycaster.assign(canvases.size(), false);
  // Stored after the additions: if they moved the version from 12 to 13, keeping 12 would make the
  // next frame look up each canvas again.
  m_RaycastersTree = player().treeVersion();
}

void TarvelXrUiBootstrap::EnsureSharedReticle() {
  Statics& s = S();
  if (s._sharedReticle) return;
  GameObject* reticle = engine::CreatePrimitive(engine::PrimitiveType::Sphere);
  s._sharedReticle = Ref<GameObject>(reticle);
  reticle->set_name("TQ_UiHoverReticle");
  engine::Object::DontDestroyOnLoad(reticle);
  reticle->transform().set_localScale({0.018f, 0.018f, 0.018f});
  // The sphere comes with a collider, which would sit at the hit point and catch the very rays it
  // marks.
  if (auto* collider = reticle->GetComponent<engine::Collider>()) engine::Object::Destroy(collider);
  if (auto* renderer = reticle->GetComponent<engine::MeshRenderer>()) {
    std::shared_ptr<const engine::Shader> shader;
    for (const char* name : {"Universal Render Pipeline/Unlit", "Unlit/Color", "Sprites/Default"})
      if ((shader = engine::Shader::Find(name))) break;
    auto material = std::make_shared<engine::Material>(shader);
    const engine::Color warm{1, 0.85f, 0.25f, 1};
    // The URP unlit shader calls its colour _BaseColor; a shader without that property takes the
    // material's main colour instead.
    if (material->HasProperty("_BaseColor"))
      material->SetColor("_BaseColor", warm);
    else
      material->set_color(warm);
    renderer->set_sharedMaterial(material);
  }
  reticle->SetActive(false);
}

// Writes the whole pointing state again on each call. In the intro, ray lines are on, and near-far
// lines and far casting are off. In lobby mode both kinds of line are on. Otherwise near-far lines
// are on, and ray lines are on only if no near-far interactor exists.
void TarvelXrUiBootstrap::ApplyRayMode() {
  const bool introRunning = UI::TarvelEarthLanding360::IsRunning();
  Player& player = Player::Current();
  // Each list is found again, where it is asked, only when the tree changed since it was found.
  auto nearFars = [&]() -> const std::vector<engine::xr::NearFarInteractor*>& {
    if (m_NearFarsTree != player.treeVersion()) {
      m_NearFars = player.FindObjectsOfType<engine::xr::NearFarInteractor>(true);
      // The line slots go by index in m_NearFars, so they are reset together with it; ~0 marks a
      // slot as not looked up yet.
      m_NearFarLines.assign(m_NearFars.size(), {});
      m_NearFarLinesTree.assign(m_NearFars.size(), ~std::uint64_t{0});
      m_NearFarsTree = player.treeVersion();
    }
    return m_NearFars;
  };
  const std::size_t nearFarCount = nearFars().size();
  const bool lobbyMode = engine::SceneManager::GetActiveScene().name == "XRPlayground" && ActiveLobbyBoardExists();
  // Both calls return at once when their state already holds, so colliders change only on entering
  // or leaving lobby mode.
  if (lobbyMode)
    DisableLoftCollidersOnce();
  else
    RestoreLobbyColliders();
  EnsureSharedReticle();
  GameObject* shared = S()._sharedReticle.get();

  if (m_RaysTree != player.treeVersion()) {
    m_Rays = player.FindObjectsOfType<engine::xr::XRRayInteractor>(true);
    m_RayLines.assign(m_Rays.size(), nullptr);
    m_RayLinesTree.assign(m_Rays.size(), ~std::uint64_t{0});
    m_RaysTree = player.treeVersion();
  }
  // Activating a ray below can run other components' code, which may lead back here and rebuild
  // m_Rays, so the loop walks a copy.
  const std::vector<engine::xr::XRRayInteractor*> rays = m_Rays;
  const std::uint64_t raysTree = m_RaysTree;
  for (std::size_t i = 0; i < rays.size(); ++i) {
    auto* ray = rays[i];
    ray->enableUIInteraction = true;
    ray->raycastMask = -1;
    ray->maxRaycastDistance = 10;
    if (!ray->gameObject().activeInHierarchy()) ray->gameObject().SetActive(true);
    engine::xr::XRInteractorLineVisual* line = nullptr;
    // Index i fits the cache only while m_Rays is still the list that was copied. The slot has its
    // own version because activating a ray can change the tree in mid-loop.
    if (m_RaysTree == raysTree && m_RayLinesTree[i] == player.treeVersion()) {
      line = m_RayLines[i];
    } else {
      line = ray->GetComponent<engine::xr::XRInteractorLineVisual>();
      if (m_RaysTree == raysTree) {
        m_RayLines[i] = line;
        m_RayLinesTree[i] = player.treeVersion();
      }
    }
    if (!line) continue;
    if (introRunning) {
      line->set_enabled(true);
    } else if (!lobbyMode && nearFarCount > 0) {
      line->set_enabled(false);
    } else {
      line->set_enabled(true);
      if (!line->reticle) line->reticle = Ref<GameObject>(shared);
    }
  }

  // Asked again and not taken from the count above, since the ray loop may have changed the tree.
  const std::vector<engine::xr::NearFarInteractor*> nearFarList = nearFars();
  const std::uint64_t nearFarsTree = m_NearFarsTree;
  for (std::size_t i = 0; i < nearFarList.size(); ++i) {
    auto* nearFar = nearFarList[i];
    nearFar->enableUIInteraction = true;
    nearFar->blockUIOnInteractableSelection = false;
    nearFar->enableFarCasting = !introRunning;
    if (!nearFar->gameObject().activeInHierarchy()) nearFar->gameObject().SetActive(true);
    auto* caster = nearFar->farInteractionCaster.get();
    // The cast gives null for a missing caster or one of another kind, which then keeps its own
    // mask; -1 sets every layer bit.
    if (auto* curve = dynamic_cast<engine::xr::CurveInteractionCaster*>(caster)) curve->raycastMask = -1;
    std::vector<engine::xr::XRInteractorLineVisual*> found;
    const std::vector<engine::xr::XRInteractorLineVisual*>* lines = &found;
    if (m_NearFarsTree == nearFarsTree && m_NearFarLinesTree[i] == player.treeVersion()) {
      lines = &m_NearFarLines[i];
    } else {
      found = nearFar->gameObject().GetComponentsInChildren<engine::xr::XRInteractorLineVisual>(true);
      if (m_NearFarsTree == nearFarsTree) {
        m_NearFarLines[i] = found;
        m_NearFarLinesTree[i] = player.treeVersion();
      }
    }
    for (auto* line : *lines) {
      line->set_enabled(!introRunning);
      if (!line->reticle) line->reticle = Ref<GameObject>(shared);
    }
  }

  if (lobbyMode && player.frameTime().frameCount % 120 == 0)
    Info(std::string("lobby=Reception-parity NearFar+reticle collidersOff=") + (_lobbyCollidersDisabled ? "True" : "False"));
}

// Makes one pass per stay in lobby mode; colliders that appear later in the same stay are left as
// they are.
void TarvelXrUiBootstrap::DisableLoftCollidersOnce() {
  if (_lobbyCollidersDisabled) return;
  _lobbyCollidersDisabled = true;
  _disabledColliders.clear();
  engine::xr::XROrigin* origin = engine::xr::XROrigin::Find();
  std::map<const GameObject*, bool> networkedRoots;
  for (engine::Collider* collider : engine::FindObjectsOfType<engine::Collider>()) {
    // Colliders that are already off are not recorded, so the restore does not switch on what was
    // off before the lobby mode.
    if (!collider->enabled()) continue;
    if (origin && collider->transform().IsChildOf(&origin->transform())) continue;
    if (HasCanvasOrBoardAbove(collider->gameObject())) continue;
    // The shared room's toys and the stations stand beside the board, out of its rays' way,
    // and are there to be handled.
    if (UnderNetworkedRoot(collider->gameObject(), networkedRoots)) continue;
    collider->set_enabled(false);
    _disabledColliders.push_back(Ref<engine::Collider>(collider));
  }
  Info("lobby: disabled " + std::to_string(_disabledColliders.size()) +
       " loft colliders (Reception-parity NearFar + hover reticle)");
}

void TarvelXrUiBootstrap::RestoreLobbyColliders() {
  if (!_lobbyCollidersDisabled) return;
  // A collider destroyed in the meantime gives null through its Ref and is passed over.
  for (auto& collider : _disabledColliders)
    if (engine::Collider* c = collider.get()) c->set_enabled(true);
  _disabledColliders.clear();
  _lobbyCollidersDisabled = false;
}

}  // namespace Tarvel::XR
