/*
 * Turns local hover, select and activate events into shared ones through a two-step relay: the
 * peer where the event happens sends an RPC to the owner, and the owner sends it on to everyone
 * with the id of the originating client, which skips its own echo. A select from a peer that is
 * not the owner also makes the owner hand the object over. The shared state is m_IsInteracting,
 * which is written behind an ownership test and whose change callback drives the affordance and
 * the select event. Awake has to succeed before OnEnable hooks the listeners. Two routines back
 * this up: one clears a stale flag on the owner, the other sends an object back to the session
 * owner.
 */
#include "app/shared_space/NetworkBaseInteractable.h"

#include "app/multiplayer/Utils.h"
#include "app/shared_space/AffordanceStateProvider.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/netcode/NetworkManager.h"

namespace XRMultiplayer {

using engine::net::ClientId;
using engine::net::SendTo;
using engine::xr::InteractionEventArgs;

// Each handler is registered under the same string and argument types that CallRpc uses, so both
// sides have to change together. The lambdas call virtual methods when the RPC arrives, long after
// construction, so an override in a subclass is the one that runs.
NetworkBaseInteractable::NetworkBaseInteractable() : m_IsInteracting(this, false) {
  using engine::net::RpcParams;
  RegisterRpc<bool, ClientId>("OnHoverOwnerRpc", [this](const RpcParams&, bool v, ClientId id) { OnHoverOwnerRpc(v, id); });
  RegisterRpc<bool, ClientId>("OnHoverRpc", [this](const RpcParams&, bool v, ClientId id) { OnHoverRpc(v, id); });
  RegisterRpc<bool, ClientId>("OnSelectOwnerRpc", [this](const RpcParams&, bool v, ClientId id) { OnSelectOwnerRpc(v, id); });
  RegisterRpc<bool, ClientId>("OnSelectRpc", [this](const RpcParams&, bool v, ClientId id) { OnSelectRpc(v, id); });
  RegisterRpc<>("ResetObjectToSessionOwnerRpc", [this](const RpcParams&) {
    auto* nm = networkManager();
    auto* no = GetNetworkObject();
    // The call is addressed to the owner, but ownership is tested again on arrival because it may
    // have moved while the message was under way.
    if (!nm || !no || !IsOwner()) return;
    if (no->OwnerClientId() != nm->CurrentSessionOwner()) no->ChangeOwnership(nm->CurrentSessionOwner());
  });
  RegisterRpc<bool, ClientId>("OnActivateOwnerRpc", [this](const RpcParams&, bool v, ClientId id) { OnActivateOwnerRpc(v, id); });
  RegisterRpc<bool, ClientId>("OnActivateRpc", [this](const RpcParams&, bool v, ClientId id) { OnActivateRpc(v, id); });
}

ClientId NetworkBaseInteractable::LocalClientId() const {
  auto* nm = networkManager();
  return nm ? nm->LocalClientId() : 0;
}

bool NetworkBaseInteractable::IsSocket(const engine::xr::XRBaseInteractor* interactor) {
  return interactor && interactor->gameObject().GetComponent<engine::xr::XRSocketInteractor>() != nullptr;
}

// SetUp is virtual, so a subclass can demand further components here. The result is kept in setUp_
// because OnEnable must not record a pose or hook listeners for a component that failed.
void NetworkBaseInteractable::Awake() {
  setUp_ = SetUp();
  if (!setUp_) {
    Utils::Log("Missing Components! Disabling Now.", 2);
    set_enabled(false);
  }
}

bool NetworkBaseInteractable::SetUp() {
  auto* interactable = GetComponent<engine::xr::XRBaseInteractable>();
  if (!interactable) return false;
  m_BaseInteractable = engine::Ref(interactable);
  // Registering as a select and a hover filter is what puts Process in front of both kinds of
  // interaction.
  interactable->selectFilters.push_back(this);
  interactable->hoverFilters.push_back(this);
  // Neither the manager nor the affordance provider is required: both may stay null, and their
  // users test for that.
  m_InteractionManager = engine::Ref(player().FindObjectOfType<engine::xr::XRInteractionManager>());
  m_AffordanceStateProvider = engine::Ref(GetComponentInChildren<XRInteractableAffordanceStateProvider>(true));
  return true;
}

void NetworkBaseInteractable::OnEnable() {
  if (!setUp_) return;
  // The pose is taken at each enable, not once at wake-up. An object that is disabled, moved and
  // enabled again will reset to the later place.
  m_OriginalPosition = transform().position();
  m_OriginalRotation = transform().rotation();
  m_OriginalScale = transform().localScale();
  SetupListeners(true);
}

void NetworkBaseInteractable::OnDisable() { SetupListeners(false); }

void NetworkBaseInteractable::SetupListeners(bool setup) {
  // Dropping the scoped connections first makes the call repeatable: a second SetupListeners(true)
  // replaces the six hooks instead of doubling them.
  listeners_.clear();
  auto* i = m_BaseInteractable.get();
  if (!setup || !i) return;
  listeners_.push_back(i->hoverEntered.AddScopedListener([this](const InteractionEventArgs& a) { OnHoverEnterLocal(a); }));
  listeners_.push_back(i->hoverExited.AddScopedListener([this](const InteractionEventArgs& a) { OnHoverExitLocal(a); }));
  listeners_.push_back(i->selectEntered.AddScopedListener([this](const InteractionEventArgs& a) { OnSelectEnteredLocal(a); }));
  listeners_.push_back(i->selectExited.AddScopedListener([this](const InteractionEventArgs& a) { OnSelectExitedLocal(a); }));
  listeners_.push_back(i->activated.AddScopedListener([this](const InteractionEventArgs& a) { OnActivateLocal(a); }));
  listeners_.push_back(i->deactivated.AddScopedListener([this](const InteractionEventArgs& a) { OnDeactivateLocal(a); }));
}

bool NetworkBaseInteractable::Process(engine::xr::XRBaseInteractor*, engine::xr::XRBaseInteractable*) {
  // The owner passes in every case. With m_AllowOverrideOwnership off, another peer is refused
  // while m_IsInteracting is true and let in once it is false.
  return IsOwner() || m_AllowOverrideOwnership || !m_IsInteracting.Value();
}

void NetworkBaseInteractable::ResetObject() {
  transform().set_position(m_OriginalPosition);
  transform().set_rotation(m_OriginalRotation);
  transform().set_localScale(m_OriginalScale);
}

// One socket among the selecting interactors is enough. Callers use this to tell an object resting
// in a socket from one held in a hand, since only the latter should keep the interacting flag up.
bool NetworkBaseInteractable::IsSelectedBySocket() const {
  auto* i = m_BaseInteractable.get();
  if (!i) return false;
  for (auto* interactor : i->interactorsSelecting())
    if (IsSocket(interactor)) return true;
  return false;
}

void NetworkBaseInteractable::SetAffordance(int index) {
  if (auto* p = m_AffordanceStateProvider.get()) p->UpdateAffordanceState(index, 1);
}

// ---------------------------------------------------------------- spawn and ownership

void NetworkBaseInteractable::OnNetworkSpawn() {
  if (auto* no = GetNetworkObject()) no->dontDestroyWithOwner = true;
  // Connected before the owner's write below, so a change made there can already reach
  // OnIsInteractingChanged.
  interactingConnection_ =
      m_IsInteracting.OnValueChanged.ConnectScoped([this](const bool& o, const bool& n) { OnIsInteractingChanged(o, n); });
  if (IsOwner()) m_IsInteracting.set_Value(false);
  if (m_ResetObjectOnDisconnect) ResetObject();
}

void NetworkBaseInteractable::OnNetworkDespawn() {
  // The connection goes first, so clearing the flag on despawn raises no events and leaves the
  // affordance alone.
  interactingConnection_ = {};
  if (IsOwner()) m_IsInteracting.set_Value(false);
  if (m_ResetObjectOnDisconnect) ResetObject();
}

// Brings the flag, the routines and the lock in line with what this peer is really doing. Held by
// a hand with the flag still false, the object ends up flagged and locked; held by a socket in the
// same state, it stays unflagged and unlocked.
void NetworkBaseInteractable::OnGainedOwnership() {
  if (!IsOwner()) return;
  auto* i = m_BaseInteractable.get();
  const bool selected = i && i->isSelected();
  // The former owner may have left the flag true; a new owner that is not holding the object
  // clears it.
  if (m_IsInteracting.Value() && !selected) m_IsInteracting.set_Value(false);
  if (m_HostInteractionCheckEnumerator.running()) StopRoutine(m_HostInteractionCheckEnumerator);
  if (isActiveAndEnabled()) m_HostInteractionCheckEnumerator = StartRoutine(CheckForOwnerInteraction());
  // The pending hand-back was a fallback for ownership that did not arrive, so it ends here.
  if (m_RelinquishToHostEnumerator.running()) StopRoutine(m_RelinquishToHostEnumerator);
  if (selected && !m_IsInteracting.Value() && !IsSelectedBySocket()) m_IsInteracting.set_Value(true);
  // Comes last because the lock copies the flag after both corrections above.
  if (auto* no = GetNetworkObject()) no->SetOwnershipLock(m_IsInteracting.Value());
}

void NetworkBaseInteractable::OnLostOwnership() {
  if (IsOwner()) return;
  if (m_HostInteractionCheckEnumerator.running()) StopRoutine(m_HostInteractionCheckEnumerator);
  if (m_RelinquishToHostEnumerator.running()) StopRoutine(m_RelinquishToHostEnumerator);
  auto* i = m_BaseInteractable.get();
  // A peer that still holds the object when ownership leaves has to let go, or it would keep
  // moving something another peer now controls. The cached manager is used if it is alive,
  // otherwise one is looked up.
  if (i && i->isSelected()) {
    if (auto* manager = m_InteractionManager.get()) manager->CancelInteractableSelection(*i);
    else if (auto* found = engine::xr::XRInteractionManager::Find()) found->CancelInteractableSelection(*i);
  }
}

// Repeats every m_InteractionCheckTime seconds while this peer owns the object and ends itself
// once it does not. With the default of 2, a flag left true without a selection is cleared within
// about two seconds.
engine::Routine NetworkBaseInteractable::CheckForOwnerInteraction() {
  for (;;) {
    if (!IsOwner()) co_return;
    auto* i = m_BaseInteractable.get();
    if (m_IsInteracting.Value() && (!i || !i->isSelected() || IsSelectedBySocket())) {
      Utils::Log("Interacting is true and either selected is false or selected is a socket on object " +
                     gameObject().name() + ". Is this intentional?",
                 0);
      m_IsInteracting.set_Value(false);
    }
    co_await engine::WaitSeconds{m_InteractionCheckTime};
  }
}

void NetworkBaseInteractable::RelinquishOwnershipAfterTime() {
  if (!m_RelinquishOwnershipAfterTime) return;
  // Restarts the countdown instead of letting two run side by side.
  if (m_RelinquishToHostEnumerator.running()) StopRoutine(m_RelinquishToHostEnumerator);
  if (isActiveAndEnabled()) m_RelinquishToHostEnumerator = StartRoutine(RelinquishOwnershipToHost());
}

engine::Routine NetworkBaseInteractable::RelinquishOwnershipToHost() {
  co_await engine::WaitSeconds{m_RelinquishOwnershipTime};
  auto* i = m_BaseInteractable.get();
  // All conditions are read after the wait, so they reflect the present state. With the default of
  // 5, a request made at second 0 and never granted sends the RPC at second 5, provided nothing
  // here has the object selected by then. A granted request never gets this far, because
  // OnGainedOwnership stops the routine.
  if (!IsOwner() && !(i && i->isSelected()) && IsSpawned()) CallRpc("ResetObjectToSessionOwnerRpc", SendTo::Owner());
}

// ---------------------------------------------------------------- hover

void NetworkBaseInteractable::OnHoverEnterLocal(const InteractionEventArgs& args) {
  if (m_IgnoreSocketSelectedCallback && IsSocket(args.interactorObject)) return;
  Hovered(true);
  if (m_SyncHover) CallRpc("OnHoverOwnerRpc", SendTo::Owner(), true, LocalClientId());
}

void NetworkBaseInteractable::OnHoverExitLocal(const InteractionEventArgs&) {
  Hovered(false);
  if (m_SyncHover) CallRpc("OnHoverOwnerRpc", SendTo::Owner(), false, LocalClientId());
}

// Runs on the owning peer, so HoverNetworkedEventServer is raised there, whatever its name
// suggests.
void NetworkBaseInteractable::OnHoverOwnerRpc(bool entered, ClientId clientId) {
  CallRpc("OnHoverRpc", SendTo::Everyone(), entered, clientId);
  if (m_UseHoverEvents) HoverNetworkedEventServer.Invoke(entered);
}

void NetworkBaseInteractable::OnHoverRpc(bool entered, ClientId clientId) {
  // The originating peer already called Hovered in its local handler; without this test its event
  // would fire twice.
  if (clientId == LocalClientId()) return;
  Hovered(entered);
  // When a hover ends on an object that is being held, the index returns to 4, not 0, so the held
  // look survives.
  SetAffordance(entered ? 2 : m_IsInteracting.Value() ? 4 : 0);
}

void NetworkBaseInteractable::Hovered(bool entered) {
  if (m_UseHoverEvents) HoverNetworkedEventAll.Invoke(entered);
}

// ---------------------------------------------------------------- select

void NetworkBaseInteractable::OnSelectEnteredLocal(const InteractionEventArgs& args) {
  // CanHold has to be asked before the flag is set below; afterwards it would answer false unless
  // override is allowed.
  if ((IsSocket(args.interactorObject) && m_IgnoreSocketSelectedCallback) || !CanHold()) return;
  Selected(true);
  if (m_SyncSelect) CallRpc("OnSelectOwnerRpc", SendTo::Owner(), true, LocalClientId());
  // Only the owner can set the flag at once. Another peer waits for OnSelectOwnerRpc to move
  // ownership, and its OnGainedOwnership then sets the flag from the live selection.
  if (IsOwner()) {
    m_IsInteracting.set_Value(true);
    if (auto* no = GetNetworkObject()) no->SetOwnershipLock(true);
  }
}

void NetworkBaseInteractable::OnSelectExitedLocal(const InteractionEventArgs& args) {
  if (IsSocket(args.interactorObject) && m_IgnoreSocketSelectedCallback) return;
  auto* i = m_BaseInteractable.get();
  // With two hands on the object, letting go with one leaves it selected, so nothing is reported
  // until the second hand lets go.
  if ((i && i->isSelected()) || !IsSpawned()) return;
  Selected(false);
  if (m_SyncSelect) CallRpc("OnSelectOwnerRpc", SendTo::Owner(), false, LocalClientId());
  if (IsOwner()) {
    m_IsInteracting.set_Value(false);
    if (auto* no = GetNetworkObject()) no->SetOwnershipLock(false);
    RelinquishOwnershipAfterTime();
  }
}

void NetworkBaseInteractable::OnSelectOwnerRpc(bool selected, ClientId clientId) {
  CallRpc("OnSelectRpc", SendTo::Everyone(), selected, clientId);
  auto* no = GetNetworkObject();
  // Only a select moves ownership, and only to a client that does not have it yet. The lock is
  // lifted first so that it cannot stand in the way of the transfer; the new owner sets it again
  // in OnGainedOwnership.
  if (selected && no && clientId != no->OwnerClientId()) {
    no->SetOwnershipLock(false);
    no->ChangeOwnership(clientId);
  }
  SelectNetworkedEventServer.Invoke(selected);
}

void NetworkBaseInteractable::OnSelectRpc(bool selected, ClientId clientId) {
  // No affordance change here, unlike hover and activate: the held look follows the replicated
  // flag in OnIsInteractingChanged.
  if (clientId != LocalClientId()) Selected(selected);
}

// ---------------------------------------------------------------- activate

void NetworkBaseInteractable::OnActivateLocal(const InteractionEventArgs&) {
  // A peer whose grab is still waiting for ownership cannot activate. The RPC below therefore
  // normally goes to this same peer, which then passes it on to the others.
  if (!IsOwner()) return;
  Activated(true);
  if (m_SyncActivate) CallRpc("OnActivateOwnerRpc", SendTo::Owner(), true, LocalClientId());
}

void NetworkBaseInteractable::OnDeactivateLocal(const InteractionEventArgs&) {
  if (!IsOwner()) return;
  Activated(false);
  if (m_SyncActivate) CallRpc("OnActivateOwnerRpc", SendTo::Owner(), false, LocalClientId());
}

void NetworkBaseInteractable::OnActivateOwnerRpc(bool activate, ClientId clientId) {
  CallRpc("OnActivateRpc", SendTo::Everyone(), activate, clientId);
  if (m_UseActivateEvents) ActivateNetworkedEventServer.Invoke(activate);
}

void NetworkBaseInteractable::OnActivateRpc(bool activate, ClientId clientId) {
  if (clientId == LocalClientId()) return;
  Activated(activate);
  // Ending an activation falls back to 4 while the object is held and to 0 otherwise, the same
  // rule as for hover.
  SetAffordance(activate ? 5 : m_IsInteracting.Value() ? 4 : 0);
}

void NetworkBaseInteractable::Activated(bool activate) {
  if (m_UseActivateEvents) ActivateNetworkedEventAll.Invoke(activate);
}

void NetworkBaseInteractable::OnIsInteractingChanged(bool, bool newValue) {
  OnInteractingChanged.Invoke(newValue);
  SetAffordance(newValue ? 4 : 0);
  // SelectNetworkedEventAll follows the replicated flag and not the select RPCs, so handing an
  // object over while the flag stays true does not raise it again.
  SelectNetworkedEventAll.Invoke(newValue);
  // A grab during the countdown cancels the hand-back.
  if (newValue && IsOwner() && m_RelinquishToHostEnumerator.running()) StopRoutine(m_RelinquishToHostEnumerator);
}

}  // namespace XRMultiplayer
