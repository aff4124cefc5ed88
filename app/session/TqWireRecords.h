#pragma once
// What the session layer and the scenario catalogue of the web API exchange. Plain records read
// and written by member name; an absent nested record is an empty optional, an absent list empty.
// Texts whose fallbacks act on absence alone (an empty text is a value) are optional too: absent,
// null or of another type reads as none, and none is left out when written.
#include <optional>
#include <string>
#include <vector>

#include "platform/json/Json.h"

namespace Tarvel::Net {

struct TqSessionInfo {
  std::string id;
  std::string room_code;
  // Absent and empty differ: an empty id present is a template-only session, not a missing one.
  std::optional<std::string> scenario_id;
  std::optional<std::string> mode;
  std::string title;
  std::string status;
  std::string host_client_id;
  int max_seats = 0;
  std::optional<std::string> unity_template;
  int member_count = 0;
  bool livekit_configured = false;
  bool unity_relay_enabled = false;
  bool host_ready = false;
  std::string ugs_join_code;
  TARVEL_JSON_RECORD(TqSessionInfo, id, room_code, scenario_id, mode, title, status, host_client_id, max_seats,
                     unity_template, member_count, livekit_configured, unity_relay_enabled, host_ready, ugs_join_code)
};

struct TqNetcodeInfo {
  bool relay_enabled = false;
  std::string lobby_name;
  std::string room_code;
  std::string session_id;
  std::string connection;
  std::string ugs_join_code;
  std::string ugs_session_id;
  bool host_ready = false;
  TARVEL_JSON_RECORD(TqNetcodeInfo, relay_enabled, lobby_name, room_code, session_id, connection, ugs_join_code,
                     ugs_session_id, host_ready)
};

// Media-room credentials; `token` is a secret and is never logged or shown.
struct TqLivekitInfo {
  std::string url;
  std::string token;
  std::string room;
  std::string identity;
  std::string expires_at;
  TARVEL_JSON_RECORD(TqLivekitInfo, url, token, room, identity, expires_at)
};

struct TqPin {
  std::optional<std::string> id;
  std::string label;
  std::string prompt;
  std::string kind;
  std::string phase;
  std::string module;
  float yaw = 0;
  float pitch = 0;
  std::vector<float> position;
  std::string teleport_to;
  TARVEL_JSON_RECORD(TqPin, id, label, prompt, kind, phase, module, yaw, pitch, position, teleport_to)
};

struct TqViewpoint {
  std::optional<std::string> id;
  std::optional<std::string> title;
  std::string plate_poster;
  std::string vod_mp4;
  TARVEL_JSON_RECORD(TqViewpoint, id, title, plate_poster, vod_mp4)
};

struct TqMediaBlock {
  std::optional<std::string> projection;
  bool synthetic = false;
  std::string source;
  std::optional<std::string> plate_poster;
  std::string workplace_glb;
  std::string scene_place;
  std::string vod_mp4;
  std::string vod_hls;
  std::string live_hls;
  std::string live_webrtc;
  TARVEL_JSON_RECORD(TqMediaBlock, projection, synthetic, source, plate_poster, workplace_glb, scene_place, vod_mp4,
                     vod_hls, live_hls, live_webrtc)
};

struct TqLiveBlock {
  std::string id;
  std::string status;
  std::string hls;
  std::string webrtc;
  std::string path;
  TARVEL_JSON_RECORD(TqLiveBlock, id, status, hls, webrtc, path)
};

struct TqProp {
  std::string kind;
  std::string name;
  float x = 0, y = 0, z = 0;
  float sx = 0, sy = 0, sz = 0;
  float r = 0, g = 0, b = 0;
  float yaw = 0;
  std::string tex;
  std::string text;
  float tile_u = 0, tile_v = 0;
  TARVEL_JSON_RECORD(TqProp, kind, name, x, y, z, sx, sy, sz, r, g, b, yaw, tex, text, tile_u, tile_v)
};

struct TqStation {
  float x = 0, y = 0, z = 0;
  TARVEL_JSON_RECORD(TqStation, x, y, z)
};

struct TqWorkplace {
  std::string template_;  // JSON key "template"
  std::string atmosphere;
  float hour = 0;
  std::vector<TqProp> props;
  std::vector<TqStation> stations;

  using TarvelJsonRecordType = TqWorkplace;
  template <class Self, class Visit>
  static void TarvelJsonVisit(Self& self, Visit&& visit) {
    visit("template", self.template_);
    visit("atmosphere", self.atmosphere);
    visit("hour", self.hour);
    visit("props", self.props);
    visit("stations", self.stations);
  }
};

struct TqSceneConfig {
  std::optional<std::string> session_mode_default;
  std::optional<std::string> unity_template;
  std::optional<std::string> scenario_id;  // absent and empty differ, as in TqSessionInfo
  std::optional<std::string> title;
  std::vector<TqPin> pins;
  std::vector<std::string> ppe_checklist;
  std::vector<TqViewpoint> viewpoints;
  std::optional<TqMediaBlock> media;
  std::optional<TqLiveBlock> live;
  std::optional<TqWorkplace> workplace;
  TARVEL_JSON_RECORD(TqSceneConfig, session_mode_default, unity_template, scenario_id, title, pins, ppe_checklist,
                     viewpoints, media, live, workplace)
};

// The reply to a session create, a session read and a join-code registration.
struct TqSessionCreateResponse {
  bool success = false;
  std::optional<TqSessionInfo> session;
  TARVEL_JSON_RECORD(TqSessionCreateResponse, success, session)
};

// The join payload.
struct TqSessionJoinResponse {
  bool success = false;
  std::optional<TqSessionInfo> session;
  std::optional<std::string> mode;
  std::optional<TqNetcodeInfo> netcode;
  std::optional<TqLivekitInfo> livekit;
  std::optional<TqSceneConfig> scene_config;
  TARVEL_JSON_RECORD(TqSessionJoinResponse, success, session, mode, netcode, livekit, scene_config)
};

struct TqNetcodeRegisterRequest {
  std::string ugs_join_code;
  std::string ugs_session_id;
  std::string lobby_name;
  TARVEL_JSON_RECORD(TqNetcodeRegisterRequest, ugs_join_code, ugs_session_id, lobby_name)
};

struct TqScenarioListItem {
  std::string id;
  std::string title;
  std::string status;
  std::string delivery;
  std::string session_mode_default;
  std::string unity_template;
  std::string fov;
  std::string host;
  TARVEL_JSON_RECORD(TqScenarioListItem, id, title, status, delivery, session_mode_default, unity_template, fov, host)
};

struct TqScenarioListResponse {
  std::vector<TqScenarioListItem> items;
  TARVEL_JSON_RECORD(TqScenarioListResponse, items)
};

struct TqRoomListItem {
  std::string id;
  std::string title;
  std::string kind;
  std::string status;
  std::string path;
  std::string scenario_id;
  std::string publisher_role;
  TARVEL_JSON_RECORD(TqRoomListItem, id, title, kind, status, path, scenario_id, publisher_role)
};

struct TqRoomListResponse {
  std::vector<TqRoomListItem> items;
  TARVEL_JSON_RECORD(TqRoomListResponse, items)
};

struct TqManifestResponse {
  std::string id;
  std::string title;
  std::string status;
  std::string delivery;
  std::string fov;
  std::optional<TqMediaBlock> media;
  std::optional<TqLiveBlock> live;
  TARVEL_JSON_RECORD(TqManifestResponse, id, title, status, delivery, fov, media, live)
};

}  // namespace Tarvel::Net
