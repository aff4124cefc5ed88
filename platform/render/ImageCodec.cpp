/*
 * Turns JPEG or PNG bytes into texture pixels and textures back into file bytes, using private
 * copies of the stb decoder and encoder. Image files start with the top row and textures with the
 * bottom one, so both directions flip the rows. ImageEncoder runs the same encode functions on one
 * worker thread. Start puts a picture in the single slot and wakes Work, which encodes it and
 * stores the bytes, and Take or Settle then hands them to the owner. The slot, the result and the
 * done and stop flags are shared under lock_, while started_ is touched only by the owner's
 * thread.
 */
#include "platform/render/ImageCodec.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

// Our own private copy of the decoder and encoder: static, so nothing clashes
// with another user of the same library in the link.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
// The decoder refuses a picture wider or taller than this by itself, ahead of the texture size
// check in LoadImage.
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace engine {

namespace {

// Returns false so a caller can report and leave in one statement; a null error just drops the
// message.
bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// The encoders call this repeatedly with pieces of the file, so it must append rather than assign;
// context is the output string.
void Append(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// Top-down rows of 3 or 4 channels, the order image files use.
std::vector<std::uint8_t> TopDown(const Texture2D& texture, int channels) {
  const int w = texture.width(), h = texture.height();
  TextureLevel base = texture.level(0);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) *
                                static_cast<std::size_t>(channels));
  std::size_t o = 0;
  // Starts at the last stored row. With w = 3 and h = 2 the first texel read is index 3, and index
  // 0 begins the second output row.
  for (int y = h - 1; y >= 0; --y)
    for (int x = 0; x < w; ++x) {
      const Color32& c = base.texels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                     static_cast<std::size_t>(x)];
      out[o++] = c.r;
      out[o++] = c.g;
      out[o++] = c.b;
      if (channels == 4) out[o++] = c.a;
    }
  return out;
}

}  // namespace

bool LoadImage(Texture2D& texture, std::span<const std::uint8_t> bytes, std::string* error, bool markNonReadable) {
  if (bytes.empty()) return Fail(error, "image decode failed: no data");
  // The decoder takes the length as an int, so a larger size would not survive the cast below.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return Fail(error, "image decode failed: data too large");
  int w = 0, h = 0, channels = 0;
  // Asks for four channels whatever the file holds, so each decoded pixel is four bytes; channels
  // still receives the file's own count.
  stbi_uc* decoded =
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, STBI_rgb_alpha);
  if (!decoded) {
    const char* reason = stbi_failure_reason();
    return Fail(error, std::string("image decode failed: ") + (reason ? reason : "unknown format"));
  }
  if (w < 1 || h < 1 || w > Texture2D::kMaxSize || h > Texture2D::kMaxSize) {
    stbi_image_free(decoded);
    return Fail(error, "image decode failed: size " + std::to_string(w) + "x" + std::to_string(h));
  }
  // Two channels are grey with alpha and four are RGB with alpha; one and three have none.
  const bool alpha = channels == 2 || channels == 4;
  std::vector<Color32> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    // The file's first row is the top; ours is the bottom.
    const stbi_uc* row = decoded + static_cast<std::size_t>(h - 1 - y) * static_cast<std::size_t>(w) * 4;
    // With h = 4, row 0 of the texture is copied from decoded row 3. Color32 has to stay four
    // bytes in r, g, b, a order for this copy to hold.
    std::memcpy(&pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w)], row,
                static_cast<std::size_t>(w) * 4);
  }
  stbi_image_free(decoded);
  // The texture is first touched here, after every check has passed, which is what leaves it
  // unchanged on failure. It keeps its choice of having mips or not.
  texture.Reinitialize(w, h, alpha ? TextureFormat::RGBA32 : TextureFormat::RGB24, texture.hasMipChain());
  texture.SetPixels32(pixels);
  texture.Apply(true, markNonReadable);
  return true;
}

std::string EncodeToPNG(const Texture2D& texture) {
  const int channels = texture.format() == TextureFormat::RGB24 ? 3 : 4;
  std::vector<std::uint8_t> rows = TopDown(texture, channels);
  std::string out;
  // The last argument is the row stride in bytes: an RGB picture 5 pixels wide has rows of 15. A
  // failure clears whatever pieces were already appended.
  if (!stbi_write_png_to_func(Append, &out, texture.width(), texture.height(), channels, rows.data(),
                              texture.width() * channels))
    out.clear();
  return out;
}

std::string EncodeToJPG(const Texture2D& texture, int quality) {
  std::vector<std::uint8_t> rows = TopDown(texture, 3);
  std::string out;
  // Quality outside the range is pulled in, so 0 encodes as 1 and 150 as 100.
  if (!stbi_write_jpg_to_func(Append, &out, texture.width(), texture.height(), 3, rows.data(),
                              std::clamp(quality, 1, 100)))
    out.clear();
  return out;
}

ImageEncoder::~ImageEncoder() {
  {
    // Setting the flag under the lock keeps the worker from missing it between testing its
    // condition and going to sleep.
    std::lock_guard guard(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  // The thread exists only once a picture has been started, and joining one that never ran would
  // throw.
  if (worker_.joinable()) worker_.join();
}

bool ImageEncoder::Start(Texture2D picture, Format format, int quality) {
  if (started_) return false;
  {
    std::lock_guard guard(lock_);
    picture_.emplace(std::move(picture));
    format_ = format;
    quality_ = quality;
    done_ = false;
    // The thread is created once and reused for later pictures. It blocks on lock_ until this
    // scope ends, so it sees the slot already filled.
    if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
  }
  started_ = true;
  wake_.notify_one();
  return true;
}

void ImageEncoder::Work() {
  std::unique_lock lock(lock_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || picture_; });
    // Stop is tested before the picture, so one still waiting in the slot is dropped without being
    // encoded.
    if (stop_) return;
    Texture2D picture = std::move(*picture_);
    // A moved-from optional still counts as filled; without the reset the worker would take the
    // same slot again on its next pass.
    picture_.reset();
    const Format format = format_;
    const int quality = quality_;
    // The encode runs unlocked so that Take on the owner's thread can look at done_ without
    // waiting for it.
    lock.unlock();
    std::string bytes;
    try {
      bytes = format == Format::PNG ? EncodeToPNG(picture) : EncodeToJPG(picture, quality);
    } catch (const std::exception&) {
      bytes.clear();  // a failed encode hands over no bytes
    }
    lock.lock();
    bytes_ = std::move(bytes);
    done_ = true;
    finished_.notify_all();
  }
}

std::optional<std::string> ImageEncoder::Take() {
  if (!started_) return std::nullopt;
  std::lock_guard guard(lock_);
  if (!done_) return std::nullopt;
  // Clearing both flags makes the encoder free for the next Start, and a second Take returns
  // nothing.
  done_ = false;
  started_ = false;
  return std::exchange(bytes_, {});
}

std::optional<std::string> ImageEncoder::Settle(double boundSeconds) {
  if (!started_) return std::nullopt;
  {
    std::unique_lock lock(lock_);
    // The condition covers an encode that finished before the wait began. If the time runs out,
    // Take finds done_ false and returns nothing, and the encode stays under way to be taken
    // later.
    finished_.wait_for(lock, std::chrono::duration<double>(boundSeconds), [this] { return done_; });
  }
  return Take();
}

}  // namespace engine
