#pragma once
// The scenario media the dev back end serves, made on demand with the ffmpeg program into a
// folder: 360° photo plates, a poster, a 360° and a 180° recording, an HLS recording and the
// segments of a live stream. Small pictures and a few seconds each; nothing of it is kept in the
// source tree.
#include <filesystem>
#include <string>
#include <vector>

namespace devserver {

// Runs the ffmpeg program with these arguments (no shell; its output is discarded); false with a
// reason when it cannot be started or fails.
bool RunFfmpeg(const std::vector<std::string>& args, std::string* error = nullptr);

// Makes every file of the set into `dir` (which is created); false with a reason on the first
// failure. Files already there are made again.
bool MakeScenarioMedia(const std::filesystem::path& dir, std::string* error = nullptr);
// Whether `dir` holds a whole set made before (several servers of one test program share one).
bool HasScenarioMedia(const std::filesystem::path& dir);

// The files of the set, relative to its folder ("plate360.jpg", "recording/index.m3u8", …).
std::vector<std::string> ScenarioMediaFiles(const std::filesystem::path& dir);

// The live stream's segments go round in a loop of this many, each this long.
constexpr int kLiveSegments = 6;
constexpr double kLiveSegmentSeconds = 1.0;

}  // namespace devserver
