/*
 * Wraps a libopus encoder and decoder, each held in a State that frees it. Both carry history from
 * frame to frame, so calls on one object must follow the order of its stream. Creation errors
 * throw, while later errors turn into an empty packet or into concealed audio.
 */
#include "platform/voice/OpusCodec.h"

#include <opus.h>

#include <stdexcept>

namespace engine::voice {

struct VoiceEncoder::State {
  OpusEncoder* encoder = nullptr;
  // Also runs when the constructor throws, since `state_` is complete by then; the null test
  // covers a failed creation.
  ~State() {
    if (encoder) opus_encoder_destroy(encoder);
  }
};

VoiceEncoder::VoiceEncoder(int bitrate) : state_(std::make_unique<State>()) {
  int error = 0;
  state_->encoder = opus_encoder_create(kSampleRate, 1, OPUS_APPLICATION_VOIP, &error);
  if (error != OPUS_OK || !state_->encoder) throw std::runtime_error("voice encoder: " + std::string(opus_strerror(error)));
  opus_encoder_ctl(state_->encoder, OPUS_SET_BITRATE(bitrate));
}

VoiceEncoder::~VoiceEncoder() = default;

std::vector<std::uint8_t> VoiceEncoder::Encode(const float* frame) {
  std::vector<std::uint8_t> out(1275);  // the largest Opus packet
  // Reads kFrameSamples floats from `frame`, so the caller must supply that many.
  int size = opus_encode_float(state_->encoder, frame, kFrameSamples, out.data(), static_cast<opus_int32>(out.size()));
  if (size < 0) return {};
  out.resize(static_cast<std::size_t>(size));
  return out;
}

struct VoiceDecoder::State {
  OpusDecoder* decoder = nullptr;
  ~State() {
    if (decoder) opus_decoder_destroy(decoder);
  }
};

VoiceDecoder::VoiceDecoder() : state_(std::make_unique<State>()) {
  int error = 0;
  state_->decoder = opus_decoder_create(kSampleRate, 1, &error);
  if (error != OPUS_OK || !state_->decoder) throw std::runtime_error("voice decoder: " + std::string(opus_strerror(error)));
}

VoiceDecoder::~VoiceDecoder() = default;

std::vector<float> VoiceDecoder::Decode(const std::vector<std::uint8_t>& packet) {
  std::vector<float> out(kFrameSamples);
  // An empty packet takes the error path without reaching libopus, and so ends in concealment like
  // a damaged one.
  int got = packet.empty() ? -1
                           : opus_decode_float(state_->decoder, packet.data(), static_cast<opus_int32>(packet.size()),
                                               out.data(), kFrameSamples, 0);
  if (got < 0) return Conceal();
  out.resize(kFrameSamples, 0.0f);
  return out;
}

std::vector<float> VoiceDecoder::Conceal() {
  std::vector<float> out(kFrameSamples);
  // Null data asks libopus to conceal one lost frame, which also moves the decoder's state on. If
  // even that fails, the result is silence.
  if (opus_decode_float(state_->decoder, nullptr, 0, out.data(), kFrameSamples, 0) < 0) std::fill(out.begin(), out.end(), 0.0f);
  return out;
}

}  // namespace engine::voice
