#pragma once
// What the video player does with the text of a link before it opens it.
#include <string>

namespace engine::video {

// The nested link (a playlist or a segment that a stream names) with every query parameter of the
// opened link that it lacks, when both are on the same scheme, host and port; otherwise unchanged.
// A link signed by its query stays signed for every request its stream makes.
std::string CarryQuery(const std::string& opened, const std::string& nested);

// The link without its query and fragment, for log lines: queries may hold secrets.
std::string WithoutQuery(const std::string& link);

// Links of a real-time media protocol that this player cannot open (its "webrtc" schemes and WHEP
// endpoints).
bool IsRealtimeLink(const std::string& link);

}  // namespace engine::video
