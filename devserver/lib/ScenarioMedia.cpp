/*
 * Builds a folder of test pictures and videos by running ffmpeg once for each output, waiting for
 * one run to end before the next starts. Small helpers put the argument lists together and
 * RunFfmpeg turns each into a child process; a failed run ends the build unless a plainer version
 * can take its place. Order matters: the HLS recording is cut from the MP4 made before it, and the
 * mark file follows the last run. HasScenarioMedia looks for that mark alone, not for the media.
 */
#include "devserver/lib/ScenarioMedia.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

// POSIX leaves this declaration to the program; it hands the child this process's environment.
extern char** environ;

namespace devserver {
namespace {

// Written last, so a folder that holds it holds the whole set.
constexpr const char* kMadeMark = "made.txt";

// Channel expressions of a plate's sky (above the horizon) and ground.
struct Palette {
  // Red, green and blue, in that order. The text goes into the filter as it stands, so a comma in
  // it would need the same escaping as those in PlateFilter.
  const char* sky[3];
  const char* ground[3];
};
// With H = 512 the day sky's red runs from 60 at the top to about 100 at the horizon (60 +
// 80*256/512).
constexpr Palette kDay{{"60+80*Y/H", "120+80*Y/H", "230"}, {"110+30*sin(X/37)", "90+20*sin(Y/11)", "60"}};
constexpr Palette kDusk{{"230", "120+100*Y/H", "60+40*Y/H"}, {"90", "90+10*sin(X/23)", "95"}};

// An equirectangular plate: sky above the horizon, ground below, a white line every 30° of yaw.
std::string PlateFilter(const Palette& palette) {
  std::string filter = "color=c=black:s=1024x512,geq=";
  const char* names[3] = {"r", "g", "b"};
  for (int c = 0; c < 3; ++c) {
    // W/12 is 1024/12, about 85 pixels or 30° of yaw, and the first 4 pixels of each such step are
    // the line. Commas are escaped because a bare one separates filters.
    filter += std::string(c ? ":" : "") + names[c] + "='if(lt(mod(X\\,W/12)\\,4)\\,250\\,if(lt(Y\\,H/2)\\," +
              palette.sky[c] + "\\," + palette.ground[c] + "))'";
  }
  return filter;
}

std::vector<std::string> Quiet(std::vector<std::string> args) {
  // "-y" overwrites without asking, so making the set again never stops at a question.
  args.insert(args.begin(), {"-v", "error", "-y", "-nostdin"});
  return args;
}

// The caller appends the container options and the output path. "-g 24" puts keyframes at most 24
// frames apart, one second at the sources' 24 frames a second, which lets HLS cut one-second
// segments.
std::vector<std::string> Encoded(const std::string& source, const std::string& seconds) {
  return {"-f", "lavfi", "-i", source, "-t", seconds, "-c:v", "libx264", "-preset", "ultrafast",
          "-pix_fmt", "yuv420p", "-g", "24"};
}

}  // namespace

bool RunFfmpeg(const std::vector<std::string>& args, std::string* error) {
  std::vector<std::string> all = {"ffmpeg"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into `all`, which must stay unchanged until the spawn.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // Searches PATH, and returns the error number itself rather than setting errno.
  int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    if (error) *error = std::string("cannot start ffmpeg: ") + std::strerror(spawned);
    return false;
  }
  int status = 0;
  // A signal can interrupt the wait; it is then taken up again, so the child is still reaped.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      if (error) *error = "ffmpeg did not report back";
      return false;
    }
  }
  // A child killed by a signal has no exit status and counts as failed too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (error) *error = "ffmpeg failed (is the ffmpeg program installed?)";
    return false;
  }
  return true;
}

bool MakeScenarioMedia(const std::filesystem::path& dir, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(dir / "recording", ec);
  std::filesystem::create_directories(dir / "live", ec);
  if (ec) {
    if (error) *error = "cannot make " + dir.string() + ": " + ec.message();
    return false;
  }
  auto at = [&](const char* name) { return (dir / name).string(); };
  const std::vector<std::vector<std::string>> steps = {
      {"-f", "lavfi", "-i", PlateFilter(kDay), "-frames:v", "1", "-q:v", "3", at("plate360.jpg")},
      {"-f", "lavfi", "-i", PlateFilter(kDusk), "-frames:v", "1", "-q:v", "3", at("plate360-b.jpg")},
      {"-f", "lavfi", "-i", "testsrc2=size=1024x512", "-frames:v", "1", "-q:v", "3", at("poster.jpg")},
  };
  for (const auto& step : steps)
    if (!RunFfmpeg(Quiet(step), error)) return false;

  // The frame number straight ahead, so pictures taken of it tell the frames apart; without a font
  // for it the recording goes without.
  const std::string counted =
      "testsrc=size=1024x512:rate=24,drawtext=font=DejaVu Sans:text='%{n}':fontsize=60:fontcolor=white:"
      "box=1:boxcolor=black@0.6:x=(w-tw)/2:y=(h-th)/2-50";
  std::vector<std::string> recording = Encoded(counted, "4");
  recording.insert(recording.end(), {"-movflags", "+faststart", at("recording360.mp4")});
  // No `error` is passed: a failure here only leads to the plain picture, and the second try
  // reports its own.
  if (!RunFfmpeg(Quiet(recording))) {
    recording = Encoded("testsrc=size=1024x512:rate=24", "4");
    recording.insert(recording.end(), {"-movflags", "+faststart", at("recording360.mp4")});
    if (!RunFfmpeg(Quiet(recording), error)) return false;
  }
  std::vector<std::string> phone = Encoded("testsrc2=size=960x480:rate=24", "3");
  phone.insert(phone.end(), {"-movflags", "+faststart", at("phone180.mp4")});
  // The streams are copied, not encoded again, so segments can begin only at keyframes the MP4
  // already has.
  std::vector<std::string> hls = {"-i", at("recording360.mp4"), "-c", "copy", "-f", "hls", "-hls_time", "1",
                                  "-hls_playlist_type", "vod", "-hls_segment_filename", at("recording/seg%d.ts"),
                                  at("recording/index.m3u8")};
  for (const auto& step : {phone, hls})
    if (!RunFfmpeg(Quiet(step), error)) return false;

  // 6 segments of 1.0 s give "6", the length of the source to encode.
  const std::string seconds = std::to_string(static_cast<int>(kLiveSegments * kLiveSegmentSeconds));
  auto live = [&](const std::string& source) {
    std::vector<std::string> args = Encoded(source, seconds);
    // List size 0 keeps every segment in the playlist; otherwise only the latest few would stay
    // listed.
    args.insert(args.end(), {"-f", "hls", "-hls_time", "1", "-hls_list_size", "0", "-hls_segment_filename",
                             at("live/seg%d.ts"), at("live/source.m3u8")});
    return Quiet(args);
  };
  // The plain source runs only when the numbered one fails, and writes over the same names.
  if (!RunFfmpeg(live("testsrc2=size=640x320:rate=24,drawtext=font=DejaVu Sans:text='LIVE %{n}':fontsize=24:"
                      "fontcolor=white:box=1:boxcolor=black@0.6:x=(w-tw)/2:y=(h-th)/2-25")) &&
      !RunFfmpeg(live("testsrc2=size=640x320:rate=24"), error))
    return false;
  std::ofstream(dir / kMadeMark) << "made by the dev back end\n";
  return true;
}

bool HasScenarioMedia(const std::filesystem::path& dir) {
  std::error_code ec;
  // With `ec` a path that cannot be examined gives false instead of an exception.
  return std::filesystem::exists(dir / kMadeMark, ec);
}

std::vector<std::string> ScenarioMediaFiles(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // A missing folder gives an empty list, and an error on the way ends the walk with what was
  // found so far. The order is the file system's, not sorted.
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    if (it->is_regular_file(ec)) out.push_back(std::filesystem::relative(it->path(), dir, ec).generic_string());
  }
  return out;
}

}  // namespace devserver
