// The object-building half of the workplace loader: baked primitives become mesh objects under the
// model root, stations become empty markers.
#include "app/workplace/TarvelAuthMedia.h"
#include "app/looks/TarvelTexturedUnlit.h"
#include "app/workplace/TarvelWorkplaceGlb.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/Routine.h"
#include "platform/core/Transform.h"
#include "platform/graphics/MeshFilter.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/graphics/Primitive.h"
#include "platform/render/ImageCodec.h"

namespace Tarvel::XR {
namespace {

using Glb = TarvelWorkplaceGlb;
using Bytes = std::span<const std::uint8_t>;
using UI::TarvelTexturedUnlit;

// Destroys its object once `seconds` of game time have passed.
class DestroyAfter final : public engine::Behaviour {
 public:
  explicit DestroyAfter(double seconds) : seconds_(seconds) {}

 protected:
  // The delay counts from Start, not from construction.
  void Start() override { due_ = engine::Time::time() + seconds_; }
  void Update() override {
    if (engine::Time::time() >= due_) engine::Object::Destroy(&gameObject());
  }

 private:
  double seconds_;
  double due_ = 0;
};

engine::GameObject* MakeRoot() {
  engine::GameObject* root = engine::GameObject::Create(std::string(Glb::RootName));
  // At the origin, so the model-space positions of the children are also world positions when it
  // is made.
  root->transform().set_position({0, 0, 0});
  return root;
}

engine::GameObject* MakeChild(engine::GameObject& parent, const std::string& name) {
  engine::GameObject* child = engine::GameObject::Create(name);
  child->transform().SetParent(&parent.transform(), false);
  // The baked vertices already carry the node's pose, so a mesh child stays at the root's origin;
  // a pose here would apply it twice. BuildNode sets another position for stations.
  child->transform().set_localPosition({0, 0, 0});
  return child;
}

// Tries the image first, then vertex colours with the flat shader, and last a texture of one
// colour. The mesh must already have its vertices, since the flat path writes one colour for each
// of them.
void Paint(Glb::Doc& doc, const Glb::BakedPrimitive& baked, engine::Mesh& mesh, engine::MeshRenderer& renderer) {
  std::shared_ptr<engine::Texture2D> texture = Glb::TextureOf(doc, baked.image);
  if (!texture) {
    if (const auto flat = engine::Shader::Find("Tarvel/FlatColor")) {
      mesh.SetColors(std::vector<engine::Color>(mesh.vertexCount(), baked.color));
      auto material = std::make_shared<engine::Material>(flat);
      material->name = "TQ_Flat";
      if (material->HasProperty("_Color")) material->SetColor("_Color", engine::Color::white());
      renderer.set_sharedMaterial(material);
      engine::MaterialPropertyBlock block;
      block.SetColor("_Color", engine::Color::white());
      renderer.SetPropertyBlock(block);
      return;
    }
    // Without the flat shader, a texture of the material's colour lets the textured path below
    // serve untextured primitives too.
    texture = TarvelTexturedUnlit::Solid(baked.color);
  }
  // The tint is white, so a primitive with an image does not use its baked colour.
  auto material = TarvelTexturedUnlit::Create(texture, engine::Color::white(), false);
  if (material->HasProperty("_Cull")) material->SetFloat("_Cull", 0);  // both faces
  renderer.set_sharedMaterial(material);
  engine::MaterialPropertyBlock block;
  block.SetTexture("_MainTex", texture);
  block.SetColor("_Color", engine::Color::white());
  renderer.SetPropertyBlock(block);
}

// Moves the arrays out of `baked`, so each primitive can be added once. Its name, colour, image
// and flags remain readable.
void AddPrimitive(engine::GameObject& parent, Glb::Doc& doc, Glb::BakedPrimitive& baked) {
  auto mesh = std::make_shared<engine::Mesh>();
  mesh->name = baked.name;
  if (baked.indices32) mesh->set_indexFormat(engine::IndexFormat::UInt32);
  std::string error;
  // Vertices go first, as the other arrays refer to them. The chain stops at the first failure,
  // and the throw comes before the child object is made, so a refused mesh leaves nothing in the
  // scene.
  if (!mesh->SetVertices(std::move(baked.vertices), &error) || !mesh->SetNormals(std::move(baked.normals), &error) ||
      !mesh->SetUVs(std::move(baked.uvs), &error) || !mesh->SetTriangles(std::move(baked.triangles), 0, false, &error))
    throw std::runtime_error(error);
  // Needs the triangles in place. The baked normals still belong to the side the faces had before
  // BakeNode turned them.
  if (baked.flipped) mesh->RecalculateNormals();
  mesh->RecalculateBounds();

  engine::GameObject* object = MakeChild(parent, baked.name.empty() ? "WorkplaceMesh" : baked.name);
  object->AddComponent<engine::MeshFilter>()->set_sharedMesh(mesh);
  auto* renderer = object->AddComponent<engine::MeshRenderer>();
  renderer->shadowCastingMode = engine::ShadowCastingMode::Off;
  renderer->receiveShadows = false;
  Paint(doc, baked, *mesh, *renderer);
}

// One node: its mesh, or a station marker; a fault is the node's warning, and primitives made
// before it stay.
void BuildNode(engine::GameObject& root, Glb::Doc& doc, Bytes bin, int index, const Glb::Matrix& world) {
  // The reference stays valid during the build: TextureOf changes only the decode cache, not the
  // node list.
  const Glb::Node& node = doc.nodes[static_cast<std::size_t>(index)];
  if (node.mesh >= 0) {
    std::vector<Glb::BakedPrimitive> baked;
    std::string fault;
    try {
      Glb::BakeNode(doc, bin, index, world, baked);
    } catch (const std::exception& e) {
      fault = e.what();
    }
    // A separate try, so that primitives baked before a fault are still built.
    try {
      for (Glb::BakedPrimitive& primitive : baked) AddPrimitive(root, doc, primitive);
    } catch (const std::exception& e) {
      // The baking fault came first and is the one reported, which keeps it to one warning per
      // node. A fault here also ends the loop, so the node's later primitives are not built.
      if (fault.empty()) fault = e.what();
    }
    if (!fault.empty()) engine::Debug::LogWarning(std::string(Glb::SkipWarning) + fault);
  } else if (node.name.starts_with(Glb::StationPrefix)) {
    const Glb::Station station = Glb::StationOf(node, world);
    MakeChild(root, station.name)->transform().set_localPosition(station.position);
  }
}

// Puts a quad with the unlit material 40 units below the origin for half a second of game time.
// BuildSpread calls it a frame before the first node. The quad is not a child of the model root,
// so it goes away by its own timer.
void WarmUnlit() {
  engine::GameObject* quad = engine::CreatePrimitive(engine::PrimitiveType::Quad);
  quad->set_name("TQ_ShaderWarm");
  quad->transform().set_position({0, -40, 0});
  if (auto* renderer = quad->GetComponent<engine::MeshRenderer>())
    renderer->set_sharedMaterial(TarvelTexturedUnlit::CreateColor({0.5f, 0.48f, 0.42f, 1}));
  quad->AddComponent<DestroyAfter>(0.5);
}

}  // namespace

std::shared_ptr<engine::Texture2D> TarvelWorkplaceGlb::DecodePhoto(Bytes bytes) {
  return Media::TarvelAuthMedia::DecodePhoto(bytes);
}

std::shared_ptr<engine::Texture2D> TarvelWorkplaceGlb::TextureOf(Doc& doc, int image) {
  if (image < 0 || image >= static_cast<int>(doc.images.size())) return nullptr;
  // Parse leaves the cache empty, so the first request sizes it to match the image list.
  if (doc.decoded.size() != doc.images.size()) doc.decoded.assign(doc.images.size(), nullptr);
  auto& cached = doc.decoded[static_cast<std::size_t>(image)];
  // Primitives that name the same image share one texture object.
  if (cached) return cached;
  const auto& bytes = doc.images[static_cast<std::size_t>(image)];
  if (!bytes) return nullptr;
  cached = DecodePhoto(*bytes);
  if (cached) cached->name = "TQ_WorkplaceTex" + std::to_string(image);
  return cached;
}

engine::GameObject* TarvelWorkplaceGlb::Build(Bytes glb) {
  if (glb.size() < 20) throw std::invalid_argument("empty workplace");
  Bytes bin;
  // Not const, because painting fills the texture cache in it. The root is made after this line,
  // so a parse error leaves no object behind.
  Doc doc = Parse(glb, bin);
  engine::GameObject* root = MakeRoot();
  // A file with no nodes or no usable scene is not an error: the caller gets an empty root.
  if (doc.nodes.empty() || doc.scene < 0 || doc.scene >= static_cast<int>(doc.scenes.size())) return root;
  std::vector<std::optional<Matrix>> world;
  try {
    world = WorldMatrices(doc);
  } catch (...) {
    engine::Object::Destroy(root);  // the caller gets the error, not an empty root to clean up
    throw;
  }
  for (std::size_t i = 0; i < doc.nodes.size(); ++i)
    if (world[i]) BuildNode(*root, doc, bin, static_cast<int>(i), *world[i]);
  return root;
}

// The bytes are taken by value so that they live in the routine's own frame: the binary buffer and
// image spans point into them across every pause.
engine::Routine TarvelWorkplaceGlb::BuildSpread(std::vector<std::uint8_t> glb, ReadyCallback onReady) {
  // With nobody to receive the model, nothing is built.
  if (!onReady) co_return;
  Bytes bin;
  Doc doc;
  std::vector<std::optional<Matrix>> world;
  // Tested again after each pause, because the object can be destroyed while the routine waits.
  engine::Ref<engine::GameObject> root;
  // A routine stopped before it hands its root over (its owner was destroyed) never calls back:
  // the half-built model goes with it instead of staying in the scene.
  struct Unclaimed {
    // Declared after `root`, so it is destroyed before it and the reference is still good in the
    // destructor.
    engine::Ref<engine::GameObject>& root;
    bool handedOver = false;
    ~Unclaimed() {
      if (engine::GameObject* go = handedOver ? nullptr : root.get()) engine::Object::Destroy(go);
    }
  } unclaimed{root};
  std::string error;
  try {
    if (glb.size() < 20) throw std::invalid_argument("empty workplace");
    doc = Parse(glb, bin);
    root = engine::Ref(MakeRoot());
    world = WorldMatrices(doc);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!error.empty()) {
    // Not handed over: a root made before the error goes as the routine ends, as Build removes it.
    onReady(nullptr, &error);
    co_return;
  }

  WarmUnlit();
  co_await engine::NextFrame{};

  int counted = 0;
  for (std::size_t i = 0; i < world.size(); ++i) {
    if (!world[i]) continue;
    // The root may have gone during the last pause. Leaving the loop leads to the error callback
    // at the end.
    if (!root) break;
    BuildNode(*root, doc, bin, static_cast<int>(i), *world[i]);
    // Only reached nodes count: if 0, 3 and 5 are reached, the pause comes after 3, and the
    // skipped ones cost no frame.
    if (++counted % 2 == 0) co_await engine::NextFrame{};
  }
  co_await engine::NextFrame{};
  // Set before the callback, so from here on the end of the routine leaves the root to the caller.
  unclaimed.handedOver = true;
  if (!root) {
    // Dismissed while it was being built: nothing to hand over, but the caller still hears once.
    const std::string gone = "workplace model destroyed while building";
    onReady(nullptr, &gone);
    co_return;
  }
  onReady(root.get(), nullptr);
}

}  // namespace Tarvel::XR
