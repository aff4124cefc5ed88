#pragma once
// The software renderer: draws plain lists of meshes into a render texture.
//
// Space is left-handed: +x right, +y up, +z forward. A camera looks along its
// rotation's +z. The image's row 0 is its bottom row.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/math/Math.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/RenderSettings.h"
#include "platform/render/Texture.h"

namespace engine {

enum class ClearMode { Skybox, SolidColor, Depth, Nothing };

struct ViewParams {
  Vector3 position;
  Quaternion rotation;
  float fieldOfView = 60;  // vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;
  ClearMode clearFlags = ClearMode::Skybox;
  Color backgroundColor{0.192f, 0.302f, 0.475f, 0};
  float aspect = 0;  // 0: the target's width / height

  // Position and rotation from a camera's local-to-world matrix (scale dropped).
  void SetPose(const Matrix4x4& cameraToWorld);
};

enum class LightType { Spot, Directional, Point };

struct LightItem {
  LightType type = LightType::Directional;
  Vector3 position;
  Vector3 direction{0, 0, 1};  // where the light shines (its forward)
  Color color = Color::white();
  float intensity = 1;
  float range = 10;
  float spotAngle = 30;  // full cone, degrees
};

// One mesh drawn with one material. The pointers are borrowed for the call.
struct DrawItem {
  const Mesh* mesh = nullptr;
  const Material* material = nullptr;
  Matrix4x4 localToWorld;
  int submesh = -1;  // -1: every submesh
  const MaterialPropertyBlock* properties = nullptr;
};

// UI drawn over the scene: triangles of textured, vertex-coloured vertices blended in the
// order given, after every scene draw. World batches are depth-tested against the scene
// and write no depth; screen batches have pixel positions (x right, y up from the
// lower-left corner, z ignored) and are drawn over everything.
struct UiVertex {
  Vector3 position;
  Vector2 uv;
  Color color;
};

struct UiBatch {
  const Texture2D* texture = nullptr;  // null: untextured, unless renderTexture is set
  const RenderTexture* renderTexture = nullptr;  // sampled (bilinear, clamped) instead
  std::uint32_t firstIndex = 0;        // into UiDrawList::indices
  std::uint32_t indexCount = 0;
  bool screen = false;
};

struct UiDrawList {
  std::vector<UiVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<UiBatch> batches;
  // Holds what the batches point at until the list is drawn.
  std::vector<std::shared_ptr<const Texture2D>> keepAlive;
  std::vector<std::shared_ptr<const RenderTexture>> keepAliveTargets;
  void Clear() {
    vertices.clear();
    indices.clear();
    batches.clear();
    keepAlive.clear();
    keepAliveTargets.clear();
  }
  bool empty() const { return batches.empty(); }
};

struct RenderOptions {
  // Horizontal bands drawn in parallel; the picture is the same for any count.
  int threads = 1;
  // The pixel loop built for the processor's widest vectors (AVX2) where it has them,
  // else the one for the baseline instruction set; the picture is the same.
  bool widestVectors = true;
};

struct RenderStats {
  std::size_t drawsSkipped = 0;  // no mesh, material or drawable shader
  std::size_t trianglesSubmitted = 0;
  std::size_t trianglesRasterized = 0;  // after culling and clipping
};

// Shading of the shader kinds:
//  UnlitTexture   texture x colour
//  UnlitColor     colour
//  VertexColor    colour x vertex colours
//  Sprite         texture x colour x vertex colours, blended
//  SunlitTexture  texture x colour x (_TQAmbient + _TQSunColor x max(0, n . _TQSunDir)),
//                 with _TQSunDir pointing toward the sun; unset globals mean ambient 1, no sun
//  Lit            texture x colour x (ambient + lights) + _EmissionColor
// Materials in queues above 2500 blend over what is drawn and leave depth alone.
// Fog, when on, blends every surface toward the fog colour by view depth.
// A Skybox clear with a procedural sky material fills the background with its gradient;
// without one it clears to the background colour.
RenderStats RenderView(const ViewParams& view, std::span<const DrawItem> items, std::span<const LightItem> lights,
                       const RenderSettings& settings, const GlobalShaderValues& globals, RenderTexture& out,
                       RenderOptions options = {}, const UiDrawList* ui = nullptr);
inline RenderStats RenderView(const ViewParams& view, std::span<const DrawItem> items,
                              const RenderSettings& settings, const GlobalShaderValues& globals,
                              RenderTexture& out) {
  return RenderView(view, items, {}, settings, globals, out);
}

// The procedural sky's colour seen along a world direction: a gradient from the
// ground colour below the horizon through a pale horizon to the tint above.
Color ProceduralSkyColor(const Material& sky, Vector3 direction);

}  // namespace engine
