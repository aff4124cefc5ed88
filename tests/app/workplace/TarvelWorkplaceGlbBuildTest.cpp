// The loader's objects: the model root, one mesh object per primitive with its paint, station markers,
// node warnings, and the frame-stepped build.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/looks/TarvelShaders.h"
#include "app/looks/TarvelTexturedUnlit.h"
#include "app/workplace/TarvelWorkplaceGlb.h"
#include "platform/core/Clock.h"
#include "platform/core/Transform.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/MeshFilter.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/render/ImageCodec.h"
#include "tests/support/TestPlayer.h"
#include "tools/glb/GlbWriter.h"

namespace Tarvel::XR {
namespace {

using Glb = TarvelWorkplaceGlb;
using UI::TarvelShaders;
using engine::GameObject;
using engine::Object;
using engine::Vector3;

// Views the string's bytes without copying them, so the string has to outlive the span. That is
// why the tests keep the written file in a named local before handing it to the loader.
std::span<const std::uint8_t> Span(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Encodes a real 4 x 2 picture of one colour, because Build decodes the image. The width of 4
// comes back in the texture check of the first test.
std::string Png() {
  engine::Texture2D texture(4, 2, engine::TextureFormat::RGBA32, false);
  texture.Fill({10, 200, 30, 255});
  return engine::EncodeToPNG(texture);
}

// The default winding faces +y in the file: for triangle 0, 2, 1 the edges (2, 0, 2) and (2, 0, 0)
// have the cross product (0, 4, 0). A caller passes other indices to turn the quad over.
glbtool::Primitive Quad(std::vector<std::uint32_t> indices = {0, 2, 1, 0, 3, 2}) {
  glbtool::Primitive quad;
  quad.positions = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1};
  quad.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
  quad.indices = std::move(indices);
  return quad;
}

// A mesh of -1 means the node carries no mesh, which makes it a station or an empty node depending
// on its name.
glbtool::Node Named(std::string name, int mesh = -1) {
  glbtool::Node node;
  node.name = std::move(name);
  node.mesh = mesh;
  return node;
}

// Mesh 0: a flat-painted quad; mesh 1: two quads sharing one image; mesh 2: a quad with no material.
glbtool::Scene Workplace() {
  glbtool::Scene scene;
  glbtool::Primitive coloured = Quad();
  coloured.material = 0;
  glbtool::Primitive textured = Quad();
  textured.material = 1;
  // The textured quad appears twice in one mesh, so a single node has to yield two objects that
  // share a texture.
  scene.meshes = {{coloured}, {textured, textured}, {Quad()}};
  glbtool::Material colour;
  colour.baseColor = {0.2f, 0.4f, 0.6f, 1};
  glbtool::Material image;
  image.image = 0;
  scene.materials = {colour, image};
  scene.images = {Png()};
  glbtool::Node station = Named("TQ_Station_1");
  station.translation = std::array<float, 3>{1, 2, 3};
  // The third node has no name on purpose: its object is expected under the fallback name
  // "WorkplaceMesh".
  scene.nodes = {Named("Floor", 0), Named("Sign", 1), Named("", 2), station};
  return scene;
}

// An empty component that gives the tests something to start build routines on.
struct Host : engine::Behaviour {};

// Each test gets its own booted player, so objects, shaders and log lines of one test cannot leak
// into the next.
struct GlbBuildTest : ::testing::Test {
  std::unique_ptr<engine::Player> player = testing_support::MakePlayer("glb");
  void SetUp() override {
    player->Boot();
    // This scope ends with SetUp, so every test body opens one of its own before it touches the
    // engine.
    engine::PlayerScope scope(*player);
    TarvelShaders::Register();  // as the app does at start-up
  }

  // Keeps the child order, which the tests rely on when they pick objects by index. The pointers
  // are borrowed and go stale once the root is destroyed.
  std::vector<GameObject*> Children(GameObject& root) {
    std::vector<GameObject*> children;
    for (std::size_t i = 0; i < root.transform().childCount(); ++i)
      children.push_back(&root.transform().GetChild(i)->gameObject());
    return children;
  }
};

TEST_F(GlbBuildTest, BuildsMeshObjectsWithTheirPaintAndStationMarkers) {
  engine::PlayerScope scope(*player);
  const std::string bytes = glbtool::WriteGlb(Workplace());
  GameObject* root = Glb::Build(Span(bytes));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->name(), "TQ_ImportedWorkplace");
  const auto children = Children(*root);
  // Four nodes give five children: one for Floor, two for the two primitives of Sign, one for the
  // unnamed mesh node and one for the station.
  ASSERT_EQ(children.size(), 5u);
  std::vector<std::string> names;
  for (GameObject* child : children) names.push_back(child->name());
  EXPECT_EQ(names, (std::vector<std::string>{"Floor", "Sign", "Sign", "WorkplaceMesh", "TQ_Station_1"}));

  // Flat paint: vertex colours of the material colour under the flat shader.
  const auto* floor = children[0];
  const auto& mesh = *floor->GetComponent<engine::MeshFilter>()->sharedMesh();
  EXPECT_EQ(mesh.name, "Floor");
  EXPECT_EQ(mesh.vertexCount(), 4u);
  EXPECT_EQ(mesh.indexFormat(), engine::IndexFormat::UInt16);
  ASSERT_EQ(mesh.colors().size(), 4u);
  EXPECT_EQ(mesh.colors()[0], (engine::Color{0.2f, 0.4f, 0.6f, 1}));
  const auto* renderer = floor->GetComponent<engine::MeshRenderer>();
  EXPECT_EQ(renderer->shadowCastingMode, engine::ShadowCastingMode::Off);
  EXPECT_FALSE(renderer->receiveShadows);
  EXPECT_EQ(renderer->sharedMaterial()->name, "TQ_Flat");
  EXPECT_EQ(renderer->sharedMaterial()->shader()->name(), "Tarvel/FlatColor");

  // Textured paint: both primitives show the one decoded image, culling off.
  const auto texture = children[1]->GetComponent<engine::MeshRenderer>()->propertyBlock()->FindTexture("_MainTex");
  // The lookup can come back without an entry, and an entry could hold no texture, so both are
  // checked before the dereferences below.
  ASSERT_TRUE(texture && *texture);
  EXPECT_EQ((*texture)->name, "TQ_WorkplaceTex0");
  EXPECT_EQ((*texture)->width(), 4);
  EXPECT_FALSE((*texture)->hasMipChain());
  // Compares the texture handles and not their contents: decoding the image once per primitive
  // would fail here.
  EXPECT_EQ(*children[2]->GetComponent<engine::MeshRenderer>()->propertyBlock()->FindTexture("_MainTex"), *texture);
  const auto& material = *children[1]->GetComponent<engine::MeshRenderer>()->sharedMaterial();
  EXPECT_EQ(material.GetTexture("_MainTex"), *texture);
  // The culling value is checked only where the material has that property, since the shader in
  // use may lack it.
  if (material.HasProperty("_Cull")) {
    EXPECT_EQ(material.GetFloat("_Cull"), 0);
  }

  // The file places the station at (1, 2, 3); changing from the right-handed file frame to the
  // engine's negates z.
  EXPECT_EQ(children[4]->transform().localPosition(), (Vector3{1, 2, -3}));
  EXPECT_EQ(children[4]->GetComponent<engine::MeshFilter>(), nullptr);
}

TEST_F(GlbBuildTest, WithoutTheFlatShaderColoursBecomeSolidTextures) {
  engine::PlayerScope scope(*player);
  // SetUp registered this shader, so it must be removed before Build picks the paint, or the
  // vertex colour path would be taken again.
  engine::Graphics::Current().shaders.Remove("Tarvel/FlatColor");
  const std::string bytes = glbtool::WriteGlb(Workplace());
  GameObject* root = Glb::Build(Span(bytes));
  const auto* renderer = Children(*root)[0]->GetComponent<engine::MeshRenderer>();
  const auto texture = renderer->propertyBlock()->FindTexture("_MainTex");
  ASSERT_TRUE(texture);
  // This holds only while Solid returns the same texture for equal colours, so it also pins that
  // sharing.
  EXPECT_EQ(*texture, UI::TarvelTexturedUnlit::Solid({0.2f, 0.4f, 0.6f, 1}));
}

TEST_F(GlbBuildTest, FaultsOfTheFileAreRaisedAndFaultsOfANodeAreWarnings) {
  engine::PlayerScope scope(*player);
  const std::string bytes = glbtool::WriteGlb(Workplace());
  // 19 bytes is one short of the smallest input the loader looks into, and the fault has its own
  // exception type, distinct from the GlbError expected further down.
  EXPECT_THROW(Glb::Build(Span(bytes).first(19)), std::invalid_argument);
  glbtool::Defects noBin;
  noBin.noBinChunk = true;
  const std::string withoutBuffer = glbtool::WriteGlb(Workplace(), noBin);
  GameObject* root = Glb::Build(Span(withoutBuffer));
  const auto children = Children(*root);
  // All three mesh nodes fail for want of a buffer, while the station needs only the JSON and is
  // still built.
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0]->name(), "TQ_Station_1");
  EXPECT_TRUE(player->log().Contains(engine::LogLevel::Warning,
                                     "[Tarvel] workplace mesh skipped: accessor 0 reaches past the binary buffer"));

  // A short node matrix fails the whole build and leaves no root behind.
  glbtool::Defects shortMatrix;
  shortMatrix.editJson = [](nlohmann::json& doc) { doc["nodes"][0]["matrix"] = {1, 0, 0}; };
  const std::string spoiled = glbtool::WriteGlb(Workplace(), shortMatrix);
  // The earlier root has the same name, so it must go first; otherwise the Find below would meet
  // it and say nothing about the failed build.
  Object::Destroy(root);
  EXPECT_THROW(Glb::Build(Span(spoiled)), GlbError);
  EXPECT_EQ(GameObject::Find("TQ_ImportedWorkplace"), nullptr);
}

TEST_F(GlbBuildTest, LargeAndFlippedPrimitivesShapeTheirMeshes) {
  engine::PlayerScope scope(*player);
  glbtool::Primitive big;
  // Lays 65001 vertices on a grid 300 wide, one more than the 65000 that still get 16-bit indices.
  // Vertex 300 starts the second row, so 0, 300, 1 is a proper triangle.
  for (int i = 0; i < 65001; ++i) big.positions.insert(big.positions.end(), {float(i % 300), 0, float(i / 300)});
  big.indices = {0, 300, 1};
  big.indexBits = 32;
  glbtool::Scene scene;
  // The order 0, 1, 2 is the reverse of the default quad, so this ground faces down in the file.
  scene.meshes = {{big}, {Quad({0, 1, 2, 0, 2, 3})}};
  scene.nodes = {Named("Big", 0), Named("Ground", 1)};
  const std::string bytes = glbtool::WriteGlb(scene);
  const auto children = Children(*Glb::Build(Span(bytes)));
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0]->GetComponent<engine::MeshFilter>()->sharedMesh()->indexFormat(), engine::IndexFormat::UInt32);
  // Authored facing down, turned up: the recomputed normals point up too.
  const auto& ground = *children[1]->GetComponent<engine::MeshFilter>()->sharedMesh();
  for (const Vector3& normal : ground.normals()) EXPECT_GT(normal.y, 0.99f);
}

TEST_F(GlbBuildTest, SpreadBuildTakesTwoNodesAFrameAndCallsBackOnce) {
  engine::PlayerScope scope(*player);
  glbtool::Scene scene;
  scene.meshes = {{Quad()}};
  // Five nodes at two a frame need three frames: A and B, then the station and Empty, then C.
  scene.nodes = {Named("A", 0), Named("B", 0), Named("TQ_Station_1"), Named("Empty"), Named("C", 0)};
  const std::string bytes = glbtool::WriteGlb(scene);
  Host* host = GameObject::Create("Host")->AddComponent<Host>();

  int calls = 0, calledFrame = -1;
  GameObject* built = nullptr;
  const int start = engine::Time::frameCount();
  // The callback writes to locals by reference, so the routine has to finish within this test. The
  // file bytes are copied into a vector that the routine can keep across frames.
  host->StartRoutine(Glb::BuildSpread({bytes.begin(), bytes.end()}, [&](GameObject* root, const std::string* error) {
    ++calls;
    calledFrame = engine::Time::frameCount();
    built = root;
    EXPECT_EQ(error, nullptr);
  }));
  // No frame has been stepped yet, so finding the root shows that the routine's first part runs
  // inside StartRoutine.
  GameObject* root = GameObject::Find("TQ_ImportedWorkplace");
  ASSERT_NE(root, nullptr);
  GameObject* warm = GameObject::Find("TQ_ShaderWarm");
  ASSERT_NE(warm, nullptr);
  EXPECT_EQ(warm->transform().position(), (Vector3{0, -40, 0}));

  std::vector<std::size_t> childrenPerFrame;
  for (int frame = 0; frame < 6; ++frame) {
    // The count is taken before the step, so entry i tells how many children exist after i frames.
    // The first entry is therefore 0.
    childrenPerFrame.push_back(root->transform().childCount());
    player->Step();
  }
  EXPECT_EQ(childrenPerFrame, (std::vector<std::size_t>{0, 2, 3, 4, 4, 4}));  // "Empty" counts, builds nothing
  EXPECT_EQ(calls, 1);
  // Three frames go to the nodes and the callback follows in the fourth.
  EXPECT_EQ(calledFrame - start, 4);
  EXPECT_EQ(built, root);

  // 40 frames at 72 a second are about 0.56 s, enough for the warm-up object to pass its half
  // second even without the six frames above.
  player->RunFrames(40);  // 0.5 s at 72 frames a second
  EXPECT_EQ(GameObject::Find("TQ_ShaderWarm"), nullptr);
}

TEST_F(GlbBuildTest, SpreadBuildHandsFileFaultsToTheCallback) {
  engine::PlayerScope scope(*player);
  Host* host = GameObject::Create("Host")->AddComponent<Host>();
  glbtool::Defects wrongMagic;
  wrongMagic.wrongMagic = true;
  const std::string notGlb = glbtool::WriteGlb(Workplace(), wrongMagic);
  glbtool::Defects shortMatrix;  // read fine, fails in the first step, once the root exists
  shortMatrix.editJson = [](nlohmann::json& doc) { doc["nodes"][0]["matrix"] = {1, 0, 0}; };
  const std::string spoiled = glbtool::WriteGlb(Workplace(), shortMatrix);
  // Takes the message from the immediate build, so the spread build is held to the same text
  // without repeating it here.
  std::string matrixError;
  try {
    Glb::Build(Span(spoiled));
  } catch (const GlbError& e) {
    matrixError = e.what();
  }
  player->Step();
  // Without this check, a build that did not throw would leave an empty expected text for the last
  // case.
  ASSERT_FALSE(matrixError.empty());
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error;
  };
  // The 19 zero bytes would fail the magic check too, so their text shows that the length is
  // tested first. The last case points into matrixError, which must stay unchanged while the table
  // is used.
  const Case cases[] = {
      {"19 bytes", std::vector<std::uint8_t>(19, 0), "empty workplace"},
      {"another magic", {notGlb.begin(), notGlb.end()}, "not a glb"},
      {"short node matrix", {spoiled.begin(), spoiled.end()}, matrixError.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    host->StartRoutine(Glb::BuildSpread(c.bytes, [&](GameObject* root, const std::string* error) {
      ++calls;
      EXPECT_EQ(root, nullptr);
      // A failed ASSERT leaves only the lambda, which is enough to protect the dereference on the
      // next line.
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(*error, c.error);
    }));
    // Two frames cover both kinds of failure: bytes that cannot be read and a fault met once the
    // root exists.
    player->RunFrames(2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(GameObject::Find("TQ_ImportedWorkplace"), nullptr) << "no model root is left behind";
  }
  EXPECT_EQ(GameObject::Find("TQ_ImportedWorkplace"), nullptr);
  // The failed builds must also leave no warm-up object behind.
  EXPECT_EQ(GameObject::Find("TQ_ShaderWarm"), nullptr);

  // Without a callback nothing is built at all.
  const std::string bytes = glbtool::WriteGlb(Workplace());
  // The file is valid, so the missing callback is the only reason for the absent root.
  host->StartRoutine(Glb::BuildSpread({bytes.begin(), bytes.end()}, nullptr));
  player->RunFrames(5);
  EXPECT_EQ(GameObject::Find("TQ_ImportedWorkplace"), nullptr);
}

}  // namespace
}  // namespace Tarvel::XR
