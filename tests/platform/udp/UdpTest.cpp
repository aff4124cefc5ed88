/*
 * Covers the path of voice and control data between peers, from byte order up to real sockets.
 * Lower layers are tested by themselves: little-endian values, tagged control messages, sealed
 * payloads, simulated network faults, the jitter buffer and the Opus codec. Time is passed in as a
 * number for the fault gate, so that test needs no waiting; the last test runs two hosts over
 * loopback with real pauses.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "platform/udp/Faults.h"
#include "platform/udp/LittleEndian.h"
#include "platform/udp/Seal.h"
#include "platform/udp/UdpHost.h"
#include "platform/udp/Wire.h"
#include "platform/voice/JitterBuffer.h"
#include "platform/voice/OpusCodec.h"

using namespace engine;
using namespace engine::udp;

TEST(LittleEndianTest, ValuesGoLeastSignificantByteFirst) {
  Bytes out;
  AppendLE(out, std::uint32_t{0x11223344});
  AppendLE(out, std::int16_t{-2});
  AppendLE(out, 1.0f);
  AppendLE(out, true);
  // The values are packed without padding, so they start at offsets 0, 4, 6 and 10, and the loads
  // below read from addresses that need not be aligned. The float 1.0 is 0x3F800000, hence 00 00
  // 80 3F.
  EXPECT_EQ(out, (Bytes{0x44, 0x33, 0x22, 0x11, 0xFE, 0xFF, 0x00, 0x00, 0x80, 0x3F, 0x01}));
  EXPECT_EQ(LoadLE<std::uint32_t>(out.data()), 0x11223344u);
  EXPECT_EQ(LoadLE<std::int16_t>(out.data() + 4), -2);
  EXPECT_EQ(LoadLE<float>(out.data() + 6), 1.0f);
  EXPECT_TRUE(LoadLE<bool>(out.data() + 10));
}

TEST(WireTest, ControlMessagesRoundTripAndTamperingIsCaught) {
  std::string secret = RandomKey();
  ControlMessage welcome;
  welcome.kind = MessageKind::Welcome;
  welcome.sequence = 3;
  welcome.id = 7;
  welcome.owner = 1;
  welcome.peers = {{1, "P-ann"}, {4, "P-bob"}};
  Bytes datagram = EncodeControl(welcome, secret);
  ControlMessage back = DecodeControl(datagram, secret);
  EXPECT_EQ(back.id, 7u);
  EXPECT_EQ(back.owner, 1u);
  ASSERT_EQ(back.peers.size(), 2u);
  EXPECT_EQ(back.peers[1].label, "P-bob");

  // Each case damages its own copy of the datagram and then decodes it with the secret given last.
  // The byte positions 5 and 21 depend on the layout that EncodeControl writes, so a change to
  // that layout has to be carried over here.
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    std::string secret;
  } cases[] = {
      {"a changed id", [](Bytes& b) { b[5] ^= 1; }, secret},
      {"another client's secret", [](Bytes&) {}, RandomKey()},
      {"cut short", [](Bytes& b) { b.resize(b.size() - 40); }, secret},
      {"untagged where a tag is due", [&](Bytes& b) { b = EncodeControl(welcome, ""); }, secret},
      {"a peer count far past the bytes", [&](Bytes& b) { b = EncodeControl(welcome, ""); b[21] = 0xFF; }, ""},
  };
  for (auto& c : cases) {
    Bytes d = datagram;
    c.damage(d);
    EXPECT_THROW(DecodeControl(d, c.secret), WireError) << c.what;
  }
}

TEST(SealTest, OnlyTheStampedSenderWithTheKeyOpensAPayload) {
  std::string key = RandomKey();
  Bytes plain{1, 2, 3, 4, 5};
  // The sender number 2 is bound into the result: opening needs the same number as well as the
  // same key.
  Bytes sealed = Seal(key, 2, plain);
  EXPECT_EQ(sealed.size(), plain.size() + kSealOverhead);
  auto opened = Open(key, 2, sealed.data(), sealed.size());
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, plain);
  EXPECT_FALSE(Open(key, 3, sealed.data(), sealed.size()));          // stamped as another sender
  EXPECT_FALSE(Open(RandomKey(), 2, sealed.data(), sealed.size()));  // another session
  sealed.back() ^= 0x40;
  EXPECT_FALSE(Open(key, 2, sealed.data(), sealed.size()));  // changed on the way
  EXPECT_FALSE(Open(key, 2, sealed.data(), 10));              // cut short
}

TEST(FaultGateTest, SeededConditionsRepeatAndKeepReliableOrder) {
  FaultSettings f{0.3, 100, 20, 0.1, 9};
  // Each run starts a new gate from the same settings, so equal results mean that the faults
  // depend on the seed and the calls alone. Even numbers go in as reliable and odd ones as
  // unreliable, one every 0.01 seconds.
  auto run = [&] {
    FaultGate<int> gate(f);
    std::vector<int> got;
    for (int i = 0; i < 400; ++i) {
      gate.Push(i * 0.01, i % 2 == 0, i);
      for (int x : gate.Release(i * 0.01)) got.push_back(x);
    }
    // A time far past the last push lets out whatever is still held back.
    for (int x : gate.Release(1e9)) got.push_back(x);
    return got;
  };
  std::vector<int> first = run();
  EXPECT_EQ(first, run());
  std::vector<int> reliable, unreliable;
  for (int x : first) (x % 2 == 0 ? reliable : unreliable).push_back(x);
  // Reliable arrivals: every one, once, in order.
  ASSERT_EQ(reliable.size(), 200u);
  for (std::size_t i = 0; i < reliable.size(); ++i) EXPECT_EQ(reliable[i], static_cast<int>(2 * i));
  // Unreliable ones: some lost, some doubled, roughly as set.
  std::map<int, int> copies;
  for (int x : unreliable) ++copies[x];
  // 200 odd numbers went in, so those without a single copy were lost. With a loss of 0.3 about 60
  // are expected, the middle of the range from 30 to 90; the wide limits leave room for another
  // random sequence.
  int lost = 200 - static_cast<int>(copies.size()), doubled = 0;
  for (auto& [x, n] : copies) doubled += n > 1;
  EXPECT_GT(lost, 30);
  EXPECT_LT(lost, 90);
  EXPECT_GT(doubled, 3);
  // Nothing arrives before the latency less the jitter.
  FaultGate<int> gate(f);
  // 100 ms of latency less 20 ms of jitter makes 80 ms the earliest arrival, just after the 79 ms
  // asked for.
  gate.Push(0, true, 1);
  EXPECT_TRUE(gate.Release(0.079).empty());
}

TEST(JitterBufferTest, ReordersDropsLateAndTwiceAndHandsOutGaps) {
  // Playback starts once three frames are waiting. With 10 and 12 there are two, so Pop gives
  // Empty; 11 completes the set, and its second copy is only counted.
  voice::JitterBuffer jb(3);
  auto frame = [](int n) { return std::vector<std::uint8_t>{static_cast<std::uint8_t>(n)}; };
  jb.Push(10, frame(10));
  jb.Push(12, frame(12));
  EXPECT_EQ(jb.Pop().kind, voice::JitterBuffer::Kind::Empty);  // not buffered enough yet
  jb.Push(11, frame(11));
  jb.Push(11, frame(11));  // twice
  std::vector<int> played;
  for (int i = 0; i < 3; ++i) played.push_back(jb.Pop().frame.at(0));
  EXPECT_EQ(played, (std::vector<int>{10, 11, 12}));
  EXPECT_EQ(jb.duplicates(), 1u);
  jb.Push(9, frame(9));  // after its moment
  EXPECT_EQ(jb.late(), 1u);
  // Two frames are fewer than the three needed to start, yet they are played: the threshold no
  // longer applies while playback is running, and taking out the last frame did not stop it.
  jb.Push(14, frame(14));
  jb.Push(15, frame(15));
  EXPECT_EQ(jb.Pop().kind, voice::JitterBuffer::Kind::Missing);  // 13 never came
  EXPECT_EQ(jb.Pop().frame.at(0), 14);
  EXPECT_EQ(jb.Pop().frame.at(0), 15);
  EXPECT_EQ(jb.Pop().kind, voice::JitterBuffer::Kind::Empty);  // ran dry
  EXPECT_FALSE(jb.playing());
  // Across the 32-bit wrap the order holds.
  voice::JitterBuffer wrap(2);
  // As plain numbers 0 would sort before 0xFFFFFFFF; in 32-bit arithmetic it is the next one after
  // it.
  wrap.Push(0xFFFFFFFFu, frame(1));
  wrap.Push(0, frame(2));
  EXPECT_EQ(wrap.Pop().frame.at(0), 1);
  EXPECT_EQ(wrap.Pop().frame.at(0), 2);
}

TEST(OpusCodecTest, AToneSurvivesTheRoundTripAndALossIsConcealed) {
  voice::VoiceEncoder encoder;
  voice::VoiceDecoder decoder;
  // Kept across frames so that the tone runs on without a jump at each frame border.
  double phase = 0;
  float lastRms = 0;
  for (int f = 0; f < 10; ++f) {
    std::vector<float> frame(voice::kFrameSamples);
    for (float& s : frame) {
      s = 0.4f * static_cast<float>(std::sin(phase));
      phase += 2 * 3.14159265 * 440 / voice::kSampleRate;
    }
    auto packet = encoder.Encode(frame.data());
    ASSERT_FALSE(packet.empty());
    EXPECT_LT(packet.size(), 200u);  // about 24 kbit/s
    auto out = decoder.Decode(packet);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(voice::kFrameSamples));
    double sum = 0;
    for (float s : out) sum += s * s;
    // Overwritten each time, so the check after the loop sees only the tenth frame, when the codec
    // has had time to settle.
    lastRms = static_cast<float>(std::sqrt(sum / out.size()));
  }
  // A sine of amplitude 0.4 has an RMS of 0.4 / sqrt(2), about 0.283, so results from roughly
  // 0.223 to 0.343 pass.
  EXPECT_NEAR(lastRms, 0.4f / std::sqrt(2.0f), 0.06f);
  EXPECT_EQ(decoder.Conceal().size(), static_cast<std::size_t>(voice::kFrameSamples));
  // A damaged packet still yields a full frame, as a lost one does, so playback keeps its pace.
  EXPECT_EQ(decoder.Decode({0xFF, 0x00}).size(), static_cast<std::size_t>(voice::kFrameSamples));  // damaged
}

// A peer that services its socket only now and then (a slow frame loop) makes the round trip
// long and uneven; on loopback every datagram sent unreliably must still arrive, since voice
// frames travel that way.
TEST(UdpHostTest, UnevenServiceDropsNoUnreliableDatagram) {
  // Port 0 lets the system pick a free port, which the client then asks the server for.
  auto server = UdpHost::Listen("127.0.0.1", 0, 4);
  auto client = UdpHost::Client();
  UdpPeer* toServer = client->Connect("127.0.0.1", server->port(), 0);
  ASSERT_NE(toServer, nullptr);
  UdpEvent e;
  bool clientUp = false, serverUp = false;
  // Both ends share this thread and have to be serviced in turn, since the handshake needs answers
  // from each side. The limit of 500 rounds keeps a failed connection from hanging the test.
  for (int i = 0; i < 500 && !(clientUp && serverUp); ++i) {
    while (client->Service(e, 1)) clientUp = clientUp || e.kind == UdpEvent::Kind::Connected;
    while (server->Service(e, 1)) serverUp = serverUp || e.kind == UdpEvent::Kind::Connected;
  }
  ASSERT_TRUE(clientUp && serverUp);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pause(2, 120);
  int sent = 0, received = 0;
  const std::uint8_t frame[60] = {};
  auto drain = [&] {
    while (server->Service(e, 0))
      if (e.kind == UdpEvent::Kind::Received) ++received;
    // The client's events are not needed, but servicing it lets the host take in what the server
    // sent back.
    while (client->Service(e, 0)) {
    }
  };
  for (int round = 0; round < 50; ++round) {
    for (int k = 0; k < 8; ++k, ++sent) client->Send(toServer, frame, sizeof frame, false);
    // Sends the eight datagrams before the sleep; otherwise they could wait in the queue until the
    // next service call.
    client->Flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
    drain();
  }
  // Gives stragglers up to about 100 ms more and stops as soon as all 400 have arrived.
  for (int i = 0; i < 50 && received < sent; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    drain();
  }
  EXPECT_EQ(received, sent);
}
