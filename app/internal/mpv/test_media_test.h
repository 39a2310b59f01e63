// Tiny clips made with ffmpeg at test time, shared by the tests of this folder.
#ifndef APP_INTERNAL_MPV_TEST_MEDIA_TEST_H_
#define APP_INTERNAL_MPV_TEST_MEDIA_TEST_H_

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace orvan::mpv::testing {

inline std::string MediaDir() {
  static const std::string dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvan-mpv-media-XXXXXX").string();
    char* d = ::mkdtemp(tmpl.data());
    return std::string(d ? d : "/tmp");
  }();
  return dir;
}

// Makes |name| in the media folder with ffmpeg's |args| once per test binary.
inline std::string MakeClip(const std::string& name, const std::string& args) {
  std::string out = MediaDir() + "/" + name;
  if (!std::filesystem::exists(out)) {
    std::string cmd = fmt::format("ffmpeg -nostdin -hide_banner -loglevel error -y {} '{}'", args, out);
    int rc = std::system(cmd.c_str());
    EXPECT_EQ(rc, 0) << cmd;
  }
  return out;
}

// 4 s of colour bars with a tone, 320x240.
inline std::string ColourClip() {
  return MakeClip("colour.mkv",
                  "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -f lavfi -i sine=frequency=440:duration=4 "
                  "-c:v libx264 -preset ultrafast -g 25 -c:a aac -shortest");
}

// 30 s of colour bars, 320x240 and no sound: long enough that a test on a
// loaded machine does not reach its end.
inline std::string LongColourClip() {
  return MakeClip("colour30.mkv",
                  "-f lavfi -i testsrc2=size=320x240:rate=10:duration=30 -c:v libx264 -preset ultrafast -g 10");
}

// Black for the first |black_s| seconds, then colour; |total_s| long.
inline std::string BlackThenColourClip(int black_s, int total_s) {
  return MakeClip(fmt::format("black{}of{}.mkv", black_s, total_s),
                  fmt::format("-f lavfi -i testsrc2=size=320x240:rate=10:duration={1} -vf "
                              "\"drawbox=t=fill:c=black:enable='lt(t,{0})'\" -c:v libx264 -preset ultrafast -g 10",
                              black_s, total_s));
}

// A 320x240 picture tagged with a 90-degree rotation.
inline std::string RotatedClip() {
  std::string plain = MakeClip("plain.mp4",
                               "-f lavfi -i testsrc2=size=320x240:rate=10:duration=3 -c:v libx264 -preset ultrafast");
  return MakeClip("rotated.mp4", fmt::format("-i '{}' -metadata:s:v:0 rotate=90 -c copy", plain));
}

inline std::string AudioOnlyClip() {
  return MakeClip("tone.m4a", "-f lavfi -i sine=frequency=440:duration=3 -c:a aac");
}

}  // namespace orvan::mpv::testing

#endif  // APP_INTERNAL_MPV_TEST_MEDIA_TEST_H_
