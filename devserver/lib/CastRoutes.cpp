/*
 * Lets a headset publish a cast of its view and lets an office page watch it. The headset's routes
 * open a cast, send poses, fetch a room token, switch video and end the cast; each checks the
 * token first, and those on an existing cast also check its owner. The monitor page polls the
 * state route twice a second and loads a new still when the count changes. Casts live in casts_
 * under mutex_, while stills and room tokens come from rooms_.
 */
#include "devserver/lib/CastRoutes.h"

#include "devserver/lib/MediaRoomServer.h"
#include "devserver/lib/Random.h"
#include "devserver/lib/Reply.h"
#include "devserver/lib/Router.h"

namespace devserver {

namespace {

// Counts live and ended casts together, since an ended one stays in the table until room is
// needed.
constexpr std::size_t kMaxCasts = 1000;

// Gives "" for an absent key, a value that is not a string or JSON that is not an object, so
// optional fields need no checks of their own.
std::string Text(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The page only ever shows text through textContent: nothing a worker sends becomes markup.
const char* kMonitorPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Tarvel cast monitor</title>
<style>
body{font-family:sans-serif;background:#10151c;color:#e8eef5;margin:24px}
h1{font-size:22px;margin:0 0 12px}
#view{width:960px;height:540px;background:#222b36;display:block;border:1px solid #3a4656}
#facts{margin-top:12px;font-size:16px;line-height:1.5}
.k{color:#8fa3b8}
</style></head>
<body>
<h1>Headset cast <span id="label"></span></h1>
<img id="view" alt="headset view">
<div id="facts">
<div><span class="k">Status:</span> <span id="status">waiting…</span></div>
<div><span class="k">Looking:</span> <span id="pose">no pose yet</span></div>
<div><span class="k">Poses received:</span> <span id="poses">0</span></div>
<div><span class="k">Video:</span> <span id="video">off</span></div>
</div>
<script>
const cast = new URLSearchParams(location.search).get("cast") || "";
let shown = -1;
function set(id, text) { document.getElementById(id).textContent = text; }
async function poll() {
  try {
    const r = await fetch("/qep/tarvel/cast/state?cast=" + encodeURIComponent(cast), {cache: "no-store"});
    const s = await r.json();
    if (!r.ok) { set("status", s.error || ("HTTP " + r.status)); return; }
    set("label", s.label ? "· " + s.label : "");
    set("status", s.status);
    set("poses", String(s.poses));
    set("video", s.video_enabled ? "on" + (s.room ? " · room " + s.room : "") : "off");
    if (s.pose) {
      const x = s.pose.extra || {};
      set("pose", "lon " + s.pose.lon + "° · lat " + s.pose.lat + "° · mode " + (x.mode || "") +
          (x.template ? " · " + x.template : ""));
    }
    if (s.stills > 0 && s.stills !== shown) {
      shown = s.stills;
      document.getElementById("view").src = "/qep/tarvel/cast/still.jpg?cast=" + encodeURIComponent(cast) + "&n=" + shown;
    }
  } catch (e) { set("status", "monitor offline"); }
}
poll();
setInterval(poll, 500);
</script>
</body></html>
)HTML";

}  // namespace

// On true, clientId holds the signed-in client; on false it is empty and the 401 is already
// written, so the caller just returns.
bool CastRoutes::Authorize(const httplib::Request& request, httplib::Response& response, std::string& clientId) {
  std::string token = request.get_header_value("X-Tarvel-Token");
  clientId = token.empty() ? std::string() : clientOf_(token);
  if (!clientId.empty()) return true;
  ReplyError(response, 401, token.empty() ? "token_missing" : "token_unknown");
  return false;
}

// The caller must hold mutex_ and use the pointer only while holding it, since opening another
// cast may erase an ended one. On nullptr the 404 or 403 reply is already written.
CastRoutes::Cast* CastRoutes::OwnCastLocked(const std::string& id, const std::string& clientId, httplib::Response& response) {
  auto it = casts_.find(id);
  if (it == casts_.end()) {
    ReplyError(response, 404, "unknown_cast");
    return nullptr;
  }
  // Only the worker who opened a cast may feed or end it.
  if (it->second.clientId != clientId) {
    ReplyError(response, 403, "not_your_cast");
    return nullptr;
  }
  return &it->second;
}

// Hands out a copy, so the caller can read it without the lock.
bool CastRoutes::Find(const std::string& id, Cast& out) const {
  std::lock_guard lock(mutex_);
  auto it = casts_.find(id);
  if (it == casts_.end()) return false;
  out = it->second;
  return true;
}

// Reads the cast without locking, so callers hold mutex_ when it lies in casts_. It also asks
// rooms_ for the still, which therefore happens under that lock.
nlohmann::json CastRoutes::StateJson(const Cast& c) const {
  // A room named in the latest pose wins over the one set by the publisher-token route. The pose
  // is whatever object the headset sent, so each level is tested before it is indexed; the const
  // operator[] needs an existing key.
  std::string room;
  if (c.pose.is_object() && c.pose.contains("extra") && c.pose["extra"].is_object())
    room = Text(c.pose["extra"], "livekit_room");
  if (room.empty()) room = c.castRoom;
  // No room means no still, and the count is then 0, which the page takes as nothing to load.
  auto still = room.empty() ? std::nullopt : rooms_.LatestStill(room, c.clientId);
  return {{"id", c.id},           {"label", c.label},   {"status", c.status},
          {"video_enabled", c.videoEnabled}, {"poses", c.poses}, {"pose", c.pose},
          {"room", room},         {"stills", still ? still->count : 0}};
}

// The handlers hold this, so the object must outlive the router's use of them. Bodies are read
// before mutex_ is taken, so a malformed one never reaches the table.
void CastRoutes::Register(Router& router, std::function<std::string()> hostUrl) {
  router.Add("POST", "/xr/api/casts", [this, hostUrl](const httplib::Request& rq, httplib::Response& rs, const auto&) {
    std::string clientId;
    if (!Authorize(rq, rs, clientId)) return;
    nlohmann::json body;
    if (!ReadBody(rq, rs, body)) return;
    Cast c;
    // The id is random because the monitor routes find a cast by its id alone.
    c.id = "cast_" + RandomText(24, kAlphanumeric);
    c.clientId = clientId;
    c.workerId = Text(body, "worker_id").substr(0, 128);
    c.label = Text(body, "label").substr(0, 200);
    c.scenarioId = Text(body, "scenario_id").substr(0, 128);
    c.videoEnabled = false;
    {
      // The sweep stops as soon as there is room: with 1000 casts, erasing the first ended one
      // brings the size to 999 and ends the loop. If all are live, nothing is erased and the open
      // is refused with 503.
      std::lock_guard lock(mutex_);
      // Ended casts go first when the table is full; a live one is never dropped.
      for (auto it = casts_.begin(); casts_.size() >= kMaxCasts && it != casts_.end();)
        it = it->second.status == "ended" ? casts_.erase(it) : std::next(it);
      if (casts_.size() >= kMaxCasts) return ReplyError(rs, 503, "too_many_casts");
      // Stored as a copy because the reply below still reads c after the lock is released.
      casts_[c.id] = c;
    }
    ReplyJson(rs, 200,
              {{"id", c.id},
               {"monitor_url", hostUrl() + "/qep/tarvel/cast?cast=" + c.id},
               {"video_enabled", false},
               {"status", "live"}});
  });
  router.Add("POST", "/xr/api/casts/([^/]+)/pose", [this](const httplib::Request& rq, httplib::Response& rs, const Router::Match& m) {
    std::string clientId;
    if (!Authorize(rq, rs, clientId)) return;
    nlohmann::json body;
    if (!ReadBody(rq, rs, body)) return;
    // StateJson and the monitor page look fields up by name, so an array or a bare value is
    // refused here.
    if (!body.is_object()) return ReplyError(rs, 400, "pose_not_an_object");
    std::lock_guard lock(mutex_);
    Cast* c = OwnCastLocked(m[1].str(), clientId, rs);
    if (!c) return;
    if (c->status == "ended") return ReplyError(rs, 410, "cast_ended");
    // Each pose replaces the one before; only the latest is kept, along with a count of how many
    // came.
    c->pose = std::move(body);
    ++c->poses;
    ReplyJson(rs, 200, {{"ok", true}});
  });
  router.Add("GET", "/xr/api/casts/([^/]+)/publisher-token",
             [this](const httplib::Request& rq, httplib::Response& rs, const Router::Match& m) {
               std::string clientId;
               if (!Authorize(rq, rs, clientId)) return;
               std::string room;
               {
                 // The lock covers only the checks and the room name, which is copied out so that
                 // Mint runs without it.
                 std::lock_guard lock(mutex_);
                 Cast* c = OwnCastLocked(m[1].str(), clientId, rs);
                 if (!c) return;
                 if (c->status == "ended") return ReplyError(rs, 410, "cast_ended");
                 // Derived from the cast's id, so asking again gives the same room. Storing it
                 // lets StateJson find stills when the pose names no room.
                 c->castRoom = "cast-" + c->id;
                 room = c->castRoom;
               }
               // The suffix makes this identity differ from the plain client id.
               auto grant = rooms_.Mint(room, clientId + "-cast");
               ReplyJson(rs, 200,
                         {{"ok", true},
                          {"cast_id", m[1].str()},
                          {"url", grant.url},
                          {"token", grant.token},
                          {"room", grant.room},
                          {"identity", grant.identity}});
             });
  router.Add("POST", "/xr/api/casts/([^/]+)/video", [this](const httplib::Request& rq, httplib::Response& rs, const Router::Match& m) {
    std::string clientId;
    if (!Authorize(rq, rs, clientId)) return;
    std::lock_guard lock(mutex_);
    Cast* c = OwnCastLocked(m[1].str(), clientId, rs);
    if (!c) return;
    // Only the exact text "true" switches video on; a missing parameter reads as empty and
    // switches it off.
    c->videoEnabled = rq.get_param_value("enabled") == "true";
    ReplyJson(rs, 200, {{"ok", true}, {"video_enabled", c->videoEnabled}});
  });
  router.Add("POST", "/xr/api/casts/([^/]+)/end", [this](const httplib::Request& rq, httplib::Response& rs, const Router::Match& m) {
    std::string clientId;
    if (!Authorize(rq, rs, clientId)) return;
    std::lock_guard lock(mutex_);
    Cast* c = OwnCastLocked(m[1].str(), clientId, rs);
    if (!c) return;
    // The record stays, so the monitor can still show the ended status, while later poses and
    // token requests get 410. Ending twice gives the same reply.
    c->status = "ended";
    c->videoEnabled = false;
    ReplyJson(rs, 200, {{"ok", true}, {"status", "ended"}});
  });

  // The office monitor: a page, its state and the newest headset still.
  router.Add("GET", "/qep/tarvel/cast", [](const httplib::Request&, httplib::Response& rs, const auto&) {
    rs.status = 200;
    rs.set_content(kMonitorPage, "text/html; charset=utf-8");
  });
  // The page shows the error text of a 404 as its status and keeps polling.
  router.Add("GET", "/qep/tarvel/cast/state", [this](const httplib::Request& rq, httplib::Response& rs, const auto&) {
    std::lock_guard lock(mutex_);
    auto it = casts_.find(rq.get_param_value("cast"));
    if (it == casts_.end()) return ReplyError(rs, 404, "unknown_cast");
    ReplyJson(rs, 200, StateJson(it->second));
  });
  router.Add("GET", "/qep/tarvel/cast/still.jpg", [this](const httplib::Request& rq, httplib::Response& rs, const auto&) {
    std::string room, who;
    {
      std::lock_guard lock(mutex_);
      auto it = casts_.find(rq.get_param_value("cast"));
      if (it == casts_.end()) return ReplyError(rs, 404, "unknown_cast");
      // Taking the room from StateJson keeps the picture in line with the count the page polled,
      // as both follow the same choice of room.
      nlohmann::json state = StateJson(it->second);
      room = state["room"].get<std::string>();
      who = it->second.clientId;
    }
    // Asked again outside the lock, so the picture may be newer than the count that prompted the
    // request.
    auto still = room.empty() ? std::nullopt : rooms_.LatestStill(room, who);
    if (!still) return ReplyError(rs, 404, "no_still_yet");
    rs.status = 200;
    // Keeps browsers from storing the picture. The page also adds the count to the address, so
    // each new still is a new request.
    rs.set_header("Cache-Control", "no-store");
    rs.set_content(still->jpeg, "image/jpeg");
  });
}

}  // namespace devserver
