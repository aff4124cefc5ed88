#pragma once
// The slingshot station's slingshots: pull the bucket, let go, and a shot flies on every peer;
// only the bucket owner's copy can hit and score.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "app/minigames/MiniGameBase.h"
#include "app/shared_space/Projectile.h"
#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/Routine.h"
#include "platform/math/Math.h"

namespace engine {
class Collider;
class GameObject;
class LineRenderer;
class Rigidbody;
class Transform;
}  // namespace engine

namespace XRMultiplayer {
class NetworkPhysicsInteractable;
class TargetManager;
}

namespace XRMultiplayer::MiniGames {

class SlingshotVisualUpdater;

// The slingshot station's score game: every target that the local contestant's shots hit adds
// its value to the local running score, which every peer is told.
class MiniGame_Slingshot : public MiniGameBase {
 public:
  std::vector<engine::Ref<SlingshotVisualUpdater>> m_Slingshots;
  float m_PreGameHeight = 0.65f;
  float m_StartGameHeight = 0.65f;

  int currentPlayerScore() const { return m_CurrentPlayerScore; }
  TargetManager* targetManager() const { return m_TargetManager.get(); }

  void SetupGame() override;
  void StartGame() override;
  void UpdateGame(float deltaTime) override;
  void FinishGame(bool submitScore) override;
  void LocalPlayerHitTarget(int targetValue);
  void SetSlingshotHeights(float height);

 protected:
  void Start() override;

 private:
  engine::Ref<TargetManager> m_TargetManager;
  int m_CurrentPlayerScore = 0;
};

// A shot that is made for one release and destroys itself; it tells its listeners what the
// target it hit was worth.
class SlingshotProjectile : public Projectile {
 public:
  engine::Signal<SlingshotProjectile&, int> localPlayerHitTarget;
  float m_LifeTime = 10;
  engine::Ref<engine::Collider> m_Collider;
  engine::Ref<engine::Rigidbody> m_Rigidbody;

  // `launchForce` is the starting velocity.
  void LaunchProjectile(engine::Vector3 launchForce, bool isLocalPlayer, engine::Color playerColor);
  bool colliderOn() const;

 protected:
  void Start() override;
  void HitTarget(Target& target) override;

 private:
  engine::Routine DestroyLater();
  engine::Routine ColliderOnLater();
};

// Draws the bands and the aim line, works out the shot from the pull, returns the bucket and
// sets the slingshot's height.
class SlingshotVisualUpdater : public engine::Behaviour {
 public:
  engine::Ref<engine::LineRenderer> trajectoryLineRenderer;
  engine::Ref<engine::Rigidbody> m_Rigidbody;
  engine::Ref<engine::Rigidbody> m_BucketRigibody;
  engine::Ref<engine::Transform> m_ShotCenterTransform;
  std::vector<engine::Ref<engine::LineRenderer>> m_LineRenderers;
  std::vector<engine::Ref<engine::Transform>> m_LineEndTransforms;
  engine::Vector2 m_MinMaxDistance{0, 1};
  engine::Vector2 m_MinMaxLineSize{0.05f, 0.01f};
  engine::Vector2 m_MinMaxShotForce{5, 20};
  float m_ForceMultiplier = 2;
  float m_MaxDebugShowDistance = 2;
  float m_BucketResetTime = 0.35f;
  float m_ColorDivisor = 5;
  float m_LineDisplayDistance = 2;
  bool m_LockBucketRotation = true;

  float m_ShotForce = 0;
  engine::Vector3 m_AimDirection;

  void ResetSlingshot(float height);
  void ResetBucketPosition();
  engine::Vector3 GetShotForce() const { return m_AimDirection * m_ShotForce; }
  void ShowAimLine(bool show);

 protected:
  void Awake() override;
  void LateUpdate() override;

 private:
  engine::Routine HeightRoutine(float height);
  engine::Routine BucketReturnRoutine();
  engine::Vector3 m_ResetPosition;
  engine::Quaternion m_ResetRotation;
  engine::RoutineHandle heightRoutine_, bucketRoutine_;

  // What the handles above lead to, as of one version of the object tree and the handles then:
  // a destroy grows the version, so the pointers kept are live while both hold.
  struct Resolved {
    std::uint64_t tree = ~std::uint64_t{0};
    std::vector<engine::Ref<engine::LineRenderer>> lineRefs;
    std::vector<engine::Ref<engine::Transform>> endRefs;
    engine::Ref<engine::Rigidbody> bucketRef;
    engine::Ref<engine::Transform> centreRef;
    engine::Ref<engine::LineRenderer> aimRef;
    std::vector<std::pair<engine::LineRenderer*, std::pair<engine::Transform*, engine::Transform*>>> bands;  // band, its transform, end
    engine::Transform* bucket = nullptr;
    engine::Transform* centre = nullptr;
    engine::LineRenderer* aim = nullptr;
  };
  Resolved resolved_;
  void Resolve();
};

class Slingshot : public engine::Behaviour {
 public:
  std::function<engine::GameObject*()> m_ProjectileTemplate;  // makes one shot
  engine::Ref<engine::GameObject> m_ProjectileProxyObject;
  engine::Ref<NetworkPhysicsInteractable> m_BucketInteractable;
  float m_ResetTime = 1;
  std::vector<engine::Ref<engine::Collider>> m_CollidersToIgnore;
  engine::Ref<MiniGame_Slingshot> m_MiniGame;  // unset: the one among the parents

  void OnBucketHeldChanged(bool current);
  void ShootProjectile();
  void OnLocalPlayerHitTarget(SlingshotProjectile& projectile, int targetValue);

 protected:
  void Start() override;

 private:
  engine::Routine ShowProxyLater();
  engine::Ref<SlingshotVisualUpdater> m_SlingshotVisualUpdater;
  std::vector<std::pair<engine::Ref<SlingshotProjectile>, engine::ScopedConnection>> scoring_;
};

}  // namespace XRMultiplayer::MiniGames
