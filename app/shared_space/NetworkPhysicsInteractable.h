#pragma once
// A shared-room prop that players grab, throw and knock into each other: frozen where the
// scene put it until first handled, its measured velocity carried over a change of owner, a
// held or faster prop taking ownership of a free prop it hits so one peer simulates both, an
// unanswered ownership request timing out, and a reset without a physics kick.
#include <array>

#include "app/shared_space/NetworkBaseInteractable.h"
#include "platform/physics/Rigidbody.h"

namespace engine {
class Collider;
}

namespace XRMultiplayer {

class ClientNetworkTransform;

class NetworkPhysicsInteractable : public NetworkBaseInteractable {
 public:
  NetworkPhysicsInteractable();

  bool m_AllowCollisionOwnershipExchange = true;
  float m_MinExchangeVelocityMagitude = 0.025f;
  bool spawnLocked = true;

  bool lockedOnSpawn() const { return m_LockedOnSpawn.Value(); }
  bool requestingOwnership() const { return m_RequestingOwnership; }

  void RequestOwnership();
  bool OwnershipTransferBlocked() const;
  void ResetObjectPhysics();
  bool IsMovingFaster(const engine::Rigidbody& otherBody) const;
  engine::Vector3 GetWorldVelocity() const;
  void ResetObject() override;

  // How long an ownership request waits for its answer, from the round-trip time.
  static double RequestTimeOutSeconds(double roundTripMilliseconds);

 protected:
  engine::net::NetworkVariable<bool> m_LockedOnSpawn;
  engine::net::NetworkVariable<bool> m_ResettingObject;

  bool SetUp() override;
  void Update() override;
  void OnNetworkSpawn() override;
  void OnNetworkDespawn() override;
  void OnGainedOwnership() override;
  void OnLostOwnership() override;
  void OnSelectEnteredLocal(const engine::xr::InteractionEventArgs& args) override;
  void OnSelectExitedLocal(const engine::xr::InteractionEventArgs& args) override;
  void OnIsInteractingChanged(bool oldValue, bool newValue) override;

 private:
  static constexpr int m_FramesToCalculate = 3;
  void OnCollisionEnter(engine::Collider& other);
  void OnObjectPhysicsReset(bool resetting);
  void ApplyLock(bool locked);
  void SetTransformSync(bool on);
  bool MayWriteNetworkState() const;
  engine::Routine CheckOwnershipRoutine();
  engine::Routine RestoreAfterPhysicsStep(bool wasKinematic, engine::RigidbodyInterpolation interpolation);

  bool m_RequestingOwnership = false;
  engine::Ref<ClientNetworkTransform> m_ClientNetworkTransform;
  engine::Ref<engine::Rigidbody> m_Rigidbody;
  engine::Ref<engine::Collider> m_Collider;
  engine::RoutineHandle checkOwnershipRoutine;
  engine::RoutineHandle resetRoutine_;
  bool savedKinematic_ = false;
  engine::RigidbodyInterpolation savedInterpolation_ = engine::RigidbodyInterpolation::None;
  bool m_PauseVelocityCalcuations = false;
  engine::Vector3 m_AverageVelocity;
  std::array<engine::Vector3, m_FramesToCalculate> m_CurrentCalculatedVelocity{};
  int m_CurrentFrame = 0;
  engine::Vector3 m_PrevPos;
  engine::ScopedConnection resettingConnection_, lockedConnection_, collisionConnection_;
};

// The networked companion of an XR socket: off for a moment after the network starts, and it
// puts the prop it holds back when the network stops.
class NetworkSocketInteractor : public engine::net::NetworkBehaviour {
 public:
  engine::xr::XRSocketInteractor* socketInteractor() const { return m_SocketInteractor.get(); }

 protected:
  void Awake() override;
  void OnNetworkSpawn() override;
  void OnNetworkDespawn() override;

 private:
  engine::Routine DisableRoutine();
  engine::Ref<engine::xr::XRSocketInteractor> m_SocketInteractor;
  engine::RoutineHandle m_DisableRoutine;
};

}  // namespace XRMultiplayer
