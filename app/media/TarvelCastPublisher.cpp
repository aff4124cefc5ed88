/*
 * Runs one headset cast at a time through coroutines that share the cast id, the casting and busy
 * flags and three counters. A start first runs a quiet stop, posts the start body, keeps the id
 * from the reply, then launches the pose loop and the video publish side by side. Start, pose and
 * video work remembers a counter value and gives up after an await once the counter has moved, so
 * a stop or newer start replaces what is in flight. Video needs a connected voice; without one the
 * cast goes on with poses alone.
 */
#include "app/media/TarvelCastPublisher.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include <nlohmann/json.hpp>

#include "app/shared/ApiRequest.h"
#include "app/shared/TarvelConfig.h"
#include "app/signin/AuthSession.h"
#include "app/signin/TarvelApiClient.h"
#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/net/UrlEscape.h"
#include "platform/render/Texture.h"
#include "platform/xr/XRRig.h"

namespace Tarvel::Cast {

namespace {
constexpr const char* kBusyText = "Cast busy \xE2\x80\x94 wait a moment, then tap Cast again";
// A weak reference: a player that goes away takes its publisher with it without a word.
engine::Ref<TarvelCastPublisher> g_instance;

double Now() { return engine::Time::realtimeSinceStartup(); }
// The player has no device identifier of its own; the signed-in path never needs this one.
std::string DeviceId() { return "local-player"; }
}  // namespace

// --- cast camera -------------------------------------------------------------------------------

void CastCamFollower::Init(engine::Camera* src, engine::Camera* dst) {
  source = engine::Ref<engine::Camera>(src);
  destination = engine::Ref<engine::Camera>(dst);
}

void CastCamFollower::LateUpdate() {
  engine::Camera* dst = destination.get();
  if (!dst) return;
  // Without a head camera the cast camera keeps its last pose and lens, and the rendering below
  // still goes on.
  if (engine::Camera* src = source.get()) {
    dst->transform().set_position(src->transform().position());
    dst->transform().set_rotation(src->transform().rotation());
    dst->fieldOfView = src->fieldOfView;
    dst->nearClipPlane = src->nearClipPlane;
    dst->farClipPlane = src->farClipPlane;
    dst->cullingMask = src->cullingMask;
  }
  // The software renderer draws the cast picture only while a video track reads it, at the rate
  // the track sends: a full 960 x 540 frame each display frame would halve the app's frame rate.
  auto* voice = engine::FindObjectOfType<Voice::TarvelLiveKitVoice>();
  if (!dst->targetTexture || !voice || !voice->IsVideoPublished()) return;
  const double now = engine::Time::realtimeSinceStartup();
  if (now < nextRender_) return;
  // Counted from now and not from the last due time, so a long stall is followed by one picture
  // and not by a burst that catches up.
  nextRender_ = now + 1.0 / Voice::TarvelLiveKitVoice::VideoStillsPerSecond;
  dst->Render();
}

// Prefers the camera of the XR rig and falls back to the main camera. Callers must expect null.
engine::Camera* TarvelCastPublisher::ResolveXrCamera() {
  if (engine::xr::XROrigin* origin = engine::xr::XROrigin::Find())
    if (engine::Camera* camera = origin->Camera.get()) return camera;
  return engine::Camera::main();
}

// Does nothing while the cast camera lives. The reference is weak, so a camera destroyed elsewhere
// is built anew on the next call.
void TarvelCastPublisher::EnsureCastCamera() {
  if (_castCam) return;
  engine::GameObject* go = engine::GameObject::Create("TQ_CastSatelliteCam");
  // The object outlives scene changes, so DestroyCastCamera has to remove it explicitly.
  engine::Player::Current().DontDestroyOnLoad(go);
  auto* cam = go->AddComponent<engine::Camera>();
  cam->set_enabled(false);  // rendered by its follower only
  // Looked up once: the follower stays with this head camera until the cast camera is rebuilt.
  // With none, the new camera keeps its default lens and place.
  engine::Camera* head = ResolveXrCamera();
  if (head) {
    // Clear flags and background are copied here alone; the follower refreshes pose, lens and
    // culling mask later.
    cam->clearFlags = head->clearFlags;
    cam->backgroundColor = head->backgroundColor;
    cam->nearClipPlane = head->nearClipPlane;
    cam->farClipPlane = head->farClipPlane;
    cam->fieldOfView = head->fieldOfView;
    cam->cullingMask = head->cullingMask;
    go->transform().set_position(head->transform().position());
    go->transform().set_rotation(head->transform().rotation());
  }
  cam->stereoTargetEye = engine::StereoTargetEyeMask::None;
  cam->depth = -100;
  _rt = std::make_shared<engine::RenderTexture>(CastWidth, CastHeight);
  _rt->name = "TQ_CastRT";
  cam->targetTexture = _rt;
  go->AddComponent<CastCamFollower>()->Init(head, cam);
  _castCam = engine::Ref<engine::Camera>(cam);
  _castCamGo = engine::Ref<engine::GameObject>(go);
}

// Can be called with nothing built. Both callers stop the headset video first, because the video
// source reads its pictures from this camera.
void TarvelCastPublisher::DestroyCastCamera() {
  // The camera lets go of the texture before the object is destroyed, so a camera that lingers
  // does not keep the picture alive.
  if (engine::Camera* cam = _castCam.get()) cam->targetTexture.reset();
  _castCam = {};
  _rt.reset();
  if (engine::GameObject* go = _castCamGo.get()) engine::Object::Destroy(go);
  _castCamGo = {};
}

// --- instance ------------------------------------------------------------------------------------

TarvelCastPublisher* TarvelCastPublisher::Instance() { return g_instance.get(); }

TarvelCastPublisher* TarvelCastPublisher::Ensure() {
  if (TarvelCastPublisher* held = g_instance.get()) return held;
  if (auto* found = engine::FindObjectOfType<TarvelCastPublisher>()) {
    g_instance = engine::Ref<TarvelCastPublisher>(found);
    return found;
  }
  // Not stored here: the new component records itself as the instance in its Awake.
  return engine::GameObject::Create("TarvelCastPublisher")->AddComponent<TarvelCastPublisher>();
}

// Request paths begin with a slash, so trailing ones are cut from the base: "host//" becomes
// "host".
std::string TarvelCastPublisher::ApiBase() {
  std::string base = Config::ApiBase();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string TarvelCastPublisher::MonitorPage() { return Config::BackendHost() + "/qep/tarvel/cast"; }

std::string TarvelCastPublisher::Esc(const std::string& text) { return Auth::TarvelApiClient::Escape(text); }

// Prints three decimals, then trims: 12.5 goes from "12.500" to "12.5", and 90 from "90.000" over
// "90." to "90". A tiny negative such as -0.0001 ends as "-0" and is turned into "0". NaN and
// infinity become 0, since JSON has no form for them.
std::string TarvelCastPublisher::Number(double value) {
  if (!std::isfinite(value)) value = 0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f", value);
  std::string s = buffer;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

void TarvelCastPublisher::Awake() {
  // The first instance wins; a later one destroys its whole game object and leaves the shared
  // reference alone.
  if (TarvelCastPublisher* held = g_instance.get(); held && held != this) {
    engine::Object::Destroy(&gameObject());
    return;
  }
  g_instance = engine::Ref<TarvelCastPublisher>(this);
  // A run that must keep the framework's own voice (tests of it, demos) turns the automatic starts off.
  if (engine::Player::Current().setting("cast_auto_start", "1") == "0") autoStartOnWorkplaceEntry = autoStartOnPresence = false;
  if (!bridge) bridge = engine::Ref<Net::TarvelSessionBridge>(engine::FindObjectOfType<Net::TarvelSessionBridge>());
  if (!voice) voice = engine::Ref<Voice::TarvelLiveKitVoice>(engine::FindObjectOfType<Voice::TarvelLiveKitVoice>());
}

void TarvelCastPublisher::Start() {
  // A duplicate on its way out after Awake must not subscribe or start a cast.
  if (g_instance.get() != this) return;
  // The listeners hold a weak reference, so an event that comes after the publisher has gone finds
  // null and does nothing.
  engine::Ref<TarvelCastPublisher> self(this);
  if (Net::TarvelSessionBridge* b = bridge.get(); b && autoStartOnPresence)
    _presence = b->onPresenceConnected.AddScopedListener([self] {
      if (TarvelCastPublisher* p = self.get()) p->OnPresence();
    });
  if (Voice::TarvelLiveKitVoice* v = voice.get())
    _voiceConnected = v->onConnected.AddScopedListener([self] {
      if (TarvelCastPublisher* p = self.get()) p->OnVoiceConnected();
    });
  if (autoStartOnWorkplaceEntry && Auth::AuthSession::IsAuthenticated() && !_casting && !_userStopped)
    DelayedAutoStart().Forget();
}

void TarvelCastPublisher::OnDestroy() {
  _presence.Reset();
  _voiceConnected.Reset();
  // A duplicate ends here with its connections dropped; the cast, video and camera belong to the
  // real instance.
  if (g_instance.get() == this) {
    g_instance = {};
    // The end call is sent without waiting: the object is going away.
    if (!_castId.empty()) {
      ApiCall call = ApiPost(ApiBase(), "/api/casts/" + engine::UrlEscape(_castId) + "/end", "{}", "POST {0}: {1} {2} {3}");
      AddTokenHeader(call, Auth::AuthSession::SyncToken());
      SendApiAsync(std::move(call)).Forget();
    }
    // Both counters move before the video is taken down, so pose and video routines still waiting
    // count as outdated.
    ++_poseGen;
    ++_videoGen;
    if (Voice::TarvelLiveKitVoice* v = voice.get()) v->StopHeadsetVideo();
    DestroyCastCamera();
  }
}

void TarvelCastPublisher::Update() {
  // Frees the buttons when a start or stop has held the flag for more than 18 s. The sequence
  // itself is not cancelled: a reply that arrives later is still used unless a newer operation has
  // moved _opGen.
  if (_busy && Now() - _busySince > BusyWatchdogSeconds) {
    engine::Debug::LogWarning(std::string(LogTag) + "busy watchdog cleared after 18s");
    _busy = false;
    Status("Cast ready \xE2\x80\x94 tap Cast to retry");
  }
}

void TarvelCastPublisher::Status(const std::string& text) {
  // Stored before the listeners run, so one that reads LastStatus sees the new text.
  _lastStatus = text;
  onStatus.Invoke(text);
  engine::Debug::Log(LogTag + text);
  if (Net::TarvelSessionBridge* b = bridge.get()) b->ReportExternalStatus(text);
}

// Listeners hear real changes only, and the field is already updated when they run. An exception
// from one is logged here; otherwise it would turn a successful start into a failed one, since
// StartSequence calls this inside its try block.
void TarvelCastPublisher::SetCasting(bool value) {
  if (_casting == value) return;
  _casting = value;
  try {
    onCastingChanged.Invoke(value);
  } catch (const std::exception& e) {
    engine::Debug::LogWarning(LogTag + ("onCastingChanged: " + std::string(e.what())));
  }
}

// Setting the flag also restarts the watchdog's clock. The sequences clear _busy themselves, and
// only while they are the newest operation.
void TarvelCastPublisher::SetBusy(bool busy) {
  _busy = busy;
  if (busy) _busySince = Now();
}

// --- requests ------------------------------------------------------------------------------------

engine::Task<std::string> TarvelCastPublisher::Get(std::string path) {
  ApiCall call = ApiGet(ApiBase(), std::move(path), "GET {0}: {1} {2} {3}");
  AddTokenHeader(call, Auth::AuthSession::SyncToken());
  co_return co_await SendApiAsync(std::move(call));
}

// The token is read again for each request, so a long pose loop goes on with the current one.
// Failures reach the callers as exceptions.
engine::Task<std::string> TarvelCastPublisher::Post(std::string path, std::string body) {
  ApiCall call = ApiPost(ApiBase(), std::move(path), std::move(body), "POST {0}: {1} {2} {3}");
  AddTokenHeader(call, Auth::AuthSession::SyncToken());
  co_return co_await SendApiAsync(std::move(call));
}

// --- bodies --------------------------------------------------------------------------------------

std::string TarvelCastPublisher::StartBody() const {
  const Net::TarvelSessionBridge* b = bridge.get();
  const Net::TqSessionJoinResponse* join = b ? b->LastJoin.get() : nullptr;
  std::string worker = Auth::AuthSession::ClientId();
  // With no client id the worker becomes "quest-local-player".
  if (worker.empty()) worker = "quest-" + DeviceId();
  std::string scenario = "dynamic-workplace";
  std::string media;
  // The scene configuration's scenario goes before the session's, and the default stays when
  // neither has one. For media the order is poster, MP4, then HLS; with none of them media_url is
  // left out.
  if (join) {
    if (join->scene_config && join->scene_config->scenario_id)
      scenario = *join->scene_config->scenario_id;
    else if (join->session && join->session->scenario_id)
      scenario = *join->session->scenario_id;
    if (join->scene_config && join->scene_config->media) {
      const Net::TqMediaBlock& m = *join->scene_config->media;
      if (m.plate_poster && !m.plate_poster->empty())
        media = *m.plate_poster;
      else if (!m.vod_mp4.empty())
        media = m.vod_mp4;
      else if (!m.vod_hls.empty())
        media = m.vod_hls;
    }
  }
  std::string name = Auth::AuthSession::DisplayName();
  std::string role = Auth::AuthSession::Role();
  // An empty name is replaced by the worker id and an empty role by the word "role": worker w1
  // with neither gives "w1 · role · native".
  std::string label = (name.empty() ? worker : name) + " \xC2\xB7 " + (role.empty() ? "role" : role) + " \xC2\xB7 native";
  // The JSON is put together by hand, so texts go through Esc first, and a new text field needs
  // the same. The object stays open until the return, which lets media_url be added.
  std::string body = "{\"worker_id\":\"" + Esc(worker) + "\",\"scenario_id\":\"" + Esc(scenario) + "\",\"label\":\"" +
                     Esc(label) + "\",\"video_enabled\":" + (preferVideo ? "true" : "false");
  if (!media.empty()) body += ",\"media_url\":\"" + Esc(media) + "\"";
  return body + "}";
}

std::string TarvelCastPublisher::PoseBody() const {
  double lon = 0, lat = 0;
  if (engine::Camera* cam = ResolveXrCamera()) {
    engine::Vector3 e = cam->transform().eulerAngles();
    lon = e.y;
    // Turns a pitch of 0 to 360 degrees into a signed one: 350 becomes -10, while 20 stays 20.
    // Without a camera both angles are sent as 0.
    lat = e.x > 180 ? e.x - 360 : e.x;
  }
  const Net::TarvelSessionBridge* b = bridge.get();
  const Net::TqSessionJoinResponse* join = b ? b->LastJoin.get() : nullptr;
  // The scene configuration's default mode goes before the mode of the join, and "dynamic" remains
  // when both are absent.
  std::string mode = "dynamic", templ, lkUrl;
  if (join) {
    if (join->scene_config && join->scene_config->session_mode_default)
      mode = *join->scene_config->session_mode_default;
    else if (join->mode)
      mode = *join->mode;
    if (join->scene_config && join->scene_config->unity_template) templ = *join->scene_config->unity_template;
    if (join->livekit) lkUrl = join->livekit->url;
  }
  const Voice::TarvelLiveKitVoice* v = voice.get();
  // A room obtained for this cast goes before the one the voice is in. With neither, livekit_room
  // is left out of the body.
  std::string room = !_castLkRoom.empty() ? _castLkRoom : v ? v->ConnectedRoom() : std::string();
  std::string extra = "{\"cast_kind\":\"native\",\"display_name\":\"" + Esc(Auth::AuthSession::DisplayName()) +
                      "\",\"role\":\"" + Esc(Auth::AuthSession::Role()) + "\",\"mode\":\"" + Esc(mode) +
                      "\",\"template\":\"" + Esc(templ) + "\",\"video\":" +
                      (v && v->IsVideoPublished() ? "true" : "false");
  if (!room.empty()) extra += ",\"livekit_room\":\"" + Esc(room) + "\"";
  if (!lkUrl.empty()) extra += ",\"livekit_url\":\"" + Esc(lkUrl) + "\"";
  extra += "}";
  return "{\"lon\":" + Number(lon) + ",\"lat\":" + Number(lat) + ",\"phase\":\"workplace\",\"fov\":72,\"extra\":" + extra + "}";
}

// --- operations ----------------------------------------------------------------------------------

void TarvelCastPublisher::StartCast() {
  if (_casting) {
    Status("Already casting \xC2\xB7 monitor " + MonitorPage());
    return;
  }
  if (_busy) {
    Status(kBusyText);
    return;
  }
  // Cleared only once both refusals are passed, so a tap that is turned away does not re-enable
  // the automatic starts.
  _userStopped = false;
  StartSequence().Forget();
}

// Has no busy check, so it can interrupt a start that is still waiting for its reply. The flag is
// set first and holds off automatic starts until StartCast clears it.
void TarvelCastPublisher::StopCast() {
  _userStopped = true;
  StopSequence(true, false).Forget();
}

void TarvelCastPublisher::ToggleCast() {
  // During a start _casting is still false, so the flag alone cannot tell which way to toggle.
  if (_busy) {
    Status(kBusyText);
    return;
  }
  if (!_casting)
    StartCast();
  else
    StopCast();
}

void TarvelCastPublisher::OnPresence() {
  // Tested here so that an unwanted automatic start stays silent; StartCast would report that it
  // is busy or already casting.
  if (!_userStopped && autoStartOnPresence && !_casting && !_busy) StartCast();
}

engine::Task<void> TarvelCastPublisher::DelayedAutoStart() {
  co_await engine::OwnedBy(this);
  co_await engine::Delay{1.5};
  // Everything is tested again, because within the 1.5 s the user may have signed out, stopped, or
  // got a cast by another path.
  if (!Auth::AuthSession::IsAuthenticated() || _casting || _userStopped || _busy) co_return;
  Status("Starting workplace cast for monitor\xE2\x80\xA6");
  StartCast();
}

engine::Task<void> TarvelCastPublisher::StartSequence() {
  co_await engine::OwnedBy(this);
  if (_busy) {
    Status(kBusyText);
    co_return;
  }
  if (_casting) {
    Status("Already casting \xC2\xB7 monitor " + MonitorPage());
    co_return;
  }
  if (!Auth::AuthSession::IsAuthenticated()) {
    Status("Cast needs signed-in profile");
    co_return;
  }
  // Clears what an earlier cast left behind: routines, video, camera and id. With no id held it
  // sends no request.
  engine::Task<void> stop = StopSequence(false, true);
  co_await std::move(stop);
  // The sign-in may have ended while the stop was awaited.
  if (!Auth::AuthSession::IsAuthenticated()) {
    Status("Cast needs signed-in profile");
    co_return;
  }
  SetBusy(true);
  // Taken after the stop, which moves the same counter; a value taken before it would make this
  // start look outdated to itself.
  const int gen = ++_opGen;
  std::string failure;
  try {
    std::string body = StartBody();
    Status("Starting cast\xE2\x80\xA6");
    engine::Task<std::string> start = Post("/api/casts", body);
    std::string reply = co_await std::move(start);
    if (_opGen != gen) co_return;  // a newer start or stop took over: the reply is dropped
    // Parsing without exceptions: a malformed reply gives a value that is no object, so the id
    // stays empty and the start fails below.
    nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, false);
    std::string id = parsed.is_object() && parsed.contains("id") && parsed["id"].is_string() ? parsed["id"].get<std::string>() : "";
    if (id.empty()) throw std::runtime_error("Cast start returned empty id");
    // The id must be in place before the casting event and the pose loop, which ends at once when
    // it finds none.
    _castId = id;
    _monitorUrl = MonitorPage() + "?cast=" + id;
    SetCasting(true);
    Status("Casting live \xC2\xB7 open " + MonitorPage());
    // Poses start before the video and do not depend on it. The video routine is not awaited
    // either, so the busy flag clears while it is still connecting.
    PoseRoutine(++_poseGen).Forget();
    if (preferVideo) {
      Status("Cast pose live \xE2\x80\x94 connecting headset video \xC2\xB7 " + MonitorPage());
      PublishVideoWhenReady(++_videoGen).Forget();
    }
  } catch (const engine::TaskCanceled&) {
    // Cancellation is passed on and not reported as a failed start, so this handler stands before
    // the general one.
    throw;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) {
    engine::Debug::LogError(LogTag + ("start: " + failure));
    // If a newer operation has taken over, the failure is only logged: the state and the status
    // line now belong to that one.
    if (_opGen == gen) {
      SetCasting(false);
      _castId.clear();
      _monitorUrl.clear();
      Status("Cast start failed: " + failure);
    }
  }
  // An older sequence that finishes late must not clear the flag of the one now running.
  if (_opGen == gen) _busy = false;
}

// Takes everything down locally before it tells the back end, so the cast is off here even when
// the end request fails. The first argument picks the wording, and quiet suppresses the status
// lines of this sequence.
engine::Task<void> TarvelCastPublisher::StopSequence(bool userRequest, bool quiet) {
  co_await engine::OwnedBy(this);
  SetBusy(true);
  const int gen = ++_opGen;
  ++_poseGen;
  ++_videoGen;
  if (Voice::TarvelLiveKitVoice* v = voice.get()) {
    try {
      v->StopHeadsetVideo();
    } catch (const std::exception& e) {
      engine::Debug::LogWarning(LogTag + ("stop video: " + std::string(e.what())));
    }
  }
  DestroyCastCamera();
  // Copied because the field is cleared before the request that needs it.
  std::string id = _castId;
  SetCasting(false);
  _castLkRoom.clear();
  _castId.clear();
  _monitorUrl.clear();
  if (id.empty()) {
    if (userRequest && !quiet && _opGen == gen) Status("Cast off \xE2\x80\x94 tap Cast to start \xC2\xB7 " + MonitorPage());
  } else {
    std::string failure;
    try {
      engine::Task<std::string> end = Post("/api/casts/" + engine::UrlEscape(id) + "/end", "{}");
      co_await std::move(end);
    } catch (const engine::TaskCanceled&) {
      throw;
    } catch (const std::exception& e) {
      failure = e.what();
      // An empty text means success below, so an exception without a message is given one.
      if (failure.empty()) failure = "end failed";
    }
    if (failure.empty()) {
      if (!quiet && _opGen == gen)
        Status(userRequest ? "Cast ended \xE2\x80\x94 tap Cast to start again \xC2\xB7 " + MonitorPage() : std::string("Cast ended"));
    } else {
      engine::Debug::LogWarning(LogTag + ("end: " + failure));
      if (!quiet && _opGen == gen) Status("Cast stopped locally \xE2\x80\x94 tap Cast to start again");
    }
  }
  if (_opGen == gen) _busy = false;
}

engine::Task<void> TarvelCastPublisher::PoseRoutine(int generation) {
  co_await engine::OwnedBy(this);
  while (_casting && !_castId.empty() && generation == _poseGen) {
    try {
      engine::Task<std::string> pose = Post("/api/casts/" + engine::UrlEscape(_castId) + "/pose", PoseBody());
      co_await std::move(pose);
    } catch (const engine::TaskCanceled&) {
      throw;
    } catch (const std::exception& e) {
      engine::Debug::LogWarning(LogTag + ("pose: " + std::string(e.what())));
    }
    if (generation != _poseGen) co_return;
    co_await engine::Delay{PoseInterval};
  }
}

void TarvelCastPublisher::OnVoiceConnected() {
  Voice::TarvelLiveKitVoice* v = voice.get();
  // Gives the video another try when the voice connects late. It also runs for a connection that
  // PublishVideoWhenReady asked for itself: moving the counter retires that waiting routine, and
  // the new one takes over.
  if (_casting && preferVideo && v && !v->IsVideoPublished()) PublishVideoWhenReady(++_videoGen).Forget();
}

engine::Task<void> TarvelCastPublisher::PublishVideoWhenReady(int generation) {
  co_await engine::OwnedBy(this);
  auto current = [this, generation] { return generation == _videoGen; };
  if (!voice) voice = engine::Ref<Voice::TarvelLiveKitVoice>(engine::FindObjectOfType<Voice::TarvelLiveKitVoice>());
  // A voice that is already connected keeps its room, and no publisher token is fetched.
  if (Voice::TarvelLiveKitVoice* v = voice.get(); v && !v->IsConnected() && !_castId.empty()) {
    Status("Requesting cast video room\xE2\x80\xA6");
    std::string url, token, room, failure;
    try {
      engine::Task<std::string> fetch = Get("/api/casts/" + engine::UrlEscape(_castId) + "/publisher-token");
      std::string reply = co_await std::move(fetch);
      nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, false);
      // Gives an empty text for a missing key, a value of another type or a reply that is no JSON
      // object. An empty url or token counts as a failure, while an empty room is accepted.
      auto text = [&](const char* key) {
        return parsed.is_object() && parsed.contains(key) && parsed[key].is_string() ? parsed[key].get<std::string>() : std::string();
      };
      url = text("url");
      token = text("token");
      room = text("room");
      if (url.empty() || token.empty()) failure = "empty publisher token";
    } catch (const engine::TaskCanceled&) {
      throw;
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (!current()) co_return;
    if (!failure.empty()) {
      engine::Debug::LogWarning(LogTag + ("publisher-token: " + failure));
      // Does not end the routine: the voice may still connect by another path during the wait
      // below.
      Status("Cast video room: " + failure);
    } else {
      if (!room.empty()) _castLkRoom = room;
      Status("Connecting cast LiveKit\xE2\x80\xA6");
      engine::Task<void> connect = v->ConnectForCast(url, token, room);
      co_await std::move(connect);
      if (!current()) co_return;
    }
  }
  double waited = 0;
  // Waits up to 12 s, after whatever time ConnectForCast took. The weak reference is tested in
  // each round, so the loop ends if the voice goes away.
  while (voice && !voice->IsConnected() && waited < 12) {
    co_await engine::NextFrameAsync{};
    if (!current()) co_return;
    waited += engine::Time::unscaledDeltaTime();
  }
  Voice::TarvelLiveKitVoice* v = voice.get();
  if (!v || !v->IsConnected()) {
    Status("LiveKit not ready \xE2\x80\x94 pose cast only \xC2\xB7 Host/Join or retry Cast");
    co_return;
  }
  // Built only now, so a cast with poses alone needs no camera or render texture.
  EnsureCastCamera();
  // Shared with the callback, which may then still write to it after this coroutine has ended.
  auto ok = std::make_shared<bool>(false);
  engine::Ref<TarvelCastPublisher> self(this);
  // Named, not a temporary of the await expression: the compiler's coroutine lowering must not
  // get a chance to destroy it twice.
  std::function<void(bool, const std::string&)> done = [self, ok](bool good, const std::string& text) {
    *ok = good;
    if (TarvelCastPublisher* p = self.get()) p->Status(text);
  };
  engine::Task<void> publish = v->PublishHeadsetVideo(_castCam.get(), std::move(done));
  co_await std::move(publish);
  if (!current()) {
    // Stopped while the publish ran: the stop sequence already took the video down.
    co_return;
  }
  if (*ok && !_castId.empty()) {
    try {
      engine::Task<std::string> flag = Post("/api/casts/" + engine::UrlEscape(_castId) + "/video?enabled=true", "{}");
      co_await std::move(flag);
    } catch (const engine::TaskCanceled&) {
      throw;
    } catch (const std::exception& e) {
      // A failed flag request is only logged, as the track itself is already published.
      engine::Debug::LogWarning(LogTag + ("video flag: " + std::string(e.what())));
    }
    if (!current()) co_return;
    Status("Headset video live \xC2\xB7 monitor " + MonitorPage());
  }
}

}  // namespace Tarvel::Cast
