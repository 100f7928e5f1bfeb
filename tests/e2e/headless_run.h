// Runs the leapwick program's headless host on a script, in this process, and reads back the
// pictures its shots wrote.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/host_main.h"
#include "platform/module.h"
#include "platform/rim.h"
#include "tests/support/pbm_picture.h"

// A picture of the display, pixel by pixel.
struct Frame {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> black;  // row by row, 1 = black

  bool operator==(const Frame&) const = default;
  bool At(int32_t x, int32_t y) const { return black[static_cast<size_t>(y * width + x)] != 0; }
  // Pixels that differ from `other` inside and outside the rectangle [x0, x1) x [y0, y1).
  void Differences(const Frame& other, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                   int32_t* inside, int32_t* outside) const {
    *inside = *outside = 0;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        if (At(x, y) == other.At(x, y)) continue;
        (x >= x0 && x < x1 && y >= y0 && y < y1 ? *inside : *outside) += 1;
      }
    }
  }
};

inline Frame FrameOf(const Bitmap& picture) {
  Frame f{picture.width, picture.height, {}};
  f.black.resize(static_cast<size_t>(f.width * f.height));
  for (int32_t x = 0; x < f.width; ++x) {
    for (int32_t y = 0; y < f.height; ++y) {
      f.black[static_cast<size_t>(y * f.width + x)] = ColumnPixel(picture.Data(), f.height, x, y);
    }
  }
  return f;
}

inline Frame ReadPbm(const std::filesystem::path& path) {
  const std::optional<PbmPicture> picture = ReadPbmFile(path.string());
  if (!picture) {
    ADD_FAILURE() << path << " is not a whole P4 picture";
    return {};
  }
  return Frame{picture->width, picture->height, picture->black};
}

struct HeadlessRun {
  int status = -1;
  std::map<std::string, Frame> shots;
  Frame final;
  std::vector<std::string> tones;  // "START_MS FREQUENCY LENGTH"
};

// The directory of the run `name` (or of other files a test keeps under that name). The pid
// keeps two runs of the suite in one build tree out of each other's way.
inline std::filesystem::path HeadlessRunDir(const std::string& name) {
  return std::filesystem::path(LEAPWICK_BINARY_DIR) / "e2e" /
         (name + "_" + std::to_string(::getpid()));
}

// Each line of `script` is a script line; every `shot NAME` comes back in `shots`.
inline HeadlessRun RunHeadless(const std::string& name, const std::string& script,
                               std::vector<std::string> extra = {}) {
  const std::filesystem::path dir = HeadlessRunDir(name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "frames");
  const std::filesystem::path scriptPath = dir / "script.txt";
  std::ofstream(scriptPath) << script;
  std::vector<std::string> args = {"leapwick",
                                   "--host",
                                   "headless",
                                   "--script",
                                   scriptPath.string(),
                                   "--frames",
                                   (dir / "frames").string(),
                                   "--final",
                                   (dir / "final.pbm").string(),
                                   "--tones",
                                   (dir / "tones.txt").string()};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  HeadlessRun run;
  run.status = HostMain(static_cast<int>(args.size()), argv.data(), &RimModuleHeader);
  for (const auto& entry : std::filesystem::directory_iterator(dir / "frames")) {
    run.shots[entry.path().stem().string()] = ReadPbm(entry.path());
  }
  if (std::filesystem::exists(dir / "final.pbm")) run.final = ReadPbm(dir / "final.pbm");
  std::ifstream tones(dir / "tones.txt");
  for (std::string line; std::getline(tones, line);) run.tones.push_back(line);
  return run;
}
