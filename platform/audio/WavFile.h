#pragma once
// WAV (RIFF) reading and writing. Reads PCM of 8, 16, 24 and 32 bits and 32/64-bit float, plain
// or in the extensible header. Damaged input is an error with a reason, never a read past the end.
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/AudioClip.h"

namespace engine {

// Null with the reason in *error for anything that is not a whole, well-formed WAV file.
std::shared_ptr<AudioClip> DecodeWav(std::span<const unsigned char> bytes, std::string name,
                                     std::string* error = nullptr);
std::shared_ptr<AudioClip> DecodeWav(std::string_view bytes, std::string name, std::string* error = nullptr);
std::shared_ptr<AudioClip> LoadWavFile(const std::filesystem::path& path, std::string* error = nullptr);

// 16-bit PCM WAV bytes of interleaved samples (clamped to -1..1).
std::string EncodeWav16(std::span<const float> interleaved, int channels, int frequency);

}  // namespace engine
