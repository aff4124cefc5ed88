#pragma once
// Voice frames: 20 ms of 48 kHz mono audio, encoded and decoded with Opus. One encoder per
// speaker and one decoder per heard participant (each keeps the state of its stream).
#include <cstdint>
#include <memory>
#include <vector>

namespace engine::voice {

inline constexpr int kSampleRate = 48000;
inline constexpr int kFrameSamples = 960;  // 20 ms

class VoiceEncoder {
 public:
  explicit VoiceEncoder(int bitrate = 24000);
  ~VoiceEncoder();
  VoiceEncoder(const VoiceEncoder&) = delete;
  VoiceEncoder& operator=(const VoiceEncoder&) = delete;
  // One frame of kFrameSamples samples in -1..1; empty on an encoder error.
  std::vector<std::uint8_t> Encode(const float* frame);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class VoiceDecoder {
 public:
  VoiceDecoder();
  ~VoiceDecoder();
  VoiceDecoder(const VoiceDecoder&) = delete;
  VoiceDecoder& operator=(const VoiceDecoder&) = delete;
  // kFrameSamples samples; a damaged packet decodes as concealment.
  std::vector<float> Decode(const std::vector<std::uint8_t>& packet);
  // A frame that never came, made up from what came before.
  std::vector<float> Conceal();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace engine::voice
