#pragma once
// A camera renders the active objects of its player's loaded scenes into its target texture.
#include <memory>
#include <vector>

#include "platform/core/Component.h"
#include "platform/render/Renderer.h"
#include "platform/render/Texture.h"

namespace engine {

using CameraClearFlags = ClearMode;

// Which eyes of the XR display a camera draws for; None draws to the screen.
enum class StereoTargetEyeMask { None, Left, Right, Both };

class Camera final : public Component {
 public:
  CameraClearFlags clearFlags = CameraClearFlags::Skybox;
  Color backgroundColor{0.192f, 0.302f, 0.475f, 0};
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;
  float fieldOfView = 60;  // vertical, degrees
  float depth = 0;
  // Bit n set: objects on layer n are drawn.
  int cullingMask = -1;
  std::shared_ptr<RenderTexture> targetTexture;
  StereoTargetEyeMask stereoTargetEye = StereoTargetEyeMask::Both;
  int targetDisplay = 0;

  // The first enabled camera on an active object tagged "MainCamera", or null.
  static Camera* main();
  // Every enabled camera on an active object, in hierarchy order.
  static std::vector<Camera*> allCameras();

  // Into the target texture; nothing without one.
  RenderStats Render();
  // Into any texture of any size, the camera's aspect following it.
  RenderStats RenderTo(RenderTexture& out) const;

  ViewParams view() const;

  // The size of the picture the camera makes: its target texture's, else the screen's.
  int pixelWidth() const;
  int pixelHeight() const;

  // Pixel coordinates (x right, y up from the lower-left corner) of a world point in a
  // picture of the given size, and its view depth along the camera's forward in z
  // (negative behind the camera). Without a size: pixelWidth() x pixelHeight().
  Vector3 WorldToScreenPoint(Vector3 world, int width, int height) const;
  Vector3 WorldToScreenPoint(Vector3 world) const { return WorldToScreenPoint(world, pixelWidth(), pixelHeight()); }
  // The ray from the camera through a pixel position (x, y as above) on its near plane,
  // with a unit direction.
  Ray ScreenPointToRay(Vector2 screen, int width, int height) const;
  Ray ScreenPointToRay(Vector2 screen) const { return ScreenPointToRay(screen, pixelWidth(), pixelHeight()); }
};

}  // namespace engine
