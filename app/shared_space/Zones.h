#pragma once
// Trigger-driven parts of the shared room: a trigger forwarder, a trigger that tells every peer
// the local user walked in, a powered anti-gravity zone, a kill zone, and the rig's resetter
// that keeps the user inside the play volume.
#include <functional>
#include <vector>

#include "platform/core/Event.h"
#include "platform/math/Math.h"
#include "platform/netcode/NetworkObject.h"

namespace engine {
class Collider;
class CharacterController;
class Rigidbody;
namespace xr {
class TeleportationProvider;
}
}  // namespace engine

namespace XRMultiplayer {

class NetworkBaseInteractable;
class Pooler;

// Forwards the trigger contacts of one collider to listeners in code.
class SubTrigger : public engine::Behaviour {
 public:
  engine::Signal<engine::Collider&, bool> OnTriggerAction;
  engine::Ref<engine::Collider> subTriggerCollider;  // unset: the collider on the same object

 protected:
  void Awake() override;

 private:
  engine::ScopedConnection entered_, exited_;
};

class AntiGravityZone : public engine::Behaviour {
 public:
  engine::Vector2 m_ObjectFloatSpeedRangeMin{4.5f, 12};
  engine::Vector2 m_ObjectFloatSpeedRangeMax{13, 15};
  engine::Vector2 m_PlayerFloatSpeedRangeMin{0, 0};
  engine::Vector2 m_PlayerFloatSpeedRangeMax{0.025f, 0.075f};
  float m_MaxObjectVelocityThreshold = 4;
  engine::Ref<SubTrigger> m_AntiGravitySubTrigger;
  engine::Ref<engine::GameObject> m_Renderer;  // the zone's visible volume
  std::vector<engine::Ref<engine::GameObject>> m_BlackHoleObjects;

  float currentSpeed = 0;
  engine::Vector2 floatSpeedRange() const { return m_FloatSpeedRange; }
  engine::Vector2 playerFloatSpeedRange() const { return m_PlayerFloatSpeedRange; }
  bool isPowered() const { return m_IsPowered; }
  bool isBlackHole() const { return m_IsBlackHole; }
  std::size_t bodiesInZone() const { return m_RigidbodyList.size(); }

  void PowerOn();
  void PowerOff();
  void UpdateSpeed(float value);
  void ToggleBlackHole(bool toggle);
  void SubTriggered(engine::Collider& other, bool entered);

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void SubTriggerEntered(engine::Collider& other);
  void SubTriggerExited(engine::Collider& other);
  void FixedStep();
  void ForgetCharacter();
  void ShowBlackHole(bool show);
  void SetTrigger(bool on);
  void SetZoneRenderer(bool on);

  engine::Vector2 m_FloatSpeedRange;
  engine::Vector2 m_PlayerFloatSpeedRange;
  engine::Ref<engine::CharacterController> m_CharacterController;
  std::vector<engine::Ref<engine::Rigidbody>> m_RigidbodyList;
  bool m_IsBlackHole = false;
  bool m_IsPowered = false;
  std::uint32_t random_ = 0x2545F491u;
  float Draw(engine::Vector2 range);
  engine::ScopedConnection subscription_, stepConnection_;
};

// Sits on the user's rig: sends it back to the reset position when it leaves the play volume.
class CharacterResetter : public engine::Behaviour {
 public:
  engine::Vector2 m_MinMaxHeight{-2.5f, 25};
  float m_ResetDistance = 75;
  engine::Vector3 offlinePosition{0, 0.5f, -12};
  engine::Vector3 onlinePosition{0, 0.15f, 0};
  engine::Vector3 resetPosition() const { return m_ResetPosition; }

  void ResetPlayer() { ResetPlayer(m_ResetPosition); }
  void ResetPlayer(engine::Vector3 destination);
  void SetPlayerToOnlinePosition() { ResetPlayer(onlinePosition); }
  void SetPlayerToOfflinePosition() { ResetPlayer(offlinePosition); }
  void UpdateResetPosition(bool connected);

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Start() override;
  void Update() override;

 private:
  engine::Ref<engine::xr::TeleportationProvider> m_TeleportationProvider;
  engine::Vector3 m_ResetPosition;
  engine::ScopedConnection connected_;
};

// The kill zone: networked props that fall in are destroyed (the scene's own are spared), the
// user is sent back to the reset position, shots are recalled to their pool, and a pooled
// effect marks the spot.
class NetworkObjectDestroyer : public engine::net::NetworkBehaviour {
 public:
  NetworkObjectDestroyer();
  engine::Ref<SubTrigger> m_SubTrigger;
  float m_YOffset = 0.1f;
  std::vector<engine::Ref<NetworkBaseInteractable>> m_UndestroyableInteractables;
  engine::Vector3 m_ResetPosition;  // where a user who falls in is sent

  void Triggered(engine::Collider& other, bool entered);
  void PlayDestroyEffect(engine::Vector3 position);
  std::size_t handledCount() const { return m_DestroyedInteractables.size(); }

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  engine::Routine ReturnLater(engine::Ref<engine::GameObject> effect);
  std::vector<engine::Ref<NetworkBaseInteractable>> m_DestroyedInteractables;
  engine::Ref<Pooler> m_ParticlePooler;
  engine::ScopedConnection subscription_;
};

}  // namespace XRMultiplayer

// Tells every peer that the local user's rig entered the trigger, with the local client id.
class NetworkTrigger : public engine::net::NetworkBehaviour {
 public:
  NetworkTrigger();
  engine::Event<std::uint64_t> m_NetworkedTriggerEvent;

 protected:
  void Awake() override;

 private:
  engine::ScopedConnection entered_;
};
