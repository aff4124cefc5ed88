/*
 * Checks how media links get the session's token, how photos are told apart and decoded, and how
 * downloads behave against a local HTTP server. The link and decoding tests call static functions
 * directly. The download tests sign in, start a task, let Finish run the player until the task
 * completes, and then look at the result or error text and at the requests the server recorded. A
 * result is taken only after Finish has reported success. Server faults stand in for redirects,
 * silence, dropped connections and oversized replies.
 */
#include "app/workplace/TarvelAuthMedia.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/signin/AuthSession.h"
#include "devserver/lib/DevServer.h"
#include "devserver/lib/MediaRoutes.h"
#include "platform/core/Player.h"
#include "platform/core/Task.h"
#include "platform/render/ImageCodec.h"
#include "tests/support/TestPlayer.h"

using Tarvel::Auth::AuthSession;
using Tarvel::Media::TarvelAuthMedia;

namespace {

// A token with characters that must be escaped in a query.
constexpr const char* kToken = "tok en/+&=42";
// Each reserved character becomes a percent code: the space %20 and not a plus, then %2F for the
// slash, %2B, %26 and %3D. Left as they are, the ampersand would end the parameter early and the
// plus could be read as a space.
constexpr const char* kEscaped = "tok%20en%2F%2B%26%3D42";

// Each test gets its own server, which knows kToken as issued, and its own player. Nobody is
// signed in at the start, so a test for the case without a token just leaves out SignIn.
struct AuthMediaTest : ::testing::Test {
  devserver::DevServer server{devserver::Options{.issuedTokens = {{kToken, "c1"}}}};
  std::unique_ptr<engine::Player> player = testing_support::MakePlayer("authmedia");
  std::optional<engine::PlayerScope> scope;

  void SetUp() override {
    server.Start();
    player->Boot();
    scope.emplace(*player);
  }
  void TearDown() override {
    // The scope was made from a reference to the player, so it has to go before the player does.
    // The server stops last and outlives whatever the player still had under way.
    scope.reset();
    player.reset();
    server.Stop();
  }

  // Stores the session under the same id, c1, for which the server issued kToken.
  static void SignIn(const std::string& token = kToken) { AuthSession::Store(token, "c1", "Dana", "worker"); }

  std::string Url(const std::string& path) const { return server.hostUrl() + path; }

  // Runs the task to its end; the error text, or "" on success.
  template <class T>
  std::string Finish(engine::Task<T>& task) {
    // The tasks advance only while the player runs, so waiting means running frames. The result
    // stays in the task: the caller takes it afterwards, and only when this returned an empty
    // text.
    EXPECT_TRUE(player->RunUntil([&] { return task.IsCompleted(); }, 30));
    return task.error() ? engine::ErrorMessage(task.error()) : "";
  }

  // Names are compared with their exact case. An absent header gives nullopt, which a test can
  // tell from a header sent with an empty value.
  std::optional<std::string> Header(const devserver::RecordedRequest& request, const std::string& name) const {
    for (const auto& [key, value] : request.headers)
      if (key == name) return value;
    return std::nullopt;
  }

  // Searches every line this test's player has logged so far, so a leak at any earlier step is
  // found too.
  bool LogMentions(const std::string& text) const {
    for (const auto& line : player->log().lines())
      if (line.text.find(text) != std::string::npos) return true;
    return false;
  }
};

// The token is joined with ? or, when the link already has a query, with &. A sync_token parameter
// in any case, even with an empty value, leaves the link as it is, and an empty link stays empty.
TEST_F(AuthMediaTest, WithTokenAppendsTheEscapedTokenOnce) {
  struct Case {
    const char* url;
    std::string expected;
  } cases[] = {
      {"http://h/media/a.jpg", std::string("http://h/media/a.jpg?sync_token=") + kEscaped},
      {"http://h/media/a.jpg?v=2", std::string("http://h/media/a.jpg?v=2&sync_token=") + kEscaped},
      {"http://h/a.jpg?SYNC_TOKEN=mine", "http://h/a.jpg?SYNC_TOKEN=mine"},
      {"http://h/a.jpg?x=1&sync_token=", "http://h/a.jpg?x=1&sync_token="},
      {"", ""},
  };
  SignIn();
  for (const Case& c : cases) EXPECT_EQ(TarvelAuthMedia::WithToken(c.url), c.expected) << c.url;

  // With the session cleared there is no token to add, so the link must come back unchanged and
  // without an empty parameter.
  AuthSession::Clear();
  EXPECT_EQ(TarvelAuthMedia::WithToken("http://h/a.jpg"), "http://h/a.jpg");
}

// The query is cut off before the extension is read, so site.JPG?sig=abc.mp4 is a photo in spite
// of its ending. A fragment is not cut off, which makes site.jpg#top neither. An extension in a
// folder name does not count.
TEST_F(AuthMediaTest, TellsPhotosFromVideosByThePathAlone) {
  struct Case {
    const char* url;
    bool image;
    bool video;
  } cases[] = {
      {"https://h/p/site.JPG?sig=abc.mp4", true, false},
      {"https://h/p/site.jpeg", true, false},
      {"https://h/p/site.png", true, false},
      {"https://h/p/site.webp", true, false},
      {"https://h/p/site.jpg#top", false, false},
      {"https://h/p/walk.MP4?x=1", false, true},
      {"https://h/p/walk.webm", false, true},
      {"https://h/live/index.m3u8", false, true},
      {"https://h/p/model.glb", false, false},
      {"https://h/p.jpg/model", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TarvelAuthMedia::LooksLikeImage(c.url), c.image) << c.url;
    EXPECT_EQ(TarvelAuthMedia::LooksLikeVideo(c.url), c.video) << c.url;
  }
}

TEST_F(AuthMediaTest, DecodePhotoGivesAClampedTextureOrNothing) {
  const std::string png = devserver::MediaRoutes::PhotoPng();
  // The span only views the string's bytes, so the string has to stay alive during the call.
  auto texture = TarvelAuthMedia::DecodePhoto(
      std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->width(), 2);
  EXPECT_EQ(texture->height(), 2);
  EXPECT_EQ(texture->mipmapCount(), 1);
  EXPECT_EQ(texture->wrapMode, engine::TextureWrapMode::Clamp);
  EXPECT_EQ(texture->filterMode, engine::FilterMode::Bilinear);
  EXPECT_EQ(texture->anisoLevel, 1);

  // Unequal sides show that width and height are not exchanged on the way through the encoder and
  // the decoder.
  engine::Texture2D source(5, 3, engine::TextureFormat::RGB24, false);
  const std::string jpg = engine::EncodeToJPG(source);
  auto fromJpg =
      TarvelAuthMedia::DecodePhoto(std::span(reinterpret_cast<const std::uint8_t*>(jpg.data()), jpg.size()));
  ASSERT_NE(fromJpg, nullptr);
  EXPECT_EQ(fromJpg->width(), 5);
  EXPECT_EQ(fromJpg->height(), 3);

  // The bytes open like a JPEG file and then break off. Recognising the format is not enough: a
  // photo that cannot be decoded gives null, just as unknown or empty data does.
  const std::uint8_t jpegStart[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A};
  EXPECT_EQ(TarvelAuthMedia::DecodePhoto(jpegStart), nullptr);
  const std::uint8_t noise[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(TarvelAuthMedia::DecodePhoto(noise), nullptr);
  EXPECT_EQ(TarvelAuthMedia::DecodePhoto({}), nullptr);
}

TEST_F(AuthMediaTest, DownloadSendsTheTokenAsQueryAndHeader) {
  SignIn();
  auto task = TarvelAuthMedia::LoadBytesAsync(Url("/media/photo.png?v=3"));
  ASSERT_EQ(Finish(task), "");
  const auto bytes = task.TakeResult();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), devserver::MediaRoutes::PhotoPng());

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/media/photo.png");
  // The link's own parameter stays in front, and the token follows in escaped form. The header
  // below carries the same token unescaped.
  EXPECT_EQ(requests[0].query, std::string("v=3&sync_token=") + kEscaped);
  EXPECT_EQ(Header(requests[0], "X-Tarvel-Token"), kToken);
  // Neither the token nor the link's path may reach the log, even for a download that succeeds.
  EXPECT_FALSE(LogMentions(kToken));
  EXPECT_FALSE(LogMentions("/media/"));
}

// Redirects are followed, at most five; the token header stays on the link's own host; a 3xx is
// never taken for an empty photo.
TEST_F(AuthMediaTest, RedirectsAreFollowedAndTheTokenStaysOnItsHost) {
  SignIn();
  using Fault = devserver::DevServer::Fault;
  // Makes the server answer a path with a 302 and a Location header. The target may be a path
  // alone, which has to be resolved against the link's host, or a full address.
  auto redirect = [&](const std::string& from, const std::string& to) {
    Fault f{"GET", from, 302, ""};
    f.headers = {{"Location", to}};
    server.AddFault(f);
  };
  // Builds the chain r0 to r5, and r5 leads to the photo. Starting at r1 takes the redirects of
  // r1, r2, r3, r4 and r5, which is five and allowed. Starting at r0 adds a sixth and fails.
  for (int i = 0; i < 5; ++i) redirect("/media/r" + std::to_string(i), "/media/r" + std::to_string(i + 1));
  redirect("/media/r5", "/media/photo.png");
  struct Case {
    const char* start;
    const char* error;  // "" for the photo
  } cases[] = {
      {"/media/r1", ""},                                          // five redirects
      {"/media/r0", "download 302: more than 5 redirects"},       // six
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    server.ClearRequests();
    auto task = TarvelAuthMedia::LoadBytesAsync(Url(c.start));
    EXPECT_EQ(Finish(task), c.error);
    if (!*c.error) {
      const auto bytes = task.TakeResult();
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), devserver::MediaRoutes::PhotoPng());
      // Every hop stays on the same host, so each recorded request must carry the header, not just
      // the first.
      for (const auto& r : server.Requests()) EXPECT_EQ(Header(r, "X-Tarvel-Token"), kToken) << r.path;
    }
  }

  // Another host (the same server under another name): the token header is not sent there.
  const std::string elsewhere = "http://localhost:" + std::to_string(server.port()) + "/media/photo.png";
  redirect("/media/away", elsewhere);
  server.ClearRequests();
  auto away = TarvelAuthMedia::LoadBytesAsync(Url("/media/away"));
  // The new address has no token in its query and gets none in a header, so the server refuses it.
  // That refusal is the wanted outcome here.
  EXPECT_EQ(Finish(away), "download 401: HTTP/1.1 401 Unauthorized");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(Header(requests[0], "X-Tarvel-Token"), kToken);
  EXPECT_EQ(Header(requests[1], "X-Tarvel-Token"), std::nullopt);
  // A search limited to position 0 tests for a prefix. It proves that the second request really
  // went out under the other host name.
  EXPECT_EQ(Header(requests[1], "Host").value_or("").rfind("localhost", 0), 0u);

  // A redirect without a target fails instead of handing out its empty body.
  server.AddFault(Fault{"GET", "/media/nowhere", 302, ""});
  auto nowhere = TarvelAuthMedia::LoadBytesAsync(Url("/media/nowhere"));
  EXPECT_EQ(Finish(nowhere), "download 302: redirect without a target");
}

// A back end that never answers fails the download after the session client's time-outs.
TEST_F(AuthMediaTest, ADownloadGivesUpOnABackEndThatNeverAnswers) {
  SignIn();
  EXPECT_EQ(TarvelAuthMedia::DownloadTimeouts().connectSeconds, 10);
  EXPECT_EQ(TarvelAuthMedia::DownloadTimeouts().totalSeconds, 30);
  // DownloadTimeouts hands out a reference to the settings in use, so the change applies to the
  // download started below.
  TarvelAuthMedia::DownloadTimeouts().totalSeconds = 0.3;  // the test's clock waits in real time
  server.AddFault({"GET", "/media/photo.png", 0, "", 0, true, -1});
  auto task = TarvelAuthMedia::LoadBytesAsync(Url("/media/photo.png"));
  // Status 0 means that no HTTP reply arrived. The text after it then comes from the transport and
  // not from a status line.
  EXPECT_EQ(Finish(task), "download 0: Timeout was reached");
}

TEST_F(AuthMediaTest, ALinkWithItsOwnTokenKeepsItAndStillGetsTheHeader) {
  SignIn();
  auto task = TarvelAuthMedia::LoadBytesAsync(Url("/media/photo.png?Sync_Token=linked"));
  ASSERT_EQ(Finish(task), "");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The parameter is found whatever its case, so no second one is added. The session's token still
  // travels in the header.
  EXPECT_EQ(requests[0].query, "Sync_Token=linked");
  EXPECT_EQ(Header(requests[0], "X-Tarvel-Token"), kToken);
}

TEST_F(AuthMediaTest, WithoutATokenNothingIsAddedAndTheRefusalIsRaised) {
  auto task = TarvelAuthMedia::LoadBytesAsync(Url("/media/photo.png"));
  EXPECT_EQ(Finish(task), "download 401: HTTP/1.1 401 Unauthorized");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].query, "");
  EXPECT_EQ(Header(requests[0], "X-Tarvel-Token"), std::nullopt);
}

TEST_F(AuthMediaTest, FailuresNameStatusAndTransportErrorButNeverTheToken) {
  SignIn();
  auto missing = TarvelAuthMedia::LoadBytesAsync(Url("/media/absent.png"));
  const std::string notFound = Finish(missing);
  // Only the start of the message is fixed. The rest is the server's wording, which the test does
  // not pin down.
  EXPECT_EQ(notFound.rfind("download 404: ", 0), 0u) << notFound;

  // The prefix covers every media path, so this fault may be added only after the 404 above has
  // been collected.
  server.AddFault({.method = "GET", .pathPrefix = "/media/", .closeWithoutReply = true});
  auto dropped = TarvelAuthMedia::LoadBytesAsync(Url("/media/photo.png"));
  const std::string noReply = Finish(dropped);
  EXPECT_EQ(noReply.rfind("download 0: ", 0), 0u) << noReply;
  // The message has to go on after the prefix, so that a dropped connection is reported with its
  // cause.
  EXPECT_GT(noReply.size(), std::string("download 0: ").size());

  auto empty = TarvelAuthMedia::LoadBytesAsync("");
  EXPECT_EQ(Finish(empty), "url required");

  for (const std::string& text : {notFound, noReply}) {
    EXPECT_EQ(text.find(kToken), std::string::npos) << text;
    EXPECT_EQ(text.find(kEscaped), std::string::npos) << text;
  }
  EXPECT_FALSE(LogMentions(kToken));
  EXPECT_FALSE(LogMentions(kEscaped));
}

TEST_F(AuthMediaTest, LoadTextureDecodesThePhotoOrRaises) {
  SignIn();
  auto photo = TarvelAuthMedia::LoadTextureAsync(Url("/media/photo.png"));
  ASSERT_EQ(Finish(photo), "");
  auto texture = photo.TakeResult();
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->width(), 2);
  EXPECT_EQ(texture->height(), 2);
  // Rows count from the bottom: the file's top row (red, green) is y = 1.
  const auto pixels = texture->GetPixels32();
  auto rgb = [&](int x, int y) {
    // Pixels lie row by row from the bottom, two to a row: (0, 1) is index 1 * 2 + 0 = 2, the
    // first pixel of the upper row.
    const auto& p = pixels[static_cast<std::size_t>(y * 2 + x)];
    return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b);
  };
  EXPECT_EQ(rgb(0, 1), "255,0,0");
  EXPECT_EQ(rgb(1, 1), "0,255,0");
  EXPECT_EQ(rgb(0, 0), "0,0,255");
  EXPECT_EQ(rgb(1, 0), "255,255,255");

  // This download succeeds and only the decoding fails, so the error has no status. The refused
  // one below keeps the download's own message.
  auto broken = TarvelAuthMedia::LoadTextureAsync(Url("/media/broken.jpg"));
  EXPECT_EQ(Finish(broken), "texture decode failed");

  auto refused = TarvelAuthMedia::LoadTextureAsync(Url("/media/absent.jpg"));
  EXPECT_EQ(Finish(refused).rfind("download 404: ", 0), 0u);
}

TEST_F(AuthMediaTest, DownloadsStopAtTheirLimit) {
  SignIn();
  // A whole recording behind a photo link is not read to its end: the photo does not decode.
  std::string huge = devserver::MediaRoutes::PhotoPng();
  // The body begins with a valid photo and is one byte over the limit, so the failure comes from
  // the limit and not from unreadable content at the start.
  huge.resize(TarvelAuthMedia::kPhotoLimitBytes + 1, '\0');
  server.AddFault({.method = "GET", .pathPrefix = "/media/huge.png", .status = 200, .body = huge});
  auto photo = TarvelAuthMedia::LoadTextureAsync(Url("/media/huge.png"));
  EXPECT_EQ(Finish(photo), "texture decode failed");

  // With a limit of its own, 1 << 20 = 1048576 bytes, an oversized body is an error and not a
  // shortened result. The message shows 200 because the reply itself was in order.
  auto model = TarvelAuthMedia::LoadBytesAsync(Url("/media/huge.png"), 1 << 20);
  EXPECT_EQ(Finish(model), "download 200: larger than 1 MiB");
  auto fits = TarvelAuthMedia::LoadBytesAsync(Url("/media/photo.png"), 1 << 20);
  EXPECT_EQ(Finish(fits), "");
  EXPECT_GT(TarvelAuthMedia::kDownloadLimitBytes, TarvelAuthMedia::kPhotoLimitBytes);
}

}  // namespace
