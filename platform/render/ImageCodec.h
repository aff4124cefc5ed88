#pragma once
// JPEG / PNG decoding into textures and PNG / JPEG encoding of textures.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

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

// Encodes one picture at a time on a worker thread of its own, so the thread that asks (the
// frame loop) never waits on an encode: it hands the picture over, goes on, and takes the bytes
// once they are ready. Everything but the encode runs on the owner's thread.
class ImageEncoder {
 public:
  enum class Format { PNG, JPG };

  ImageEncoder() = default;
  // Waits for the encode under way (at most one) and drops its bytes.
  ~ImageEncoder();
  ImageEncoder(const ImageEncoder&) = delete;
  ImageEncoder& operator=(const ImageEncoder&) = delete;

  // False, the picture not taken, while an earlier encode's bytes are not taken yet: nothing
  // ever queues behind a slow encode.
  bool Start(Texture2D picture, Format format, int quality = 75);
  // Started and not taken.
  bool busy() const { return started_; }
  // The bytes of the finished encode (empty when it failed), handed over once; nothing while it
  // runs or when none was started. Never blocks on the encode.
  std::optional<std::string> Take();
  // Waits at most boundSeconds for the encode under way, then takes it: a simulated clock lets
  // an encode settle before time moves on.
  std::optional<std::string> Settle(double boundSeconds);

 private:
  void Work();

  std::mutex lock_;
  std::condition_variable wake_;      // the worker: a picture, or stop
  std::condition_variable finished_;  // the owner's Settle
  std::optional<Texture2D> picture_;
  Format format_ = Format::JPG;
  int quality_ = 75;
  bool done_ = false;
  std::string bytes_;
  bool stop_ = false;
  std::thread worker_;  // started at the first picture
  bool started_ = false;  // the owner's side
};

}  // namespace engine
