#pragma once
// JPEG / PNG decoding into textures and PNG / JPEG encoding of textures.
#include <cstdint>
#include <span>
#include <string>

#include "platform/render/Texture.h"

namespace engine {

// Decodes JPEG or PNG bytes into the texture, which takes the picture's size and
// a format with alpha only when the picture has alpha. On failure the texture is
// left as it was, the reason goes to `error`, and the result is false.
bool LoadImage(Texture2D& texture, std::span<const std::uint8_t> bytes, std::string* error = nullptr,
               bool markNonReadable = false);

// The texture as file bytes (empty only if the encoder fails).
std::string EncodeToPNG(const Texture2D& texture);
// quality 1..100; alpha is dropped.
std::string EncodeToJPG(const Texture2D& texture, int quality = 75);

}  // namespace engine
