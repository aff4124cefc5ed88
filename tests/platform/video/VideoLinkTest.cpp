/*
 * Checks how video links are rewritten, shortened for the log and classified, using plain strings
 * and no network. CarryQuery takes the opened link and a nested one and returns the link to
 * request.
 */
#include "platform/video/VideoLink.h"

#include <gtest/gtest.h>

using namespace engine::video;

TEST(VideoLink, CarriesTheOpenedLinksQueryToRequestsOnTheSameHost) {
  const std::string opened = "http://127.0.0.1:8080/media/live/index.m3u8?sync_token=t%2B1&v=2";
  // A parameter the nested link already has wins: with v=9 only sync_token is added. The query
  // goes before any fragment, and %2B stays encoded. Scheme case is ignored, but another scheme,
  // port or host leaves the link unchanged.
  struct Case {
    const char* nested;
    const char* expected;
  } cases[] = {
      {"http://127.0.0.1:8080/media/live/seg0.ts", "http://127.0.0.1:8080/media/live/seg0.ts?sync_token=t%2B1&v=2"},
      {"http://127.0.0.1:8080/media/live/seg1.ts?v=9", "http://127.0.0.1:8080/media/live/seg1.ts?v=9&sync_token=t%2B1"},
      {"HTTP://127.0.0.1:8080/media/a.ts#part", "HTTP://127.0.0.1:8080/media/a.ts?sync_token=t%2B1&v=2#part"},
      {"http://127.0.0.1:8080/x?sync_token=own&v=2", "http://127.0.0.1:8080/x?sync_token=own&v=2"},
      {"http://127.0.0.1:9090/media/seg0.ts", "http://127.0.0.1:9090/media/seg0.ts"},
      {"https://127.0.0.1:8080/media/seg0.ts", "https://127.0.0.1:8080/media/seg0.ts"},
      {"http://cdn.example/seg0.ts", "http://cdn.example/seg0.ts"},
  };
  for (const Case& c : cases) EXPECT_EQ(CarryQuery(opened, c.nested), c.expected) << c.nested;
  // Both parameters are already present, so nothing is added twice.
  EXPECT_EQ(CarryQuery(opened, opened), opened);
  EXPECT_EQ(CarryQuery("/tmp/clip.mp4", "/tmp/clip.mp4"), "/tmp/clip.mp4");
  EXPECT_EQ(CarryQuery("http://h/a.m3u8", "http://h/seg.ts"), "http://h/seg.ts");
}

TEST(VideoLink, LogsLinksWithoutTheirQueryAndKnowsRealtimeLinks) {
  EXPECT_EQ(WithoutQuery("http://h/rec.mp4?sync_token=secret#t=3"), "http://h/rec.mp4");
  EXPECT_EQ(WithoutQuery("http://h/rec.mp4#t=3"), "http://h/rec.mp4");
  EXPECT_TRUE(IsRealtimeLink("webrtc://h/live/crane-1"));
  EXPECT_TRUE(IsRealtimeLink("WebRTCs://h/live"));
  // The path must end in a whole whep segment, with the query disregarded; whepped.mp4 below does
  // not count.
  EXPECT_TRUE(IsRealtimeLink("https://h/live/crane-1/whep?sync_token=x"));
  EXPECT_FALSE(IsRealtimeLink("https://h/live/index.m3u8"));
  EXPECT_FALSE(IsRealtimeLink("https://h/whepped.mp4"));
}
