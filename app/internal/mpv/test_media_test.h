// Tiny clips made with ffmpeg at test time, shared by the tests of this folder.
#ifndef APP_INTERNAL_MPV_TEST_MEDIA_TEST_H_
#define APP_INTERNAL_MPV_TEST_MEDIA_TEST_H_

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/internal/mpv/player.h"

namespace orvan::mpv::testing {

// Polls the player's snapshot until |pred| holds or 15 s have passed.
inline bool WaitFor(const Player& p, const std::function<bool(const Snapshot&)>& pred) {
  for (int i = 0; i < 750; ++i) {
    if (pred(p.Snapshot())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred(p.Snapshot());
}

inline std::string MediaDir() {
  static const std::string dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvan-mpv-media-XXXXXX").string();
    char* d = ::mkdtemp(tmpl.data());
    if (d == nullptr) return std::string("/tmp");
    // The folder goes when the test program ends (every test is a program of
    // its own under ctest); a child it forks leaves it to the parent.
    static const pid_t owner = ::getpid();
    static std::string made;
    made = d;
    std::atexit([] {
      if (::getpid() != owner) return;
      std::error_code ec;
      std::filesystem::remove_all(made, ec);
    });
    return made;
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

// |clip| as an HLS rendition of 1-s segments in the media folder's |name|,
// made once per test binary; returns the folder holding "index.m3u8".
inline std::string HLSRendition(const std::string& name, const std::string& clip) {
  const std::string dir = MediaDir() + "/" + name;
  const std::string index = dir + "/index.m3u8";
  if (!std::filesystem::exists(index)) {
    std::filesystem::create_directories(dir);
    const std::string cmd = fmt::format(
        "ffmpeg -nostdin -hide_banner -loglevel error -y -i '{}' -c copy -f hls -hls_time 1 -hls_list_size 0 "
        "-hls_segment_filename '{}/seg%d.ts' '{}'",
        clip, dir, index);
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  return dir;
}

// |seconds| of colour bars with a tone, 320x240 H.264/AAC.
inline std::string ColourClipOf(int seconds) {
  return MakeClip(fmt::format("colour{}s.mkv", seconds),
                  fmt::format("-f lavfi -i testsrc2=size=320x240:rate=25:duration={0} -f lavfi -i "
                              "sine=frequency=440:duration={0} -c:v libx264 -preset ultrafast -g 25 -c:a aac -shortest",
                              seconds));
}

// 4 s of colour bars with a tone, 320x240.
inline std::string ColourClip() { return ColourClipOf(4); }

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

// 4 s with two audio tracks (eng, then jpn titled "Commentary"), two
// subtitles (eng .srt, chi .ass) and two chapters ("Opening" at 0, "Ending"
// at 2 s). The source files are named apart from the clip, so that libmpv does
// not load them beside it as external subtitles.
inline std::string TracksClip() {
  auto write = [](const std::string& name, const char* text) {
    std::string path = MediaDir() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr) << path;
    if (f) {
      std::fputs(text, f);
      std::fclose(f);
    }
    return path;
  };
  const std::string srt = write("source-eng.srt", "1\n00:00:00,000 --> 00:00:03,000\nHello\n\n");
  const std::string ass = write("source-chi.ass",
                                "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n"
                                "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
                                "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, "
                                "Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, "
                                "Encoding\nStyle: Default,Sans,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,"
                                "0,100,100,0,0,1,1,0,2,10,10,10,1\n\n[Events]\nFormat: Layer, Start, End, Style, "
                                "Name, MarginL, MarginR, MarginV, Effect, Text\nDialogue: 0,0:00:00.00,0:00:03.00,"
                                "Default,,0,0,0,,Ni hao\n");
  const std::string meta = write("source-chapters.ffmeta",
                                 ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2000\ntitle=Opening\n"
                                 "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=4000\ntitle=Ending\n");
  return MakeClip("tracks.mkv",
                  fmt::format("-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -f lavfi -i "
                              "sine=frequency=440:duration=4 -f lavfi -i sine=frequency=660:duration=4 -i '{}' -i '{}' "
                              "-i '{}' -map 0:v -map 1:a -map 2:a -map 3:s -map 4:s -map_chapters 5 -c:v libx264 "
                              "-preset ultrafast -g 25 -c:a aac -c:s copy -metadata:s:a:0 language=eng "
                              "-metadata:s:a:1 language=jpn -metadata:s:a:1 title=Commentary "
                              "-metadata:s:s:0 language=eng -metadata:s:s:1 language=chi",
                              srt, ass, meta));
}

inline std::string AudioOnlyClip() {
  return MakeClip("tone.m4a", "-f lavfi -i sine=frequency=440:duration=3 -c:a aac");
}

}  // namespace orvan::mpv::testing

#endif  // APP_INTERNAL_MPV_TEST_MEDIA_TEST_H_
