// The scene-mode controller's recorded ("vod") and live paths.
#include <exception>
#include <utility>

#include "app/workplace/TarvelAuthMedia.h"
#include "app/workplace/TarvelSceneModeController.h"
#include "platform/core/Log.h"
#include "platform/text/Format.h"
#include "platform/text/Strings.h"

namespace Tarvel::Media {

namespace {

// The pointer leads into the caller's configuration and holds only while that lives; the
// coroutines below take theirs by value, which keeps it alive across their waits.
const Net::TqMediaBlock* MediaOf(const std::optional<Net::TqSceneConfig>& config) {
  return config && config->media ? &*config->media : nullptr;
}

std::string ProjectionOf(const Net::TqMediaBlock* media) {
  return media && media->projection ? *media->projection : std::string("equirect_360");
}

// Gives the plain string members the shape FirstNonEmpty takes; an empty member stays an empty
// string here and is passed over there.
std::optional<std::string> Field(const Net::TqMediaBlock* media, std::string Net::TqMediaBlock::*member) {
  if (!media) return std::nullopt;
  return media->*member;
}

}  // namespace

// Works by exclusion on the lowercased projection: "Equirect_180" and "phone" give false, while a
// missing or empty projection counts as a full sphere and gives true. Without a link the answer is
// false whatever the projection.
bool TarvelSceneModeController::IsEquirectWorkplace(const Net::TqMediaBlock* media,
                                                    const std::optional<std::string>& url) {
  if (!url || url->empty()) return false;
  const std::string projection = engine::ToLower(ProjectionOf(media));
  return !engine::Contains(projection, "180") && !engine::Contains(projection, "phone");
}

engine::Task<void> TarvelSceneModeController::ApplyVodAsync(std::optional<Net::TqSceneConfig> config) {
  // Lets the code after a wait see that the controller was destroyed meanwhile: the reference then
  // reads as null, where a bare this would dangle.
  engine::Ref<TarvelSceneModeController> self(this);
  const Net::TqSceneConfig* cfg = config ? &*config : nullptr;
  const Net::TqMediaBlock* media = MediaOf(config);
  // Done before a link is looked for, so a payload without media still gets its markers.
  if (TarvelPinMarkers* markers = pins.get()) markers->Apply(cfg, false);

  // An MP4 wins over HLS, and the poster comes last, so a payload holding only a photograph still
  // has a scene.
  std::optional<std::string> found = FirstNonEmpty({Field(media, &Net::TqMediaBlock::vod_mp4),
                                                    Field(media, &Net::TqMediaBlock::vod_hls),
                                                    media ? media->plate_poster : std::nullopt});
  if (!found) {
    Status("VOD mode but no media URL in scene_config");
    co_return;
  }
  const std::string link = *found;
  const std::string projection = ProjectionOf(media);

  if (IsEquirectWorkplace(media, link)) {
    // With a recording as link and a poster beside it, the poster is entered first and the
    // recording is then shown on the same stage. With an image as link, the plate is already the
    // whole scene and the path ends after it.
    const bool photo = TarvelAuthMedia::LooksLikeImage(link);
    // Only an absent poster falls through to the link itself.
    const std::string plate = photo ? link : media && media->plate_poster ? *media->plate_poster : link;
    const bool entered = co_await EnterPlateWorkplaceAsync(config, plate);
    // A plate that failed to load still counts as entered, so the recording gets its try.
    if (!self || !entered || photo) co_return;
    std::string failure;
    try {
      CenterStageOnHeadset();
      if (!co_await StillCurrent(Stage().ShowVideoOrStillAsync(link, "equirect_360"))) co_return;
      Status("Recorded 360 scene");
    } catch (const std::exception& e) {
      failure = e.what();
    }
    // The worker already stands in the workplace, so a failed recording goes no further than the
    // log.
    if (!failure.empty() && self)
      engine::Debug::LogWarning(std::string(LogTag) + "recorded video fallback: " + failure);
    co_return;
  }

  // A co_await may not stand inside a catch handler, so the exception is kept here and the
  // fallback, which waits for the stage, runs after the handler.
  std::exception_ptr failure;
  try {
    if (!co_await StillCurrent(Stage().ShowVideoOrStillAsync(link, projection))) co_return;
    Status("VOD playing (" + projection + ")");
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    const std::optional<std::string> poster = media ? media->plate_poster : std::nullopt;
    // A poster that differs from the link is the first fallback. When it is the same or missing,
    // the link gets one more try as a still if it looks like an image; otherwise the first error
    // goes on to the awaiting caller.
    if (poster && !poster->empty() && *poster != link) {
      if (!co_await StillCurrent(Stage().ShowStillAsync(*poster, projection))) co_return;
      Status("VOD fallback to plate poster");
    } else if (TarvelAuthMedia::LooksLikeImage(link)) {
      if (!co_await StillCurrent(Stage().ShowStillAsync(link, projection))) co_return;
      Status("VOD still plate (" + projection + ")");
    } else {
      std::rethrow_exception(failure);
    }
  }
  if (!keepAvatarsInMediaModes) HideDemoProps();
}

// Ends with the plate and its markers, or with markers alone after a load error, both true; or
// with false, after which the caller must place nothing more.
engine::Task<bool> TarvelSceneModeController::EnterPlateWorkplaceAsync(std::optional<Net::TqSceneConfig> config,
                                                                       std::string plate) {
  engine::Ref<TarvelSceneModeController> self(this);
  const Net::TqSceneConfig* cfg = config ? &*config : nullptr;
  HideLobbyShell();
  CenterStageOnHeadset();
  std::string failure;
  try {
    if (!co_await StillCurrent(Stage().ShowStillAsync(plate, "equirect_360"))) co_return false;
    if (TarvelPinMarkers* markers = pins.get()) {
      // The markers keep this callback beyond the coroutine, so it holds a reference that reads
      // null once the controller is gone. Forget lets the move run on unawaited;
      // ShowViewpointAsync turns its own load errors into a status.
      markers->Apply(cfg, true, [self](const std::string& viewpointId) {
        if (TarvelSceneModeController* controller = self.get()) controller->ShowViewpointAsync(viewpointId).Forget();
      });
    }
    Status(engine::fmt::Format("Inside the workplace. Look at a green place marker to move. Pins:{0}",
                               cfg ? cfg->pins.size() : 0));
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!self) co_return false;
  if (failure.empty()) co_return true;
  engine::Debug::LogWarning(std::string(LogTag) + "workplace plate failed: " + failure);
  if (TarvelMediaStage* s = stage.get()) s->Clear();
  if (TarvelPinMarkers* markers = pins.get()) markers->Apply(cfg, false);
  Status("Workplace plate did not load (" + failure + "). Markers only.");
  co_return true;
}

engine::Task<void> TarvelSceneModeController::ShowViewpointAsync(std::string viewpointId) {
  engine::Ref<TarvelSceneModeController> self(this);
  if (!_activeConfig || _activeConfig->viewpoints.empty() || viewpointId.empty()) co_return;
  std::optional<Net::TqViewpoint> match;
  for (const Net::TqViewpoint& vp : _activeConfig->viewpoints) {
    if (vp.id && *vp.id == viewpointId) {
      // Copied, since a later apply can replace _activeConfig while the picture loads. The first
      // entry wins when two share an id.
      match = vp;
      break;
    }
  }
  if (!match) co_return;
  std::optional<std::string> link = FirstNonEmpty({match->plate_poster, match->vod_mp4});
  if (!link) co_return;
  const std::string name = match->title ? *match->title : match->id.value_or("");
  std::string failure;
  try {
    CenterStageOnHeadset();
    engine::Task<void> show = TarvelAuthMedia::LooksLikeImage(*link)
                                  ? Stage().ShowStillAsync(*link, "equirect_360")
                                  : Stage().ShowVideoOrStillAsync(*link, "equirect_360");
    if (!co_await StillCurrent(std::move(show))) co_return;
    Status("Standing at " + name);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty() && self) Status("Could not move to " + name + ": " + failure);
}

engine::Task<void> TarvelSceneModeController::ApplyLiveAsync(std::optional<Net::TqSceneConfig> config) {
  engine::Ref<TarvelSceneModeController> self(this);
  const Net::TqSceneConfig* cfg = config ? &*config : nullptr;
  const Net::TqMediaBlock* media = MediaOf(config);
  const Net::TqLiveBlock* live = config && config->live ? &*config->live : nullptr;
  if (TarvelPinMarkers* markers = pins.get()) markers->Apply(cfg, false);

  // HLS goes before WebRTC, and within each kind the media block before the live block: with
  // live_hls empty and both live fields set, live->hls is taken.
  std::optional<std::string> found =
      FirstNonEmpty({Field(media, &Net::TqMediaBlock::live_hls), live ? std::optional(live->hls) : std::nullopt,
                     Field(media, &Net::TqMediaBlock::live_webrtc), live ? std::optional(live->webrtc) : std::nullopt,
                     media ? media->plate_poster : std::nullopt});
  if (!found) {
    Status("Live mode but no HLS/WebRTC URL \xE2\x80\x94 waiting for stream");
    co_return;
  }
  const std::string projection = ProjectionOf(media);
  std::string failure;
  try {
    if (!co_await StillCurrent(Stage().ShowVideoOrStillAsync(*found, projection))) co_return;
    Status("Live stream (" + projection + ")");
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure.empty() || !self) co_return;
  engine::Debug::LogWarning(std::string(LogTag) + "live play failed: " + failure);
  const std::string poster = media && media->plate_poster ? *media->plate_poster : std::string();
  if (poster.empty()) {
    Status("Live stream unavailable: " + failure);
    co_return;
  }
  // Outside the try, so a poster that fails as well raises its error to the awaiting caller.
  if (!co_await StillCurrent(Stage().ShowStillAsync(poster, projection))) co_return;
  Status("Live offline \xE2\x80\x94 showing plate poster");
}

}  // namespace Tarvel::Media
