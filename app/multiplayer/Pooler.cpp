/*
 * Keeps deactivated copies for reuse, so that not every request has to make an object. GetItem
 * takes from the back of the held list or makes a copy, and ReturnItem stores the object or
 * destroys it; both throw until Start has run.
 */
#include "app/multiplayer/Pooler.h"

#include <algorithm>
#include <stdexcept>

#include "platform/core/GameObject.h"

namespace XRMultiplayer {

void Pooler::Start() {
  m_Pool.reserve(static_cast<std::size_t>(std::max(0, m_DefaultCapacity)));
  m_Built = true;
}

engine::GameObject* Pooler::MakeCopy() {
  engine::GameObject* copy = m_Template ? m_Template() : nullptr;
  if (copy && m_ParentUnderTransform) copy->transform().SetParent(&transform(), true);
  return copy;
}

engine::GameObject* Pooler::GetItem() {
  if (!m_Built) throw std::logic_error("The pool is used before it was built");
  engine::GameObject* item = nullptr;
  while (!item && !m_Pool.empty()) {
    item = m_Pool.back().get();  // a held object destroyed elsewhere is skipped
    m_Pool.pop_back();
  }
  // Without a template, or when it yields nothing, the caller gets null.
  if (!item) item = MakeCopy();
  if (item) item->SetActive(true);
  return item;
}

void Pooler::ReturnItem(engine::GameObject* item) {
  if (!m_Built) throw std::logic_error("The pool is used before it was built");
  if (!item) return;
  if (m_UseCollectionChecks &&
      std::any_of(m_Pool.begin(), m_Pool.end(), [&](const auto& held) { return held.get() == item; }))
    throw std::logic_error("Trying to release an object that has already been released to the pool.");
  // The maximum bounds only the objects held here, not those handed out.
  if (static_cast<int>(m_Pool.size()) < m_MaxCapacity) {
    item->SetActive(false);
    m_Pool.emplace_back(item);
  } else {
    engine::Object::Destroy(item);
  }
}

}  // namespace XRMultiplayer
