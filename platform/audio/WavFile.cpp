/*
 * Converts between WAV bytes and interleaved float samples. Decoding walks the RIFF chunks,
 * collects the format, stops at the sample data, validates the format and only then converts each
 * sample. Failures go through one helper that stores the reason if the caller wants it and returns
 * null. Encoding writes a fixed 44-byte header followed by 16-bit samples. Multi-byte header
 * fields are assembled byte by byte as little-endian, whatever the host's byte order.
 */
#include "platform/audio/WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/storage/AtomicFile.h"

namespace engine {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

std::uint32_t U32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t U16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::shared_ptr<AudioClip> Fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return nullptr;
}

// Fields as read from the format chunk; DecodeWav checks them before Sample relies on them.
struct Format {
  std::uint16_t tag = 0;
  int channels = 0;
  int frequency = 0;
  int blockAlign = 0;
  int bits = 0;
};

// Converts one sample to float, assuming a tag and bit depth that DecodeWav has accepted.
// Non-finite float input becomes silence.
float Sample(const unsigned char* p, const Format& f) {
  if (f.tag == kFormatFloat) {
    if (f.bits == 32) {
      float v;
      // Copied rather than cast because the sample may be unaligned in the file bytes.
      std::memcpy(&v, p, 4);
      return std::isfinite(v) ? v : 0.0f;
    }
    double v;
    std::memcpy(&v, p, 8);
    return std::isfinite(v) ? static_cast<float>(v) : 0.0f;
  }
  switch (f.bits) {
    // 8-bit WAV samples are unsigned with silence at 128, so 0 gives -1 and 255 gives about 0.992.
    case 8: return (static_cast<int>(p[0]) - 128) / 128.0f;
    case 16: return static_cast<std::int16_t>(U16(p)) / 32768.0f;
    case 24: {
      // The three bytes go into the top of the word so that the shift back down carries the sign:
      // FF FF FF becomes 0xFFFFFF00, then -1.
      std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                 static_cast<std::uint32_t>(p[1]) << 16 |
                                                 static_cast<std::uint32_t>(p[2]) << 24) >> 8;
      return static_cast<float>(v) / 8388608.0f;
    }
    default: return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(U32(p))) / 2147483648.0);
  }
}

}  // namespace

std::shared_ptr<AudioClip> DecodeWav(std::span<const unsigned char> bytes, std::string name, std::string* error) {
  const std::size_t size = bytes.size();
  const unsigned char* b = bytes.data();
  if (size < 12) return Fail(error, "not a WAV file (only " + std::to_string(size) + " bytes)");
  if (std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
    return Fail(error, "not a WAV file (no RIFF/WAVE header)");

  Format fmt;
  bool haveFmt = false;
  const unsigned char* data = nullptr;
  std::size_t dataSize = 0;
  std::size_t pos = 12;
  // Continues only while a full 8-byte chunk header fits, which also keeps `size - body` below
  // from wrapping.
  while (pos + 8 <= size) {
    const unsigned char* chunk = b + pos;
    const std::size_t chunkSize = U32(chunk + 4);
    const std::size_t body = pos + 8;
    // Compares with the bytes that remain instead of adding to the position, so a huge declared
    // size cannot overflow the sum.
    if (chunkSize > size - body) {
      return Fail(error, "truncated WAV: chunk '" + std::string(reinterpret_cast<const char*>(chunk), 4) +
                             "' declares " + std::to_string(chunkSize) + " bytes, " +
                             std::to_string(size - body) + " present");
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (chunkSize < 16) return Fail(error, "bad WAV: format chunk too short");
      const unsigned char* f = b + body;
      fmt.tag = U16(f);
      fmt.channels = U16(f + 2);
      // Capped so that a large unsigned rate does not turn negative as an int; the range check
      // below then rejects it.
      fmt.frequency = static_cast<int>(std::min<std::uint32_t>(U32(f + 4), 0x7fffffff));
      fmt.blockAlign = U16(f + 12);
      fmt.bits = U16(f + 14);
      if (fmt.tag == kFormatExtensible) {
        if (chunkSize < 40) return Fail(error, "bad WAV: extensible format chunk too short");
        fmt.tag = U16(f + 24);  // first two bytes of the sub-format GUID
      }
      haveFmt = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      data = b + body;
      dataSize = chunkSize;
      // Chunks after the data are not read, so the format chunk has to come first.
      break;
    }
    // Chunks are padded to an even length: a 5-byte body starting at 20 puts the next header at
    // 26.
    pos = body + chunkSize + (chunkSize & 1);
  }
  if (!haveFmt) return Fail(error, "bad WAV: no format chunk before the data");
  if (!data) return Fail(error, "truncated WAV: no data chunk");
  const bool pcm = fmt.tag == kFormatPcm && (fmt.bits == 8 || fmt.bits == 16 || fmt.bits == 24 || fmt.bits == 32);
  const bool flt = fmt.tag == kFormatFloat && (fmt.bits == 32 || fmt.bits == 64);
  if (!pcm && !flt)
    return Fail(error, "unsupported WAV format " + std::to_string(fmt.tag) + " with " + std::to_string(fmt.bits) +
                           " bits");
  if (fmt.channels < 1 || fmt.channels > 16) return Fail(error, "bad WAV: " + std::to_string(fmt.channels) + " channels");
  if (fmt.frequency < 1 || fmt.frequency > 768000)
    return Fail(error, "bad WAV: sample rate " + std::to_string(fmt.frequency));
  const int bytesPerSample = fmt.bits / 8;
  // For 16-bit stereo this must be 2 × 2 = 4. The match also guarantees a non-zero divisor for the
  // frame count.
  if (fmt.blockAlign != bytesPerSample * fmt.channels) return Fail(error, "bad WAV: block size does not match");

  // The division drops an incomplete last frame: 10 bytes in blocks of 4 give 2 frames.
  const std::size_t frames = dataSize / static_cast<std::size_t>(fmt.blockAlign);
  std::vector<float> samples(frames * static_cast<std::size_t>(fmt.channels));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = Sample(data + i * static_cast<std::size_t>(bytesPerSample), fmt);
  return AudioClip::Create(std::move(name), std::move(samples), fmt.channels, fmt.frequency);
}

std::shared_ptr<AudioClip> DecodeWav(std::string_view bytes, std::string name, std::string* error) {
  return DecodeWav(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
                   std::move(name), error);
}

std::shared_ptr<AudioClip> LoadWavFile(const std::filesystem::path& path, std::string* error) {
  auto bytes = ReadFileBytes(path);
  if (!bytes) return Fail(error, "cannot read " + path.filename().string());
  return DecodeWav(*bytes, path.stem().string(), error);
}

std::string EncodeWav16(std::span<const float> interleaved, int channels, int frequency) {
  channels = std::max(1, channels);
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(interleaved.size() * 2);
  std::string out;
  out.reserve(44 + dataBytes);
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xff));
  };
  auto put16 = [&](std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
  };
  out += "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
  put32(36 + dataBytes);
  out += "WAVEfmt ";
  put32(16);
  put16(kFormatPcm);
  put16(static_cast<std::uint16_t>(channels));
  put32(static_cast<std::uint32_t>(frequency));
  // Bytes per second: 22050 Hz mono gives 44100.
  put32(static_cast<std::uint32_t>(frequency * channels * 2));
  put16(static_cast<std::uint16_t>(channels * 2));
  put16(16);
  out += "data";
  put32(dataBytes);
  for (float s : interleaved) {
    // NaN and infinities are written as silence, because clamping would let NaN through to the
    // integer conversion.
    float c = std::isfinite(s) ? std::clamp(s, -1.0f, 1.0f) : 0.0f;
    // Scaling by 32767 keeps both ends in range: 1 gives 32767, -1 gives -32767, and 0.5 rounds to
    // 16384.
    put16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(c * 32767.0f))));
  }
  return out;
}

}  // namespace engine
