/*
 * Renders a player's camera offscreen and saves the picture as a PNG. CaptureMainCamera checks the
 * size, picks a camera through CaptureCamera, renders, encodes and writes, stopping at the first
 * step that fails.
 */
#include "platform/graphics/Capture.h"

#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/render/ImageCodec.h"
#include "platform/storage/AtomicFile.h"

namespace engine {

Camera* CaptureCamera(Player& player) {
  // Camera::main and allCameras search the current player, so the given one has to be current
  // first.
  PlayerScope scope(player);
  if (Camera* main = Camera::main()) return main;
  auto all = Camera::allCameras();
  return all.empty() ? nullptr : all.front();
}

bool CaptureMainCamera(Player& player, const std::filesystem::path& png, int width, int height, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  if (width < 1 || height < 1 || width > Texture2D::kMaxSize || height > Texture2D::kMaxSize)
    return fail("capture size " + std::to_string(width) + "x" + std::to_string(height) + " is out of range");
  // CaptureCamera's own scope ends when it returns; this one keeps the player current during
  // rendering too.
  PlayerScope scope(player);
  Camera* camera = CaptureCamera(player);
  if (!camera) return fail("no camera to capture");
  RenderTexture target(width, height);
  camera->RenderTo(target);
  std::string bytes = EncodeToPNG(target.ReadPixels(TextureFormat::RGB24));
  // Checked before writing, so a failed encoding leaves an existing file untouched.
  if (bytes.empty()) return fail("PNG encoding failed");
  std::string why;
  if (!WriteFileAtomic(png, bytes, &why)) return fail(why);
  return true;
}

}  // namespace engine
