#pragma once
// The networked companion of a shared-room XR interactable: whoever grabs the object becomes
// its owner, the object is locked to that owner and flagged as interacting on every peer
// while held, hover/select/activate are mirrored to the other peers, and an object that a
// failed ownership request left behind goes back to the session owner. Placed in the scene
// beside the interactable and a NetworkObject.
#include "platform/core/Event.h"
#include "platform/core/Routine.h"
#include "platform/netcode/NetworkObject.h"
#include "platform/xr/XRInteraction.h"

namespace XRMultiplayer {

class XRInteractableAffordanceStateProvider;

class NetworkBaseInteractable : public engine::net::NetworkBehaviour, public engine::xr::IXRInteractionFilter {
 public:
  NetworkBaseInteractable();

  bool m_AllowOverrideOwnership = false;
  float m_InteractionCheckTime = 2;
  bool m_IgnoreSocketSelectedCallback = true;
  bool m_ResetObjectOnDisconnect = true;
  bool m_RelinquishOwnershipAfterTime = true;
  float m_RelinquishOwnershipTime = 5;
  bool m_UseInteractingChangedEvent = false;
  bool m_SyncHover = false;
  bool m_UseHoverEvents = false;
  bool m_SyncSelect = true;
  bool m_UseSelectEvents = false;
  bool m_SyncActivate = true;
  bool m_UseActivateEvents = false;

  engine::Event<bool> OnInteractingChanged;
  engine::Event<bool> HoverNetworkedEventServer;
  engine::Event<bool> HoverNetworkedEventAll;
  engine::Event<bool> SelectNetworkedEventServer;
  engine::Event<bool> SelectNetworkedEventAll;
  engine::Event<bool> ActivateNetworkedEventServer;
  engine::Event<bool> ActivateNetworkedEventAll;

  bool isInteracting() const { return m_IsInteracting.Value(); }
  engine::xr::XRBaseInteractable* baseInteractable() const { return m_BaseInteractable.get(); }

  // Filters: the select and the hover filter make the same test.
  bool canProcess() const override { return isActiveAndEnabled(); }
  bool Process(engine::xr::XRBaseInteractor* interactor, engine::xr::XRBaseInteractable* interactable) override;

  virtual void ResetObject();
  void RelinquishOwnershipAfterTime();
  bool IsSelectedBySocket() const;
  engine::Routine CheckForOwnerInteraction();
  engine::Routine RelinquishOwnershipToHost();
  void SetupListeners(bool setup);
  virtual bool CanHold() const { return !m_IsInteracting.Value() || m_AllowOverrideOwnership; }

 protected:
  engine::net::NetworkVariable<bool> m_IsInteracting;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnNetworkSpawn() override;
  void OnNetworkDespawn() override;
  void OnGainedOwnership() override;
  void OnLostOwnership() override;

  // The wake-up set-up; false when a required sibling is missing (the component is off then).
  virtual bool SetUp();
  virtual void OnHoverEnterLocal(const engine::xr::InteractionEventArgs& args);
  virtual void OnHoverExitLocal(const engine::xr::InteractionEventArgs& args);
  virtual void OnHoverOwnerRpc(bool entered, engine::net::ClientId clientId);
  virtual void OnHoverRpc(bool entered, engine::net::ClientId clientId);
  virtual void Hovered(bool entered);
  virtual void OnSelectEnteredLocal(const engine::xr::InteractionEventArgs& args);
  virtual void OnSelectExitedLocal(const engine::xr::InteractionEventArgs& args);
  virtual void OnSelectOwnerRpc(bool selected, engine::net::ClientId clientId);
  virtual void OnSelectRpc(bool selected, engine::net::ClientId clientId);
  virtual void Selected(bool /*selected*/) {}
  virtual void OnActivateLocal(const engine::xr::InteractionEventArgs& args);
  virtual void OnDeactivateLocal(const engine::xr::InteractionEventArgs& args);
  virtual void OnActivateOwnerRpc(bool activate, engine::net::ClientId clientId);
  virtual void OnActivateRpc(bool activate, engine::net::ClientId clientId);
  virtual void Activated(bool activate);
  virtual void OnIsInteractingChanged(bool oldValue, bool newValue);

  static bool IsSocket(const engine::xr::XRBaseInteractor* interactor);
  engine::net::ClientId LocalClientId() const;
  void SetAffordance(int index);

  engine::Ref<engine::xr::XRBaseInteractable> m_BaseInteractable;
  engine::Vector3 m_OriginalPosition;
  engine::Quaternion m_OriginalRotation;
  engine::Vector3 m_OriginalScale{1, 1, 1};
  engine::Ref<engine::xr::XRInteractionManager> m_InteractionManager;
  engine::Ref<XRInteractableAffordanceStateProvider> m_AffordanceStateProvider;
  engine::RoutineHandle m_HostInteractionCheckEnumerator;
  engine::RoutineHandle m_RelinquishToHostEnumerator;

 private:
  std::vector<engine::ScopedConnection> listeners_;
  engine::ScopedConnection interactingConnection_;
  bool setUp_ = false;
};

}  // namespace XRMultiplayer
