/*
 * Runs the media stage through its shows: photos and looping videos on a sphere, and walk and sky
 * plates placed at the eye. A show is a task started through In and driven to its end by Run,
 * which turns its error into text to compare. The stage holds one surface at a time, so shows that
 * follow one another in a test also check that the earlier picture, video or sphere gives way.
 * Failures, clears and overlapping shows are judged by what is left on the stage afterwards.
 */
#include "app/workplace/TarvelMediaStage.h"

#include <gtest/gtest.h>

#include "platform/graphics/Camera.h"
#include "platform/graphics/Collider.h"
#include "tests/app/workplace/ScenarioFixture.h"

using Tarvel::Media::TarvelMediaStage;
using Tarvel::Media::TarvelSkyPlateFollow;
using workplace_tests::ScenarioFixture;

namespace {

struct MediaStage : ScenarioFixture {
  // Runs a show to its end; its error text, "" on success.
  std::string Run(engine::Task<void> task, double seconds = 40) {
    // The default of 40 seconds is longer than the 25 a video gets to prepare, so that timeout
    // ends the task before the wait here gives up.
    EXPECT_TRUE(player->RunUntil([&] { return task.IsCompleted(); }, seconds));
    return task.error() ? engine::ErrorMessage(task.error()) : "";
  }
};

TEST_F(MediaStage, ProjectionsPickTheirSphere) {
  // Names are matched loosely: "PHONE_capture" and "dome-180-v2" both become phone_180, while an
  // empty or unknown name falls back to equirect_360.
  struct Case {
    const char* projection;
    const char* normalized;
    const char* name;
    engine::Vector3 position;
    float radius;
  } cases[] = {
      {"equirect_360", "equirect_360", "TQ_MediaEquirect", {0, 0, 0}, 12},
      {"PHONE_capture", "phone_180", "TQ_MediaPhone180", {0, 1.5f, 0}, 8},
      {"dome-180-v2", "phone_180", "TQ_MediaPhone180", {0, 1.5f, 0}, 8},
      {"", "equirect_360", "TQ_MediaEquirect", {0, 0, 0}, 12},
      {"flat", "equirect_360", "TQ_MediaEquirect", {0, 0, 0}, 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(In([&] { return Stage().ShowStillAsync(Media("photo.png"), c.projection); })), "") << c.projection;
    engine::GameObject* sphere = Stage().Surface();
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->name(), c.name);
    EXPECT_EQ(Stage().ActiveProjection(), c.normalized);
    EXPECT_EQ(&sphere->transform().parent()->gameObject(), &Stage().gameObject());
    EXPECT_EQ(sphere->transform().localPosition(), c.position);
    // The radius is doubled and x is mirrored: 12 gives (-24, 24, 24).
    EXPECT_EQ(sphere->transform().localScale(), (engine::Vector3{-2 * c.radius, 2 * c.radius, 2 * c.radius}));
    EXPECT_EQ(sphere->GetComponent<engine::Collider>(), nullptr);
    EXPECT_TRUE(Stage().IsShowing());
    // A still is bound through the stage's material; a video goes through the renderer's property
    // block instead.
    EXPECT_EQ(Stage().StageMaterial()->mainTexture(), Stage().Still());
  }
  EXPECT_EQ(TarvelMediaStage::NormalizeProjection(std::nullopt), "equirect_360");
  EXPECT_TRUE(LogHas("[Tarvel Media] Loading plate\xE2\x80\xA6"));
  // The log keeps the projection as the caller wrote it, not the normalized name.
  EXPECT_TRUE(LogHas("[Tarvel Media] Still PHONE_capture " + Media("photo.png")));

  In([&] { Stage().Clear(); });
  EXPECT_FALSE(Stage().IsShowing());
  // After a clear there is no projection at all, which differs from the equirect_360 that a
  // missing name turns into.
  EXPECT_EQ(Stage().ActiveProjection(), std::nullopt);
  In([&] { Stage().Clear(); });  // nothing left to clear
}

TEST_F(MediaStage, APhotoLinkShowsAStillAndAVideoLinkALoopingVideo) {
  // The query after the file name must not keep the link from being recognised as a photo.
  EXPECT_EQ(Run(In([&] { return Stage().ShowVideoOrStillAsync(Media("photo.png?v=3"), "equirect_360"); })), "");
  EXPECT_NE(Stage().Still(), nullptr);
  EXPECT_EQ(Stage().Video(), nullptr);
  EXPECT_EQ(Stage().Surface()->GetComponent<engine::VideoPlayer>(), nullptr);

  EXPECT_EQ(Run(In([&] { return Stage().ShowVideoOrStillAsync(Media("recording360.mp4"), "equirect_360"); })), "");
  engine::VideoPlayer* video = Stage().Video();
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(&video->gameObject(), Stage().Surface());
  EXPECT_FALSE(video->playOnAwake);
  EXPECT_TRUE(video->isLooping && video->isPlaying());
  EXPECT_EQ(video->targetMaterialProperty, "_BaseMap");  // the stage's shader has no "_MainTex"
  EXPECT_EQ(Stage().Still(), nullptr);
  auto bound = Stage().SurfaceRenderer()->propertyBlock()->FindTexture("_BaseMap");
  ASSERT_TRUE(bound);
  // Compares the texture objects themselves, so the surface must show this very player's output.
  EXPECT_EQ(bound->get(), video->texture().get());
  EXPECT_TRUE(Stage().SurfaceRenderer()->enabled());
}

TEST_F(MediaStage, AVideoThatIsNotPreparedIn25SecondsOfRealTimeFails) {
  const double started = player->realtimeSinceStartup();
  // The player cannot play this link, yet the show still waits out the full 25 seconds before it
  // reports the failure.
  EXPECT_EQ(Run(In([&] { return Stage().ShowVideoOrStillAsync("webrtc://127.0.0.1/live/a", "equirect_360"); })),
            "video_prepare_failed");
  EXPECT_NEAR(player->realtimeSinceStartup() - started, 25.0, 0.1);
  EXPECT_TRUE(LogHas("[Tarvel Media] Video prepare failed \xE2\x80\x94 falling back if poster available"));
  EXPECT_TRUE(LogHas("Video player: cannot play webrtc://127.0.0.1/live/a: WebRTC links cannot be played"));
  EXPECT_EQ(Stage().Video(), nullptr);
  ASSERT_NE(Stage().Surface(), nullptr);  // the hidden surface stays
  EXPECT_FALSE(Stage().SurfaceRenderer()->enabled());
}

TEST_F(MediaStage, AShowThatEndsAfterAClearOrANewerShowChangesNothingAndFreesItsPicture) {
  // Cleared while the photo downloads (EXIT SCENARIO during a download).
  std::weak_ptr<engine::Texture2D> cleared;
  engine::Task<void> late = In([&] { return Stage().ShowStillAsync(Media("plate360.jpg"), "equirect_360"); });
  // The clear comes before the test lets the download finish, and the overtaken show then ends
  // without an error.
  In([&] { Stage().Clear(); });
  EXPECT_EQ(Run(std::move(late)), "");
  EXPECT_EQ(Stage().Surface(), nullptr);
  EXPECT_EQ(Stage().Still(), nullptr);
  EXPECT_EQ(Stage().StageMaterial()->mainTexture(), nullptr);

  // An older photo that arrives after a newer show does not land on the newer surface.
  server.AddFault({"GET", "/media/plate360.jpg", 0, "", 0.3, false, 1});
  engine::Task<void> older = In([&] { return Stage().ShowStillAsync(Media("plate360.jpg"), "equirect_360"); });
  engine::Task<void> newer = In([&] { return Stage().ShowStillAsync(Media("photo.png"), "phone_180"); });
  // The newer show is finished first, so the older one ends with the newer picture already in
  // place.
  EXPECT_EQ(Run(std::move(newer)), "");
  EXPECT_EQ(Run(std::move(older)), "");
  ASSERT_NE(Stage().Still(), nullptr);
  // The width of 2 identifies photo.png as the picture that stayed.
  EXPECT_EQ(Stage().Still()->width(), 2);
  EXPECT_EQ(Stage().Surface()->name(), "TQ_MediaPhone180");

  // A replaced photo is freed.
  cleared = Stage().Still();
  EXPECT_EQ(Run(In([&] { return Stage().ShowStillAsync(Media("poster.jpg"), "equirect_360"); })), "");
  // A weak pointer does not keep the texture alive, so expiry proves that nothing still holds the
  // replaced photo.
  EXPECT_TRUE(cleared.expired());
}

TEST_F(MediaStage, FailedPhotosKeepTheHiddenSphereAndTheDownloadError) {
  EXPECT_EQ(Run(In([&] { return Stage().ShowStillAsync(Media("broken.jpg"), "equirect_360"); })), "texture decode failed");
  ASSERT_NE(Stage().Surface(), nullptr);
  EXPECT_FALSE(Stage().SurfaceRenderer()->enabled());
  EXPECT_EQ(Run(In([&] { return Stage().ShowStillAsync(Media("none.jpg"), "equirect_360"); })),
            "download 404: HTTP/1.1 404 Not Found");
  // An empty link fails with its own message instead of a download error.
  EXPECT_EQ(Run(In([&] { return Stage().ShowStillAsync("", "equirect_360"); })), "url required");
}

TEST_F(MediaStage, WalkAndSkyPlatesSitAtTheEyeAndOnlyTheSkyPlateFollowsTheHead) {
  const engine::Vector3 eye{1, 1.6f, 2};
  EXPECT_EQ(Run(In([&] { return Stage().ShowWalkPlateAsync(Media("plate360.jpg"), eye, {0, -1, 0}); })), "");
  engine::GameObject* walk = Stage().Surface();
  ASSERT_NE(walk, nullptr);
  EXPECT_EQ(walk->name(), "TQ_WalkPlate");
  // Without a parent, the plate's local scale is its size in the world, and the stage's own
  // placement does not move it.
  EXPECT_EQ(walk->transform().parent(), nullptr);
  EXPECT_EQ(walk->transform().position(), eye);
  EXPECT_EQ(walk->transform().localScale(), (engine::Vector3{56, 56, 56}));
  // A look straight down faces world forward, then a quarter turn about the vertical.
  EXPECT_NEAR(engine::Quaternion::Angle(walk->transform().rotation(), engine::Quaternion::Euler(0, 90, 0)), 0, 0.1);
  EXPECT_EQ(Stage().ActiveProjection(), "equirect_360");
  EXPECT_EQ(walk->GetComponent<TarvelSkyPlateFollow>(), nullptr);
  EXPECT_TRUE(LogHas("[Tarvel Media] Walk plate " + Media("plate360.jpg")));

  EXPECT_EQ(Run(In([&] { return Stage().ShowSkyPlateAsync(Media("plate360.jpg"), eye, {1, 0.5f, 0}); })), "");
  engine::GameObject* sky = Stage().Surface();
  ASSERT_NE(sky, nullptr);
  EXPECT_EQ(sky->name(), "TQ_SkyPlate");
  EXPECT_EQ(sky->transform().localScale(), (engine::Vector3{84, 84, 84}));
  // Kept from before the head moves and turns, to compare with after the frame.
  const engine::Quaternion facing = sky->transform().rotation();
  In([&] {
    engine::Camera::main()->transform().set_position({5, 2, -3});
    engine::Camera::main()->transform().set_rotation(engine::Quaternion::Euler(10, 70, 0));
  });
  player->RunFrames(1);
  EXPECT_EQ(sky->transform().position(), (engine::Vector3{5, 2, -3}));
  // The plate takes the head's position but not its turn, so the photograph stays fixed to the
  // world while the worker looks around.
  EXPECT_EQ(sky->transform().rotation(), facing);

  // Clearing takes the plate and its follower; a failed plate leaves no sphere.
  engine::Ref<engine::GameObject> gone(sky);
  In([&] { Stage().Clear(); });
  player->RunFrames(1);
  // The reference tests false once its object is destroyed; the raw sky pointer must not be used
  // from here on.
  EXPECT_FALSE(gone);
  EXPECT_EQ(Run(In([&] { return Stage().ShowWalkPlateAsync(Media("broken.jpg"), eye, {0, 0, 1}); })),
            "texture decode failed");
  // Unlike a failed photo on a media sphere, which leaves its hidden surface, a failed plate
  // leaves nothing.
  EXPECT_EQ(Stage().Surface(), nullptr);
  EXPECT_EQ(Find("TQ_WalkPlate"), nullptr);
}

// Needs no fixture, because LinkForLog is static. The parameter name is matched whole and without
// regard to case, so my_sync_token is left alone; the value is masked up to the next "&", and the
// fragment stays.
TEST(MediaStageLinks, TheLogHidesTokenValues) {
  struct Case {
    const char* url;
    const char* logged;
  } cases[] = {
      {"https://h/p.jpg?sync_token=abc", "https://h/p.jpg?sync_token=***"},
      {"https://h/p.jpg?v=1&SYNC_TOKEN=abc&w=2#x", "https://h/p.jpg?v=1&SYNC_TOKEN=***&w=2#x"},
      {"https://h/p.jpg?my_sync_token=abc", "https://h/p.jpg?my_sync_token=abc"},
      {"https://h/p.jpg", "https://h/p.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(TarvelMediaStage::LinkForLog(c.url), c.logged);
}

}  // namespace
