#pragma once
// Video clips for tests, made with the ffmpeg program into the test's own folder.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "devserver/lib/ScenarioMedia.h"
#include "platform/math/Math.h"

namespace testing_support {

// A clip whose frame n is one flat colour with red = 10 * n (green 40, blue 200), stored without
// loss, so a picture tells which frame it is. 24 frames a second.
inline std::filesystem::path MakeCountingClip(const std::filesystem::path& dir, const std::string& name, int frames,
                                              int width = 64, int height = 32) {
  std::filesystem::path out = dir / name;
  std::string source = "nullsrc=s=" + std::to_string(width) + "x" + std::to_string(height) +
                       ":r=24,geq=r='N*10':g='40':b='200'";
  std::string error;
  bool made = devserver::RunFfmpeg({"-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i", source, "-frames:v",
                                    std::to_string(frames), "-c:v", "libx264rgb", "-qp", "0", "-pix_fmt", "rgb24",
                                    "-g", "24", out.string()},
                                   &error);
  EXPECT_TRUE(made) << error;
  return out;
}

// Which frame of a counting clip a pixel shows.
inline int CountedFrame(engine::Color32 pixel) { return static_cast<int>(std::lround(pixel.r / 10.0)); }

}  // namespace testing_support
