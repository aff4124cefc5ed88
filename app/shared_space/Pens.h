#pragma once
// The shared room's pens and billboards. A pen is a networked physics prop whose activation
// every peer hears; each peer draws its own copy of a stroke from the pen's motion and those
// activations, and deletes only its own copy. A billboard is a held sign that turns to face
// the head of the player who holds it.
#include <functional>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/Routine.h"
#include "platform/core/TurnToFace.h"
#include "platform/graphics/TrailRenderer.h"
#include "platform/math/Math.h"
#include "platform/netcode/NetworkObject.h"

namespace engine {
class GameObject;
class MeshRenderer;
}  // namespace engine
namespace engine::xr {
struct InteractionEventArgs;
}

namespace XRMultiplayer {

class NetworkPhysicsInteractable;

// One stroke: follows the pen tip while drawn, then becomes a hoverable object that a user
// deletes by activating it.
class PenTrail : public engine::Behaviour {
 public:
  bool m_UseLifetime = false;
  float m_ObjectLifetimeInSeconds = 900;
  engine::Color m_StartColor = engine::Color::white();
  float m_StartWidth = 0;

  engine::TrailRenderer* trailRenderer() const { return m_TrailRenderer.get(); }
  engine::GameObject* spawnedInteractableObject() const { return m_SpawnedInteractableObject.get(); }

  void SetColor(engine::Color color);
  void UpdateColor(engine::Color color);
  void CreateInteractableTrail();
  void HoverEntered(const engine::xr::InteractionEventArgs& args);
  void HoverExited(const engine::xr::InteractionEventArgs& args);
  void DestroyTrail(const engine::xr::InteractionEventArgs& args);

 protected:
  void Awake() override;

 private:
  engine::Routine DestroyAfterLifetime();
  engine::Ref<engine::TrailRenderer> m_TrailRenderer;
  engine::Ref<engine::GameObject> m_SpawnedInteractableObject;
};

}  // namespace XRMultiplayer

class SimplePen : public engine::Behaviour {
 public:
  // Makes a stroke object (it carries a PenTrail and a trail renderer).
  std::function<engine::GameObject*()> m_TrailRendererTemplate;
  engine::Ref<engine::Transform> m_PenTipTransform;
  engine::Ref<engine::MeshRenderer> m_PenTipRenderer;

  engine::Color currentColor() const { return m_CurrentColor; }
  XRMultiplayer::PenTrail* currentTrail() const { return m_CurrentTrailRenderer.get(); }
  // The strokes this pen started that still exist.
  std::vector<XRMultiplayer::PenTrail*> penTrails() const;

  void SetColor();
  void ToggleDrawing(bool toggle);
  void ConnectedToNetworkGame(bool connected);

 protected:
  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  engine::Ref<XRMultiplayer::NetworkPhysicsInteractable> m_NetworkInteractable;
  engine::Ref<XRMultiplayer::PenTrail> m_CurrentTrailRenderer;
  engine::Color m_CurrentColor = engine::Color::white();
  std::vector<engine::Ref<XRMultiplayer::PenTrail>> m_PenTrails;
  engine::ScopedConnection connected_;
};

class NetworkBillboard : public engine::net::NetworkBehaviour {
 public:
  engine::TurnToFace* turnToFace() const { return m_TurnToFace.get(); }
  void IsHeldChanged(bool current);
  void Selected(bool selected);

 protected:
  void Start() override;

 private:
  engine::Ref<engine::TurnToFace> m_TurnToFace;
};
