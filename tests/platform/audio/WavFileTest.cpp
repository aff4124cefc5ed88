/*
 * Builds WAV files in memory, decodes them and compares the clip with known sample values, or the
 * error text with the expected reason. The builder writes a correct file by default, and a test
 * changes single fields to get another format or a damaged header. The last test goes the other
 * way round, encoding samples and decoding them again.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/WavFile.h"

namespace {

// A WAV file put together by hand, so every header field can be bent.
struct WavBuilder {
  // In a WAV header 1 is integer PCM and 3 is floating point; the defaults describe 16-bit mono at
  // 8000 Hz.
  std::uint16_t format = 1;
  std::uint16_t channels = 1;
  std::uint32_t rate = 8000;
  std::uint16_t bits = 16;
  // Added to the true block size, so any value but 0 makes the header contradict its own channels
  // and bits.
  int blockAlignDelta = 0;
  bool extensible = false;
  bool extraChunk = false;
  std::string data;

  static void Put(std::string& s, std::uint64_t v, int bytes) {
    // Lowest byte first, as RIFF wants it: 8000 is 0x1F40, so in four bytes it becomes 40 1F 00
    // 00.
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i) & 0xff));
  }
  std::string Build() const {
    std::string fmt;
    // An extensible header carries 0xFFFE here, and the real format moves to the start of the
    // 16-byte subformat further down.
    Put(fmt, extensible ? 0xFFFE : format, 2);
    Put(fmt, channels, 2);
    Put(fmt, rate, 4);
    Put(fmt, rate * channels * bits / 8, 4);
    Put(fmt, channels * bits / 8 + blockAlignDelta, 2);
    Put(fmt, bits, 2);
    if (extensible) {
      // The size of what follows: 2 bytes of valid bits, 4 of channel mask and 16 of subformat
      // make 22.
      Put(fmt, 22, 2);
      Put(fmt, bits, 2);
      Put(fmt, 0, 4);
      Put(fmt, format, 2);
      fmt += std::string(14, '\x01');
    }
    std::string body = "WAVE";
    body += "fmt ";
    Put(body, fmt.size(), 4);
    body += fmt;
    if (extraChunk) {
      body += "LIST";
      // The size leaves out the pad byte. A reader that forgets the pad looks for the next chunk
      // one byte too early and misses the data.
      Put(body, 3, 4);
      body += "abc";
      body.push_back('\0');  // pad byte of an odd chunk
    }
    body += "data";
    Put(body, data.size(), 4);
    body += data;
    std::string out = "RIFF";
    // Counts from "WAVE" on, so it is 8 less than the whole file.
    Put(out, body.size(), 4);
    return out + body;
  }
};

std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

TEST(WavFile, ReadsEverySampleFormat) {
  struct Case {
    const char* what;
    std::uint16_t format, bits;
    bool extensible;
    std::string data;  // two samples: the most negative value and half of full scale
    float first, second;
  };
  float f32[2] = {-1.0f, 0.5f};
  double f64[2] = {-1.0, 0.5};
  std::string f32s(reinterpret_cast<char*>(f32), 8), f64s(reinterpret_cast<char*>(f64), 16);
  // 8-bit samples are unsigned around 128, so 0xC0 is (192 - 128) / 128 = 0.5. The wider integers
  // are signed and little-endian: 00 80 is -32768 / 32768 = -1 and 00 40 is 16384 / 32768 = 0.5.
  const Case cases[] = {
      {"pcm8", 1, 8, false, Bytes({0x00, 0xC0}), -1.0f, 0.5f},
      {"pcm16", 1, 16, false, Bytes({0x00, 0x80, 0x00, 0x40}), -1.0f, 0.5f},
      {"pcm24", 1, 24, false, Bytes({0x00, 0x00, 0x80, 0x00, 0x00, 0x40}), -1.0f, 0.5f},
      {"pcm32", 1, 32, false, Bytes({0, 0, 0, 0x80, 0, 0, 0, 0x40}), -1.0f, 0.5f},
      {"float32", 3, 32, false, f32s, -1.0f, 0.5f},
      {"float64", 3, 64, false, f64s, -1.0f, 0.5f},
      {"extensible pcm16", 1, 16, true, Bytes({0x00, 0x80, 0x00, 0x40}), -1.0f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WavBuilder b;
    b.format = c.format;
    b.bits = c.bits;
    b.extensible = c.extensible;
    // Puts an odd-sized chunk before the data in every case, so each format is also read past
    // something to skip.
    b.extraChunk = true;
    b.data = c.data;
    std::string error;
    auto clip = engine::DecodeWav(b.Build(), "clip", &error);
    ASSERT_TRUE(clip) << error;
    EXPECT_EQ(clip->samples(), 2u);
    EXPECT_EQ(clip->frequency(), 8000);
    EXPECT_EQ(clip->loadState(), engine::AudioDataLoadState::Loaded);
    EXPECT_NEAR(clip->data()[0], c.first, 1e-6);
    EXPECT_NEAR(clip->data()[1], c.second, 1e-6);
  }
}

TEST(WavFile, StereoLengthAndMonoMix) {
  WavBuilder b;
  b.channels = 2;
  // A stereo 16-bit frame takes 4 bytes, so the 16 bytes below are 4 frames, and at this rate they
  // last exactly one second.
  b.rate = 4;
  b.data = Bytes({0x00, 0x40, 0x00, 0xC0, 0x00, 0x40, 0x00, 0x40, 0, 0, 0, 0, 0, 0, 0, 0});  // 4 frames
  auto clip = engine::DecodeWav(b.Build(), "st");
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->channels(), 2);
  EXPECT_FLOAT_EQ(clip->length(), 1.0f);
  EXPECT_FLOAT_EQ(clip->MonoAt(0), 0.0f);   // +0.5 and -0.5
  EXPECT_FLOAT_EQ(clip->MonoAt(1), 0.5f);
  EXPECT_FLOAT_EQ(clip->MonoAt(9), 0.0f);   // past the end reads silence
}

TEST(WavFile, DamagedFilesAreErrorsWithAReason) {
  WavBuilder good;
  good.data = std::string(200, '\x10');
  const std::string whole = good.Build();

  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  // Edits a fresh copy of the good file, so each case has a single thing wrong with it.
  auto with = [&](auto edit) {
    WavBuilder b = good;
    edit(b);
    return b.Build();
  };
  std::string bigData = whole;
  // The data size sits in bytes 40 to 43, low byte first. Setting the second one turns 200 into
  // 0x7F00 + 200 = 32712.
  bigData[41] = '\x7f';  // the data chunk's size now claims more than the file holds
  // 12 bytes of RIFF header and 24 of format chunk, cut right before "data".
  std::string noData = whole.substr(0, 36);
  std::vector<Case> cases = {
      {"empty", "", "not a WAV file"},
      {"text", "hello, this is not audio at all", "not a WAV file"},
      {"data size beyond the end", bigData, "truncated WAV"},
      {"no data chunk", noData, "truncated WAV: no data chunk"},
      {"zero channels", with([](WavBuilder& b) { b.channels = 0; }), "bad WAV"},
      {"block size lies", with([](WavBuilder& b) { b.blockAlignDelta = 3; }), "block size"},
      {"12-bit", with([](WavBuilder& b) { b.bits = 12; }), "unsupported WAV format"},
      {"compressed", with([](WavBuilder& b) { b.format = 2; }), "unsupported WAV format"},
      {"zero rate", with([](WavBuilder& b) { b.rate = 0; }), "sample rate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_FALSE(engine::DecodeWav(c.bytes, "x", &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  // Every cut of a good file is refused, none reads past what it was given.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    // A buffer of exactly n bytes, so a memory checker can notice a read beyond the cut. Cuts
    // inside the samples must fail as well, since the data chunk then claims more than is there.
    std::vector<unsigned char> cut(whole.begin(), whole.begin() + static_cast<long>(n));
    std::string error;
    EXPECT_FALSE(engine::DecodeWav(cut, "x", &error)) << n;
    EXPECT_FALSE(error.empty());
  }
}

TEST(WavFile, EncodeReadsBack) {
  std::vector<float> samples = {0.0f, 0.25f, -0.5f, 2.0f /* clamped */};
  auto clip = engine::DecodeWav(engine::EncodeWav16(samples, 2, 11025), "rt");
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->channels(), 2);
  // Four values in two channels are two frames, and samples() counts frames.
  EXPECT_EQ(clip->samples(), 2u);
  EXPECT_NEAR(clip->data()[1], 0.25f, 1e-4);
  EXPECT_NEAR(clip->data()[2], -0.5f, 1e-4);
  // 2.0 is held at the largest 16-bit sample, 32767, which reads back as 32767 / 32768 = 0.99997.
  // The tolerance of 1e-4 is about three 16-bit steps.
  EXPECT_NEAR(clip->data()[3], 1.0f, 1e-4);
}

}  // namespace
