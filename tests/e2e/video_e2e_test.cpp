// The headless host's --video of the whole game, read back with FFmpeg's own tools: both streams
// last exactly as long as the run, the sound is the --wav file's sample for sample, and the
// picture at a tick is the shot taken at that tick, pixel for pixel at the video's scale.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/e2e/headless_run.h"

namespace {

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) == 0;
}

// `script` with "TICK shot NAME" lines put in tick order among its lines.
std::string WithShots(const std::string& script,
                      const std::vector<std::pair<int64_t, std::string>>& shots) {
  std::stringstream in(script);
  std::string out;
  size_t next = 0;
  for (std::string line; std::getline(in, line);) {
    const bool event = !line.empty() && std::isdigit(static_cast<unsigned char>(line[0]));
    while (event && next < shots.size() && std::stoll(line) > shots[next].first) {
      out += std::to_string(shots[next].first) + " shot " + shots[next].second + "\n";
      ++next;
    }
    out += line + "\n";
  }
  for (; next < shots.size(); ++next)
    out += std::to_string(shots[next].first) + " shot " + shots[next].second + "\n";
  return out;
}

#ifdef LEAPWICK_VIDEO
TEST(Video, TheWholeGameWithItsSoundExactToTheTick) {
  if (!Have("ffprobe") || !Have("ffmpeg")) GTEST_SKIP() << "FFmpeg's tools are not installed";
  const std::string route =
      Slurp(std::filesystem::path(LEAPWICK_BINARY_DIR) / "share/leapwick/routes/fastest.txt");
  ASSERT_FALSE(route.empty());
  const std::vector<std::pair<int64_t, std::string>> shots = {
      {300, "title"}, {6130, "level2"}, {11530, "end"}};
  const std::filesystem::path dir = HeadlessRunDir("video_files");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::filesystem::path video = dir / "game.mkv";
  const std::filesystem::path wav = dir / "game.wav";
  constexpr int64_t kUntil = 12000;
  const HeadlessRun run = RunHeadless("video", WithShots(route, shots),
                                      {"--until", std::to_string(kUntil), "--scale", "2", "--video",
                                       video.string(), "--wav", wav.string()});
  ASSERT_EQ(run.status, 0);
  ASSERT_TRUE(std::filesystem::exists(video));

  // Both streams end where the run does, to the millisecond.
  const std::filesystem::path probe = dir / "probe.txt";
  ASSERT_EQ(std::system(("ffprobe -v error -show_entries stream=codec_name:stream_tags=DURATION "
                         "-of csv=p=0 '" +
                         video.string() + "' > '" + probe.string() + "'")
                            .c_str()),
            0);
  EXPECT_EQ(Slurp(probe), "ffv1,00:02:00.000000000\nflac,00:02:00.000000000\n");

  // The sound is the WAV's, sample for sample, as long as the run.
  const std::filesystem::path pcm = dir / "sound.raw";
  ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + video.string() +
                         "' -map 0:a -f s16le -acodec pcm_s16le '" + pcm.string() + "'")
                            .c_str()),
            0);
  const std::string samples = Slurp(pcm);
  const std::string wavSamples = Slurp(wav).substr(44);
  ASSERT_EQ(samples.size(), size_t(kUntil * 441 * 2));
  EXPECT_EQ(samples, wavSamples.substr(0, samples.size()));
  EXPECT_NE(samples.find_first_not_of('\0'), std::string::npos) << "the game sounds";

  // Each tick is a picture of a constant 100 a second; the one at a shot's tick is the shot.
  for (const auto& [tick, name] : shots) {
    SCOPED_TRACE(name);
    const std::filesystem::path raw = dir / (name + ".raw");
    ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + video.string() +
                           "' -vf 'fps=100,select=eq(n\\," + std::to_string(tick) +
                           ")' -frames:v 1 -f rawvideo -pix_fmt gray '" + raw.string() + "'")
                              .c_str()),
              0);
    const std::string pixels = Slurp(raw);
    const Frame& shot = run.shots.at(name);
    ASSERT_EQ(pixels.size(), size_t(shot.width * 2 * shot.height * 2));
    int32_t wrong = 0;
    for (int32_t y = 0; y < shot.height * 2; ++y)
      for (int32_t x = 0; x < shot.width * 2; ++x)
        wrong += (pixels[size_t(y * shot.width * 2 + x)] == 0) != shot.At(x / 2, y / 2);
    EXPECT_EQ(wrong, 0);
  }
  EXPECT_NE(run.shots.at("title"), run.shots.at("level2"));
}
#else
TEST(Video, WithoutFfmpegTheOptionSaysItIsNotBuilt) {
  const HeadlessRun run = RunHeadless("video_unbuilt", "10 click\n", {"--video", "/tmp/x.mkv"});
  EXPECT_EQ(run.status, 2);
}
#endif

}  // namespace
