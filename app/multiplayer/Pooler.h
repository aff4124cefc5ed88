#pragma once
// A pool of copies of one template object; the pool is built when the component first runs.
#include <functional>
#include <vector>

#include "platform/core/Component.h"

namespace XRMultiplayer {

class Pooler : public engine::Behaviour {
 public:
  std::function<engine::GameObject*()> m_Template;  // makes one copy
  bool m_UseCollectionChecks = true;
  int m_DefaultCapacity = 30;
  int m_MaxCapacity = 1000;
  bool m_ParentUnderTransform = false;

  // An active object, reused when the pool holds one.
  engine::GameObject* GetItem();
  // Deactivates the object and keeps it; beyond the maximum it is destroyed. Returning an
  // object the pool already holds throws (with collection checks on).
  void ReturnItem(engine::GameObject* item);
  std::size_t heldCount() const { return m_Pool.size(); }

 protected:
  void Start() override;

 private:
  engine::GameObject* MakeCopy();
  std::vector<engine::Ref<engine::GameObject>> m_Pool;
  bool m_Built = false;
};

// A pooler the projectile launcher finds by type.
class PoolerProjectiles : public Pooler {};

}  // namespace XRMultiplayer
