#include "platform/physics/PhysicsWorld.h"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <LinearMath/btTransformUtil.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <unordered_map>

#include "platform/core/Player.h"
#include "platform/physics/Rigidbody.h"

namespace engine {

namespace {

// Longer rays lose precision in the world's float maths and reach nothing anyway.
constexpr float kMaxRayLength = 100000.0f;
// Up to this many objects a ray tests each box in turn rather than walk the broadphase's trees.
constexpr std::size_t kFlatRayTest = 256;
// A shape thinner than this still has an inside, so a flat quad can be hit.
constexpr float kMinHalfExtent = 1e-4f;

btVector3 ToBt(Vector3 v) { return {v.x, v.y, v.z}; }

Vector3 Abs(Vector3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

// The shape in world units: what decides whether Bullet's shape must be made again.
struct ScaledShape {
  ColliderShape::Kind kind = ColliderShape::Kind::None;
  Vector3 half;
  float radius = 0;
  float cylinder = 0;  // capsule: the straight part between the caps
  int direction = 1;
  bool operator==(const ScaledShape&) const = default;
};

ScaledShape Scale(const ColliderShape& s, Vector3 scale) {
  ScaledShape out;
  out.kind = s.kind;
  Vector3 a = Abs(scale);
  switch (s.kind) {
    case ColliderShape::Kind::None: break;
    case ColliderShape::Kind::Box: {
      Vector3 h = Vector3::Scale(Abs(s.size), a) * 0.5f;
      out.half = {std::max(h.x, kMinHalfExtent), std::max(h.y, kMinHalfExtent), std::max(h.z, kMinHalfExtent)};
      break;
    }
    case ColliderShape::Kind::Sphere:
      out.radius = std::max(std::fabs(s.radius) * std::max({a.x, a.y, a.z}), kMinHalfExtent);
      break;
    case ColliderShape::Kind::Capsule: {
      float axis = s.direction == 0 ? a.x : s.direction == 2 ? a.z : a.y;
      float across = s.direction == 0 ? std::max(a.y, a.z) : s.direction == 2 ? std::max(a.x, a.y) : std::max(a.x, a.z);
      out.radius = std::max(std::fabs(s.radius) * across, kMinHalfExtent);
      out.cylinder = std::max(std::fabs(s.height) * axis - 2 * out.radius, 0.0f);
      out.direction = s.direction;
      break;
    }
  }
  return out;
}

std::unique_ptr<btCollisionShape> MakeShape(const ScaledShape& s) {
  switch (s.kind) {
    case ColliderShape::Kind::None: return nullptr;
    case ColliderShape::Kind::Box: {
      auto box = std::make_unique<btBoxShape>(ToBt(s.half));
      box->setMargin(0);  // exact faces: distances along rays decide which hit wins
      return box;
    }
    case ColliderShape::Kind::Sphere: return std::make_unique<btSphereShape>(s.radius);
    case ColliderShape::Kind::Capsule:
      if (s.direction == 0) return std::make_unique<btCapsuleShapeX>(s.radius, s.cylinder);
      if (s.direction == 2) return std::make_unique<btCapsuleShapeZ>(s.radius, s.cylinder);
      return std::make_unique<btCapsuleShape>(s.radius, s.cylinder);
  }
  return nullptr;
}

struct Entry {
  Ref<Collider> collider;
  std::unique_ptr<btCollisionObject> object;
  std::unique_ptr<btCollisionShape> shape;
  ScaledShape scaled;
  Vector3 position;
  Quaternion rotation;
  bool inWorld = false;
  // A rigid body's collider is a Bullet body; every other one a fixed object.
  bool isBody = false;
  bool kinematic = false;
  float mass = 0;
  bool trigger = false;
  bool hasBody = false;  // a rigid body on the collider's object, the body's own or not
  bool character = false;  // a character controller, which ray casts pass through
  const Transform* transform = nullptr;  // the collider's, for as long as it lives
  std::uint64_t key = 0;  // the collider's id
  std::uint64_t transformKey = 0;
  // The transform's pose version and the shape that position, rotation and the scaled shape
  // were taken at: while both hold, the collider has neither moved nor changed its shape.
  std::uint64_t poseVersion = ~std::uint64_t{0};
  ColliderShape shapeSeen;
  // The object's rigid body as of one version of the object tree.
  Ref<Rigidbody> rigidbody;
  std::uint64_t rigidbodyTree = ~std::uint64_t{0};
  void Placed(const Transform& t, const ColliderShape& shape) {
    poseVersion = t.poseVersion();
    shapeSeen = shape;
  }
  bool Unmoved(const Transform& t, const ColliderShape& shape) const {
    return poseVersion == t.poseVersion() && shapeSeen == shape;
  }
  // A mesh's bounds change without a settings write: such a shape is read at every sync.
  bool polled = false;
  // A fixed object that moved or joined since the last step: it meets what it overlaps at the
  // next one, and rests again after it.
  bool awake = false;
  // A body found asleep by the last write-back: while Bullet lets it sleep, it is as written.
  bool readAsleep = false;
  btRigidBody* body() const { return isBody ? static_cast<btRigidBody*>(object.get()) : nullptr; }
};

btTransform ToBt(Vector3 p, Quaternion q) { return btTransform(btQuaternion(q.x, q.y, q.z, q.w), ToBt(p)); }
btVector3 Factor(RigidbodyConstraints c, int firstBit) {
  auto bit = [&](int i) { return (static_cast<std::uint32_t>(c) & (1u << (firstBit + i))) ? 0.0f : 1.0f; };
  return {bit(0), bit(1), bit(2)};
}

// The last rays cast and the shapes each met, in the order the broadphase gave them, before any
// switch, layer or trigger was asked. A ray tested box by box holds while no collider joined,
// left or was made again and no box it crosses changed (other users' hands move elsewhere on
// most frames); one that walked the broadphase's trees holds while no collider moved at all.
struct RayCache {
  struct ShapeHit {
    const Entry* entry;
    float t;
    Vector3 normal;  // in the shape's frame
  };
  struct CastRay {
    Vector3 origin, direction;
    float length = 0;
    bool flat = false;
    std::uint64_t structure = ~std::uint64_t{0};
    std::uint64_t geometry = ~std::uint64_t{0};
    // The segment as the box test takes it, and the box around it.
    btVector3 from, lo, hi, inverse;
    unsigned signs[3] = {0, 0, 0};
    btScalar lambdaMax = 0;
    std::vector<ShapeHit> hits;
  };
  std::array<CastRay, 8> rays;
  std::size_t next = 0;
  // A box (before and after a change, joined) changed: the rays it may have met or may meet now
  // are cast anew.
  void Changed(const btVector3& lo, const btVector3& hi) {
    for (CastRay& r : rays) {
      if (!r.flat || r.structure == ~std::uint64_t{0}) continue;
      if (lo.x() > r.hi.x() || lo.y() > r.hi.y() || lo.z() > r.hi.z() || hi.x() < r.lo.x() || hi.y() < r.lo.y() ||
          hi.z() < r.lo.z())
        continue;
      const btVector3 bounds[2] = {lo, hi};
      btScalar t = 0;
      if (btRayAabb2(r.from, r.inverse, r.signs, bounds, t, 0, r.lambdaMax)) r.structure = ~std::uint64_t{0};
    }
  }
  void Changed(const btCollisionObject& object) {
    if (const btBroadphaseProxy* proxy = object.getBroadphaseHandle()) Changed(proxy->m_aabbMin, proxy->m_aabbMax);
  }
};

}  // namespace

// Keeps apart the pairs of colliders told to ignore each other, and the pairs of which neither
// belongs to a rigid body: those (triggers over fixed colliders or over each other, such as the
// hands of the avatars gathered at a spawn) neither collide nor report a touch. A collider whose
// object gains or loses its body joins the world again, so its pairs are looked at anew.
struct IgnoreFilter final : btOverlapFilterCallback {
  const std::set<std::pair<std::uint64_t, std::uint64_t>>* ignored = nullptr;
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) || !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
      return false;
    auto* a = static_cast<const Entry*>(static_cast<const btCollisionObject*>(p0->m_clientObject)->getUserPointer());
    auto* b = static_cast<const Entry*>(static_cast<const btCollisionObject*>(p1->m_clientObject)->getUserPointer());
    if (!a || !b) return true;
    if (!a->hasBody && !b->hasBody) return false;
    if (ignored->empty() || !a->collider || !b->collider) return true;
    return !ignored->count(PairKey(*a->collider.get(), *b->collider.get()));
  }
  static std::uint64_t Key(const Collider& c) {
    return (static_cast<std::uint64_t>(c.id().index) << 32) | c.id().generation;
  }
  static std::pair<std::uint64_t, std::uint64_t> PairKey(const Collider& a, const Collider& b) {
    const std::uint64_t ka = Key(a), kb = Key(b);
    return {std::min(ka, kb), std::max(ka, kb)};
  }
};

// Bullet brings the box of every active object up to date at each step, fixed objects awake
// included; each such update also moves the object into the broadphase's set of moving ones. The
// sync updates a fixed object's box whenever it moves it, so the step leaves them alone.
struct BulletWorld final : btDiscreteDynamicsWorld {
  using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
  RayCache* rays = nullptr;
  // Brings the box of an object that moved up to date; the rays that met its old box or meet
  // the new one are cast anew (whenever it moved: a turn can leave the box as it was). At a step
  // only a changed box counts, as a body the step moves is looked at again after it.
  void UpdateBox(btCollisionObject* object, bool moved = true) {
    const btBroadphaseProxy* proxy = object->getBroadphaseHandle();
    if (!proxy) {
      updateSingleAabb(object);
      return;
    }
    btVector3 lo = proxy->m_aabbMin, hi = proxy->m_aabbMax;
    updateSingleAabb(object);
    if (!moved && lo == proxy->m_aabbMin && hi == proxy->m_aabbMax) return;
    lo.setMin(proxy->m_aabbMin);
    hi.setMax(proxy->m_aabbMax);
    rays->Changed(lo, hi);
  }
  void updateAabbs() override {
    for (int i = 0; i < m_collisionObjects.size(); ++i) {
      btCollisionObject* object = m_collisionObjects[i];
      if (object->isStaticObject() && !object->isKinematicObject()) continue;
      if (getForceUpdateAllAabbs() || object->isActive()) UpdateBox(object, false);
    }
  }
};

std::uint64_t KeyOf(ObjectId id) { return (static_cast<std::uint64_t>(id.index) << 32) | id.generation; }

struct PhysicsWorld::Impl {
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  BulletWorld world{&dispatcher, &broadphase, &solver, &configuration};
  // By collider id; entries own their Bullet objects.
  std::unordered_map<std::uint64_t, std::unique_ptr<Entry>> entries;
  // The colliders' transforms note their moves here, so a sync looks only at what moved in
  // this world, whatever moves elsewhere.
  std::shared_ptr<TransformMoveLog> moveLog = std::make_shared<TransformMoveLog>();
  std::vector<ObjectId> moved;       // the last sync's round of the log
  std::vector<std::uint64_t> touched;  // the entries a settled sync looks at
  // The entries on each watched transform (by transform id).
  std::unordered_map<std::uint64_t, std::vector<Entry*>> byTransform;
  std::vector<Entry*> polled;  // mesh colliders, whose boxes are read at every sync
  // The simulated bodies, in the order of `entries` (the order they are written back in), and
  // every entry in the Bullet world; made again after an entry joins, leaves or is rebuilt.
  std::vector<Entry*> bodies;
  std::vector<Entry*> linked;
  bool listsStale = true;
  // Grows whenever a collider may have moved, changed its shape, joined or left the Bullet world
  // (a sync that looked at one, a step with a body awake, an entry added or dropped).
  std::uint64_t geometry = 0;
  // The same, counting only colliders that are not triggers (or were not until then).
  std::uint64_t solid = 0;
  // Grows whenever a collider joined, left or was made again, or the settings changed: what
  // the order of `linked` and every shape hit depend on besides the boxes.
  std::uint64_t structure = 0;
  // Pairs may have stopped touching since the last report without a step (a collider left the
  // Bullet world, a pair was told to ignore each other).
  bool touchingStale = true;
  RayCache rays;
  // Fixed objects that rest after the next step. Bullet skips a pair of which neither is awake,
  // as it does for two sleeping bodies: a fixed object that did not move since the last step
  // meets a sleeping body just as it met it then.
  std::vector<Entry*> awake;
  // A simulated body was awake at the last write-back, or has been woken or made since.
  bool bodiesAwake = true;
  void Wake(Entry& e) {
    if (e.isBody || !e.object) return;
    e.object->forceActivationState(ACTIVE_TAG);
    if (!e.awake) awake.push_back(&e);
    e.awake = true;
  }
  void Rest() {
    for (Entry* e : awake) {
      e->awake = false;
      if (!e->isBody && e->object) e->object->forceActivationState(ISLAND_SLEEPING);
    }
    awake.clear();
  }
  // No body awake and no pair with an awake object (a kinematic body, a fixed object that moved):
  // a step would find nothing to touch, move or wake, so it is left out. What Bullet would still
  // do, the broadphase's upkeep, decides only about pairs too far apart to touch.
  bool Quiet() {
    if (bodiesAwake) return false;
    btOverlappingPairCache* pairs = world.getPairCache();
    const btBroadphasePair* pair = pairs->getOverlappingPairArrayPtr();
    for (int i = 0, n = pairs->getNumOverlappingPairs(); i < n; ++i)
      if (static_cast<const btCollisionObject*>(pair[i].m_pProxy0->m_clientObject)->isActive() ||
          static_cast<const btCollisionObject*>(pair[i].m_pProxy1->m_clientObject)->isActive())
        return false;
    return true;
  }
  void MakeLists() {
    if (!listsStale) return;
    bodies.clear();
    linked.clear();
    for (auto& [key, e] : entries) {
      if (e->isBody && !e->kinematic) bodies.push_back(e.get());
      if (e->inWorld) linked.push_back(e.get());
    }
    listsStale = false;
  }
  // Pairs touching after the last step (collider keys, smaller first) and whether a trigger.
  std::set<std::pair<std::uint64_t, std::uint64_t>> touching;
  // Pairs that never collide or touch (collider keys, smaller first).
  std::set<std::pair<std::uint64_t, std::uint64_t>> ignored;
  IgnoreFilter filter;

  static std::uint64_t Key(const Collider& c) {
    return (static_cast<std::uint64_t>(c.id().index) << 32) | c.id().generation;
  }
  void Unlink(Entry& e) {
    if (e.inWorld) {
      world.removeCollisionObject(e.object.get());
      touchingStale = true;
    }
    e.inWorld = false;
  }
  // Removes the entry; true when it was the last one on its transform.
  bool Drop(std::unordered_map<std::uint64_t, std::unique_ptr<Entry>>::iterator it) {
    Entry* e = it->second.get();
    Unlink(*e);
    if (e->polled) std::erase(polled, e);
    if (e->awake) std::erase(awake, e);
    bool last = false;
    if (auto t = byTransform.find(e->transformKey); t != byTransform.end()) {
      std::erase(t->second, e);
      if (t->second.empty()) {
        byTransform.erase(t);
        last = true;
      }
    }
    entries.erase(it);
    listsStale = true;
    ++geometry;
    ++solid;
    ++structure;
    return last;
  }
  ~Impl() {
    for (auto& [key, e] : entries) Unlink(*e);
  }
};

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {
  impl_->world.setGravity({0, -9.81f, 0});
  // Fixed colliders' boxes are brought up to date by the sync when they move, not at every step.
  impl_->world.setForceUpdateAllAabbs(false);
  impl_->filter.ignored = &impl_->ignored;
  impl_->world.getPairCache()->setOverlapFilterCallback(&impl_->filter);
  impl_->world.rays = &impl_->rays;
}

void PhysicsWorld::IgnoreCollision(const Collider& a, const Collider& b, bool ignore) {
  const auto pair = IgnoreFilter::PairKey(a, b);
  if (!ignore) {
    impl_->ignored.erase(pair);
    return;
  }
  impl_->ignored.insert(pair);
  // A pair that already overlaps stops touching at once.
  auto ea = impl_->entries.find(pair.first), eb = impl_->entries.find(pair.second);
  if (ea == impl_->entries.end() || eb == impl_->entries.end() || !ea->second->inWorld || !eb->second->inWorld) return;
  impl_->world.getPairCache()->removeOverlappingPair(ea->second->object->getBroadphaseHandle(),
                                                     eb->second->object->getBroadphaseHandle(), &impl_->dispatcher);
  impl_->touchingStale = true;
}

bool PhysicsWorld::IsIgnored(const Collider& a, const Collider& b) const {
  return impl_->ignored.count(IgnoreFilter::PairKey(a, b)) > 0;
}

void PhysicsWorld::Forget(const Collider& collider) {
  const std::uint64_t key = IgnoreFilter::Key(collider);
  std::erase_if(impl_->ignored, [key](const auto& pair) { return pair.first == key || pair.second == key; });
}
PhysicsWorld::~PhysicsWorld() = default;

PhysicsWorld& PhysicsWorld::Of(Player& player) {
  PhysicsWorld& w = player.Statics<PhysicsWorld>();
  if (!w.player_) {
    w.player_ = &player;
    w.stepConnection_ = ScopedConnection(player.fixedStep(), player.fixedStep().Connect([&w](double s) { w.Step(s); }));
  }
  return w;
}

void PhysicsWorld::Add(Collider& collider) {
  auto& slot = impl_->entries[Impl::Key(collider)];
  if (slot) return;
  slot = std::make_unique<Entry>();
  Transform& t = collider.transform();
  slot->collider = Ref<Collider>(&collider);
  slot->transform = &t;
  slot->key = Impl::Key(collider);
  slot->transformKey = KeyOf(t.id());
  slot->object = std::make_unique<btCollisionObject>();
  slot->object->setUserPointer(slot.get());
  slot->object->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
  slot->polled = dynamic_cast<MeshCollider*>(&collider) != nullptr;
  slot->character = dynamic_cast<CharacterController*>(&collider) != nullptr;
  if (slot->polled) impl_->polled.push_back(slot.get());
  impl_->byTransform[slot->transformKey].push_back(slot.get());
  if (t.moveLog() != impl_->moveLog) t.Watch(impl_->moveLog);
  impl_->listsStale = true;
  ++impl_->geometry;
  ++impl_->solid;
  ++impl_->structure;
  settingsSeen_ = ~std::uint64_t{0};  // the new entry is read whole at the next sync
}

void PhysicsWorld::Remove(Collider& collider) {
  auto it = impl_->entries.find(Impl::Key(collider));
  if (it == impl_->entries.end()) return;
  if (impl_->Drop(it) && collider.transform().moveLog() == impl_->moveLog) collider.transform().Watch(nullptr);
}

std::size_t PhysicsWorld::size() const { return impl_->entries.size(); }

std::uint64_t PhysicsWorld::solidGeometryVersion() {
  if (player_) Sync();
  return impl_->solid;
}

// The body's settings that can change without making it again.
void PhysicsWorld::Configure(btRigidBody& body, Rigidbody& rb, bool kinematic) {
  body.setLinearFactor(Factor(rb.constraints, 1));
  body.setAngularFactor(Factor(rb.constraints, 4));
  btVector3 gravity = rb.useGravity ? impl_->world.getGravity() : btVector3(0, 0, 0);
  if (body.getGravity() != gravity) body.setGravity(gravity);
  if (rb.constraints == RigidbodyConstraints::FreezeAll && !kinematic) {
    body.setLinearVelocity({0, 0, 0});
    body.setAngularVelocity({0, 0, 0});
  }
}

void PhysicsWorld::Sync() {
  // With no setting written and the tree as it was, only the colliders whose transforms moved
  // need a look (and the meshes' boxes); with none moved either, every copy here is current.
  const std::uint64_t writes = physicsSettingsWrites.load(std::memory_order_relaxed);
  const bool settled = writes == settingsSeen_ && player_->treeVersion() == treeSeen_;
  impl_->moveLog->Take(impl_->moved);
  if (settled && impl_->moved.empty() && impl_->polled.empty()) return;
  if (!settled) {
    settingsSeen_ = writes;
    treeSeen_ = player_->treeVersion();
    ++impl_->geometry;
    ++impl_->solid;
    ++impl_->structure;
    for (auto it = impl_->entries.begin(); it != impl_->entries.end();) {
      auto here = it++;  // a gone collider's entry is dropped on the way
      SyncEntry(here->first, false);
    }
    return;
  }
  auto& touched = impl_->touched;
  touched.clear();
  for (ObjectId id : impl_->moved)
    if (auto t = impl_->byTransform.find(KeyOf(id)); t != impl_->byTransform.end())
      for (const Entry* e : t->second)
        if (!e->polled) touched.push_back(e->key);
  for (const Entry* e : impl_->polled)
    touched.push_back(e->key);
  for (std::uint64_t key : touched) SyncEntry(key, true);
}

void PhysicsWorld::SyncEntry(std::uint64_t key, bool settled) {
  auto it = impl_->entries.find(key);
  if (it == impl_->entries.end()) return;
  Entry& e = *it->second;
  Collider* c = e.collider.getEvenIfDestroying();
  if (!c) {  // gone without its teardown steps
    impl_->Drop(it);
    return;
  }
  const Transform& t = *e.transform;
  if (settled && !e.polled && e.poseVersion == t.poseVersion()) return;
  if (e.rigidbodyTree != player_->treeVersion()) {
    e.rigidbody = Ref<Rigidbody>(c->GetComponent<Rigidbody>());
    e.rigidbodyTree = player_->treeVersion();
  }
  Rigidbody* rb = e.rigidbody.get();
  const bool hasBody = rb != nullptr;
  const bool wantBody = rb && !c->isTrigger;
  const bool wantKinematic = wantBody && rb->isKinematic;
  const float wantMass = wantBody ? std::max(rb->mass.get(), 1e-3f) : 0.0f;
  const ColliderShape shape = c->shape();
  const bool unmoved = e.Unmoved(t, shape);
  const ScaledShape scaled = unmoved ? e.scaled : Scale(shape, t.lossyScale());
  const bool rebuild = !(scaled == e.scaled) || (!e.shape && scaled.kind != ColliderShape::Kind::None) ||
                       wantBody != e.isBody || wantKinematic != e.kinematic || wantMass != e.mass ||
                       c->isTrigger != e.trigger || hasBody != e.hasBody;
  e.hasBody = hasBody;
  if (rebuild || !unmoved) {
    ++impl_->geometry;
    if (!c->isTrigger || !e.trigger) ++impl_->solid;
  }
  if (rebuild) {
    impl_->Unlink(e);
    impl_->listsStale = true;
    ++impl_->structure;
    e.readAsleep = false;
    Vector3 keepVelocity = rb ? rb->velocity_ : Vector3{};
    e.object.reset();
    e.shape = MakeShape(scaled);
    e.scaled = scaled;
    e.isBody = wantBody;
    e.kinematic = wantKinematic;
    e.mass = wantMass;
    e.trigger = c->isTrigger;
    e.position = t.TransformPoint(shape.center);
    e.rotation = t.rotation();
    e.Placed(t, shape);
    if (wantBody && e.shape) {
      btVector3 inertia(0, 0, 0);
      float m = wantKinematic ? 0.0f : wantMass;
      if (m > 0) e.shape->calculateLocalInertia(m, inertia);
      btRigidBody::btRigidBodyConstructionInfo info(m, nullptr, e.shape.get(), inertia);
      info.m_startWorldTransform = ToBt(e.position, e.rotation);
      info.m_friction = 0.6f;
      info.m_restitution = 0.2f;
      auto body = std::make_unique<btRigidBody>(info);
      if (wantKinematic) {
        body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        body->setActivationState(DISABLE_DEACTIVATION);
      } else {
        body->setLinearVelocity(ToBt(keepVelocity));
      }
      body->setUserPointer(&e);
      e.object = std::move(body);
      impl_->world.addRigidBody(e.body());
      e.inWorld = true;
      impl_->bodiesAwake = true;
      Configure(*e.body(), *rb, e.kinematic);
      // A velocity or force given before the body was made is taken at the next sync.
      if (rb->velocitySet_ || !(rb->force_ == Vector3{})) settingsSeen_ = ~std::uint64_t{0};
      return;
    }
    e.object = std::make_unique<btCollisionObject>();
    e.object->setUserPointer(&e);
    e.object->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT |
                                (c->isTrigger ? btCollisionObject::CF_NO_CONTACT_RESPONSE : 0));
    if (!e.shape) return;
    e.object->setCollisionShape(e.shape.get());
    e.object->setWorldTransform(ToBt(e.position, e.rotation));
    impl_->Wake(e);
    // Triggers also meet fixed colliders and kinematic bodies, which fixed objects never do.
    if (c->isTrigger)
      impl_->world.addCollisionObject(e.object.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    else
      impl_->world.addCollisionObject(e.object.get(), btBroadphaseProxy::StaticFilter,
                                      c->pushesBodies ? btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter : 0);
    e.inWorld = true;
    return;
  }
  if (!e.inWorld) return;
  const Vector3 position = unmoved ? e.position : t.TransformPoint(shape.center);
  const Quaternion rotation = unmoved ? e.rotation : t.rotation();
  if (btRigidBody* body = e.body()) {
    Configure(*body, *rb, e.kinematic);
    bool moved = !(position == e.position && rotation == e.rotation);
    if (moved) {  // moved by its transform: a kinematic body's motion, a teleport of a simulated one
      body->setWorldTransform(ToBt(position, rotation));
      body->setInterpolationWorldTransform(body->getWorldTransform());
      e.position = position;
      e.rotation = rotation;
      body->activate(true);
      impl_->bodiesAwake = true;
    }
    e.Placed(t, shape);
    if (rb->velocitySet_ && !e.kinematic) {
      body->setLinearVelocity(ToBt(rb->velocity_));
      body->setAngularVelocity(ToBt(rb->angularVelocity_));
      body->activate(true);
      impl_->bodiesAwake = true;
    }
    rb->velocitySet_ = false;
    if (!(rb->force_ == Vector3{}) && !e.kinematic) {
      body->applyCentralForce(ToBt(rb->force_));
      body->activate(true);
      impl_->bodiesAwake = true;
    }
    rb->force_ = {};
    if (moved) impl_->world.UpdateBox(body);
    return;
  }
  e.Placed(t, shape);
  if (position == e.position && rotation == e.rotation) return;
  e.position = position;
  e.rotation = rotation;
  e.object->setWorldTransform(ToBt(position, rotation));
  impl_->world.UpdateBox(e.object.get());
  impl_->Wake(e);
}

void PhysicsWorld::ReadBack(double seconds) {
  impl_->MakeLists();
  bool anyAwake = false;
  for (Entry* ep : impl_->bodies) {
    Entry& e = *ep;
    // None was awake at the last write-back and none woke since: this one is as written then.
    if (!impl_->bodiesAwake && e.readAsleep) continue;
    btRigidBody* body = e.body();
    if (!body) continue;
    const bool active = body->isActive();
    anyAwake = anyAwake || active;
    if (active) {  // the step may have moved it, written back or not
      ++impl_->geometry;
      ++impl_->solid;
      impl_->rays.Changed(*body);
    } else if (e.readAsleep) {
      continue;  // asleep since the last write-back: Bullet neither moved it nor changed its speed
    }
    Collider* c = e.collider.get();
    if (e.kinematic || !e.inWorld || !c) continue;
    Rigidbody* rb = e.rigidbody.get();  // looked up by the sync just before
    if (!rb) continue;
    e.readAsleep = !active;
    const btTransform& w = body->getWorldTransform();
    btQuaternion q = w.getRotation();
    Quaternion rotation{q.x(), q.y(), q.z(), q.w()};
    Vector3 position{w.getOrigin().x(), w.getOrigin().y(), w.getOrigin().z()};
    const btVector3& v = body->getLinearVelocity();
    const btVector3& a = body->getAngularVelocity();
    rb->velocity_ = {v.x(), v.y(), v.z()};
    rb->angularVelocity_ = {a.x(), a.y(), a.z()};
    // A body at rest is where its transform puts it: writing it back would only round it. Bullet
    // keeps a turn as a matrix, so a step that leaves a body where it was can still read back a
    // rotation a bit off the transform's; a body the network keeps putting back would then never
    // sleep. The step left it in place when it is where a body at rest at that pose would be.
    if (position == e.position && rotation == e.rotation) continue;
    if (position == e.position) {
      btTransform rest;
      btTransformUtil::integrateTransform(ToBt(e.position, e.rotation), btVector3(0, 0, 0), btVector3(0, 0, 0),
                                          static_cast<btScalar>(seconds), rest);
      if (rest.getOrigin() == w.getOrigin() && rest.getBasis() == w.getBasis()) continue;
    }
    Transform& t = c->transform();
    t.set_rotation(rotation);
    t.set_position(position - rotation * Vector3::Scale(c->shape().center, t.lossyScale()));
    // What the transform now says, so the next sync does not read it as a teleport.
    e.position = t.TransformPoint(c->shape().center);
    e.rotation = t.rotation();
    e.Placed(t, c->shape());
  }
  impl_->bodiesAwake = anyAwake;
}

void PhysicsWorld::Report() {
  std::set<std::pair<std::uint64_t, std::uint64_t>> now;
  auto& dispatcher = impl_->dispatcher;
  for (int i = 0; i < dispatcher.getNumManifolds(); ++i) {
    btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
    bool touches = false;
    for (int k = 0; k < m->getNumContacts() && !touches; ++k) touches = m->getContactPoint(k).getDistance() <= 0.001f;
    if (!touches) continue;
    auto* a = static_cast<const Entry*>(m->getBody0()->getUserPointer());
    auto* b = static_cast<const Entry*>(m->getBody1()->getUserPointer());
    if (!a || !b || (!a->hasBody && !b->hasBody)) continue;
    Collider* ca = a->collider.get();
    Collider* cb = b->collider.get();
    if (!ca || !cb) continue;
    std::uint64_t ka = Impl::Key(*ca), kb = Impl::Key(*cb);
    now.insert({std::min(ka, kb), std::max(ka, kb)});
  }
  struct Happening {
    Ref<Collider> a, b;
    bool entered;
  };
  std::vector<Happening> happenings;
  auto find = [this](std::uint64_t key) -> Ref<Collider> {
    auto it = impl_->entries.find(key);
    return it == impl_->entries.end() ? Ref<Collider>() : it->second->collider;
  };
  for (const auto& pair : now)
    if (!impl_->touching.count(pair)) happenings.push_back({find(pair.first), find(pair.second), true});
  for (const auto& pair : impl_->touching)
    if (!now.count(pair)) happenings.push_back({find(pair.first), find(pair.second), false});
  impl_->touching = std::move(now);
  // Handlers may move, switch off or destroy anything; each side is looked at again first.
  for (auto& h : happenings) {
    Collider* a = h.a.get();
    Collider* b = h.b.get();
    if (!a || !b) continue;
    if (a->isTrigger || b->isTrigger) {
      if (h.entered) {
        a->triggerEntered.Invoke(*b);
        if (h.a && h.b) h.b->triggerEntered.Invoke(*h.a);
      } else {
        a->triggerExited.Invoke(*b);
        if (h.a && h.b) h.b->triggerExited.Invoke(*h.a);
      }
      continue;
    }
    if (!h.entered) continue;
    if (auto* rb = a->GetComponent<Rigidbody>()) rb->collisionEntered.Invoke(*b);
    if (!h.a || !h.b) continue;
    if (auto* rb = h.b->GetComponent<Rigidbody>()) rb->collisionEntered.Invoke(*h.a);
  }
}

void PhysicsWorld::Step(double seconds) {
  Sync();
  if (!impl_->Quiet()) {
    impl_->world.stepSimulation(static_cast<btScalar>(seconds), 0, static_cast<btScalar>(seconds));
    impl_->touchingStale = true;
    impl_->bodiesAwake = true;  // the step may have woken any
  }
  impl_->Rest();
  ++stepCount_;
  ReadBack(seconds);
  // Without a step, and with no collider gone, every pair touches as at the last report.
  if (!impl_->touchingStale) return;
  impl_->touchingStale = false;
  Report();
}

namespace {

// Bullet's broadphase finds the shapes whose boxes the ray crosses; the exact hit along the ray
// is worked out here, in the shape's own frame, so distances are exact to float precision.
struct Candidates final : btBroadphaseRayCallback {
  // The broadphase walks its tree with these, as Bullet's own ray callback sets them.
  Candidates(const btVector3& from, const btVector3& to) {
    btVector3 dir = (to - from).normalized();
    for (int i = 0; i < 3; ++i) {
      m_rayDirectionInverse[i] = dir[i] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / dir[i];
      m_signs[i] = m_rayDirectionInverse[i] < 0 ? 1u : 0u;
    }
    m_lambda_max = dir.dot(to - from);
  }
  std::vector<const Entry*> entries;
  bool process(const btBroadphaseProxy* proxy) override {
    auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (auto* entry = static_cast<const Entry*>(object->getUserPointer())) entries.push_back(entry);
    return true;
  }
};

struct LocalHit {
  float t = 0;
  Vector3 normal;
};

// The entering hit of a ray from o along unit d; none when o is inside (the engine's rule: a
// ray that starts inside a collider does not hit it).
std::optional<LocalHit> HitBox(Vector3 o, Vector3 d, Vector3 h) {
  float tNear = -3e38f, tFar = 3e38f;
  int axis = -1;
  float sign = 0;
  const float oc[3] = {o.x, o.y, o.z}, dc[3] = {d.x, d.y, d.z}, hc[3] = {h.x, h.y, h.z};
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(dc[i]) < 1e-12f) {
      if (std::fabs(oc[i]) > hc[i]) return std::nullopt;
      continue;
    }
    float t1 = (-hc[i] - oc[i]) / dc[i], t2 = (hc[i] - oc[i]) / dc[i];
    float s = -1;
    if (t1 > t2) {
      std::swap(t1, t2);
      s = 1;
    }
    if (t1 > tNear) {
      tNear = t1;
      axis = i;
      sign = s;
    }
    tFar = std::min(tFar, t2);
    if (tNear > tFar) return std::nullopt;
  }
  if (axis < 0 || tNear < 0) return std::nullopt;
  Vector3 n;
  (axis == 0 ? n.x : axis == 1 ? n.y : n.z) = sign;
  return LocalHit{tNear, n};
}

std::optional<LocalHit> HitSphere(Vector3 o, Vector3 d, Vector3 c, float r) {
  Vector3 oc = o - c;
  float b = Vector3::Dot(oc, d);
  float k = oc.sqrMagnitude() - r * r;
  if (k < 0) return std::nullopt;  // inside
  float disc = b * b - k;
  if (disc < 0) return std::nullopt;
  float t = -b - std::sqrt(disc);
  if (t < 0) return std::nullopt;
  return LocalHit{t, (oc + d * t).normalized()};
}

std::optional<LocalHit> HitCapsule(Vector3 o, Vector3 d, int direction, float r, float cylinder) {
  // Swap the long axis into y.
  auto swap = [direction](Vector3 v) {
    if (direction == 0) return Vector3{v.y, v.x, v.z};
    if (direction == 2) return Vector3{v.x, v.z, v.y};
    return v;
  };
  o = swap(o);
  d = swap(d);
  const float h = cylinder * 0.5f;
  {
    float along = std::clamp(o.y, -h, h);
    if ((o - Vector3{0, along, 0}).sqrMagnitude() < r * r) return std::nullopt;  // inside
  }
  std::optional<LocalHit> best;
  auto consider = [&](std::optional<LocalHit> hit) {
    if (hit && (!best || hit->t < best->t)) best = hit;
  };
  // The straight part: the infinite cylinder x² + z² = r², cut to |y| <= h.
  float a = d.x * d.x + d.z * d.z;
  if (a > 1e-12f) {
    float b = o.x * d.x + o.z * d.z;
    float c = o.x * o.x + o.z * o.z - r * r;
    float disc = b * b - a * c;
    if (disc >= 0) {
      float t = (-b - std::sqrt(disc)) / a;
      float y = o.y + d.y * t;
      if (t >= 0 && std::fabs(y) <= h) consider(LocalHit{t, Vector3{o.x + d.x * t, 0, o.z + d.z * t}.normalized()});
    }
  }
  consider(HitSphere(o, d, {0, h, 0}, r));
  consider(HitSphere(o, d, {0, -h, 0}, r));
  if (best) best->normal = swap(best->normal);
  return best;
}

std::optional<LocalHit> HitShape(const Entry& e, Vector3 o, Vector3 d) {
  switch (e.scaled.kind) {
    case ColliderShape::Kind::Box: return HitBox(o, d, e.scaled.half);
    case ColliderShape::Kind::Sphere: return HitSphere(o, d, {}, e.scaled.radius);
    case ColliderShape::Kind::Capsule: return HitCapsule(o, d, e.scaled.direction, e.scaled.radius, e.scaled.cylinder);
    case ColliderShape::Kind::None: break;
  }
  return std::nullopt;
}

}  // namespace

std::vector<RaycastHit> PhysicsWorld::Raycast(Vector3 origin, Vector3 direction, float maxDistance, int layerMask,
                                              bool hitTriggers, bool nearestOnly) {
  std::vector<RaycastHit> hits;
  Vector3 dir = direction.normalized();
  if (dir == Vector3{} || !(maxDistance > 0) || !player_) return hits;
  float length = std::min(maxDistance, kMaxRayLength);
  Sync();
  Vector3 end = origin + dir * length;
  // The shapes this ray meets, worked out again only when the ray or the world's shapes changed.
  RayCache::CastRay* cast = nullptr;
  for (RayCache::CastRay& r : impl_->rays.rays)
    if (r.structure == impl_->structure && (r.flat || r.geometry == impl_->geometry) && r.origin == origin &&
        r.direction == dir && r.length == length) {
      cast = &r;
      break;
    }
  if (!cast) {
    cast = &impl_->rays.rays[impl_->rays.next++ % impl_->rays.rays.size()];
    cast->origin = origin;
    cast->direction = dir;
    cast->length = length;
    cast->structure = impl_->structure;
    cast->geometry = impl_->geometry;
    cast->hits.clear();
    Candidates candidates(ToBt(origin), ToBt(end));
    impl_->MakeLists();
    cast->flat = impl_->linked.size() <= kFlatRayTest;
    cast->from = ToBt(origin);
    cast->lo = cast->from;
    cast->lo.setMin(ToBt(end));
    cast->hi = cast->from;
    cast->hi.setMax(ToBt(end));
    cast->inverse = candidates.m_rayDirectionInverse;
    for (int i = 0; i < 3; ++i) cast->signs[i] = candidates.m_signs[i];
    cast->lambdaMax = candidates.m_lambda_max;
    if (cast->flat) {
      // The broadphase's own test on each box; the tree walk costs more than this for few boxes.
      const btVector3 from = ToBt(origin);
      for (Entry* e : impl_->linked) {
        const btBroadphaseProxy* proxy = e->object->getBroadphaseHandle();
        if (!proxy) continue;
        const btVector3 bounds[2] = {proxy->m_aabbMin, proxy->m_aabbMax};
        btScalar t = 0;
        if (btRayAabb2(from, candidates.m_rayDirectionInverse, candidates.m_signs, bounds, t, 0, candidates.m_lambda_max))
          candidates.entries.push_back(e);
      }
    } else {
      impl_->broadphase.rayTest(ToBt(origin), ToBt(end), candidates);
    }
    for (const Entry* e : candidates.entries) {
      if (!e->inWorld) continue;
      Quaternion inverse = e->rotation.inverse();
      auto local = HitShape(*e, inverse * (origin - e->position), inverse * dir);
      if (!local || local->t > length) continue;
      cast->hits.push_back({e, local->t, local->normal});
    }
  }
  for (const RayCache::ShapeHit& shapeHit : cast->hits) {
    const Entry* e = shapeHit.entry;
    Collider* c = e->collider.get();
    if (!c) continue;
    if (c->isTrigger && !hitTriggers) continue;
    // The user's own body never stands in the way of the user's pointing.
    if (e->character) continue;
    if (!LayerMask::Contains(layerMask, c->gameObject().layer)) continue;
    // Switched-off colliders leave the world; a pending destroy hides one at once.
    if (!c->enabled() || !c->gameObject().activeInHierarchy() || !player_->IsLive(c->gameObject())) continue;
    RaycastHit hit;
    hit.distance = shapeHit.t;
    hit.point = origin + dir * shapeHit.t;
    hit.normal = (e->rotation * shapeHit.normal).normalized();
    hit.collider = e->collider;
    hits.push_back(std::move(hit));
  }
  std::sort(hits.begin(), hits.end(), [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
  if (nearestOnly && hits.size() > 1) hits.resize(1);
  return hits;
}

// ---------------------------------------------------------------- the engine calls

bool Physics::Raycast(Vector3 origin, Vector3 direction, RaycastHit& hit, float maxDistance, int layerMask,
                      QueryTriggerInteraction triggers) {
  PhysicsWorld& world = PhysicsWorld::Of(Player::Current());
  bool withTriggers = triggers == QueryTriggerInteraction::UseGlobal ? world.queriesHitTriggers
                                                                     : triggers == QueryTriggerInteraction::Collide;
  auto hits = world.Raycast(origin, direction, maxDistance, layerMask, withTriggers, true);
  if (hits.empty()) return false;
  hit = std::move(hits.front());
  return true;
}

std::vector<RaycastHit> Physics::RaycastAll(Vector3 origin, Vector3 direction, float maxDistance, int layerMask,
                                            QueryTriggerInteraction triggers) {
  PhysicsWorld& world = PhysicsWorld::Of(Player::Current());
  bool withTriggers = triggers == QueryTriggerInteraction::UseGlobal ? world.queriesHitTriggers
                                                                     : triggers == QueryTriggerInteraction::Collide;
  return world.Raycast(origin, direction, maxDistance, layerMask, withTriggers, false);
}

void Physics::IgnoreCollision(const Collider& a, const Collider& b, bool ignore) {
  PhysicsWorld::Of(Player::Current()).IgnoreCollision(a, b, ignore);
}
bool Physics::GetIgnoreCollision(const Collider& a, const Collider& b) {
  return PhysicsWorld::Of(Player::Current()).IsIgnored(a, b);
}

bool Physics::queriesHitTriggers() { return PhysicsWorld::Of(Player::Current()).queriesHitTriggers; }
void Physics::set_queriesHitTriggers(bool value) { PhysicsWorld::Of(Player::Current()).queriesHitTriggers = value; }

}  // namespace engine
