/*
 * Sets up one private font environment per process: a temporary folder filled by a Python script,
 * and a fonts.conf that FONTCONFIG_FILE then points to. The paths are kept in a global that the
 * accessors read without a check, so UseHermeticFonts has to come first.
 */
#include "framework/internal/text/testing/fonts.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "framework/base/files.h"
#include "framework/base/paths.h"
#include "framework/base/testing/temp_dir.h"

extern char** environ;

namespace vesk::text::testing {
namespace {

struct hermetic {
  vesk::testing::TempDir dir{"vesk-fonts"};
  std::string fonts;
  std::string conf;
};

// Null until the setup has fully succeeded, so it also serves as the "already done" mark.
hermetic* state = nullptr;

// Debian's interpreter on purpose: another python3 earlier on the PATH may
// lack fonttools.
void runMaker(const std::string& out) {
  std::string py = "/usr/bin/python3";
  std::string script = VESK_MAKE_FONTS_PY;
  std::string dir = out;
  // posix_spawn takes mutable char pointers, hence the local string copies.
  char* argv[] = {py.data(), script.data(), dir.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, py.c_str(), nullptr, nullptr, argv, environ) != 0) {
    throw std::runtime_error("cannot start /usr/bin/python3 for the fixture fonts");
  }
  int status = 0;
  // A signal can interrupt the wait with -1, so it is tried again.
  while (waitpid(pid, &status, 0) < 0) {
  }
  // A script killed by a signal counts as failed too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("making the fixture fonts failed (is python3-fonttools installed?)");
  }
}

}  // namespace

void UseHermeticFonts() {
  if (state) return;
  // Held locally until the end: if a step throws, the folder is cleaned up and a later call starts
  // afresh.
  auto s = std::make_unique<hermetic>();
  s->fonts = JoinPath(s->dir.path(), "fonts");
  s->conf = JoinPath(s->dir.path(), "fonts.conf");
  if (!files::MakeDirs(s->fonts)) throw std::runtime_error("cannot make the fixture font folder");
  runMaker(s->fonts);
  std::string xml =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
      "<fontconfig>\n"
      "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
      "  <dir>/usr/share/fonts/truetype/liberation2</dir>\n"
      "  <dir>/usr/share/fonts/truetype/wqy</dir>\n"
      "  <dir>/usr/share/fonts/truetype/noto</dir>\n"
      "  <dir>" + s->fonts + "</dir>\n"
      "  <cachedir>" + JoinPath(s->dir.path(), "cache") + "</cachedir>\n"
      "</fontconfig>\n";
  if (!files::WriteFileAtomic(s->conf, xml)) throw std::runtime_error("cannot write the fixture fonts.conf");
  setenv("FONTCONFIG_FILE", s->conf.c_str(), 1);
  state = s.release();  // Lives until the process ends; the folder goes with it at exit.
  std::atexit([] { delete state; });
}

const std::string& FixtureFontDir() { return state->fonts; }
const std::string& FontsConf() { return state->conf; }

std::vector<uint8_t> FontBytes(std::string_view file) {
  // Relative names may climb out, as in "../VeskBox.ttc".
  std::string path = file.starts_with("/") ? std::string(file) : JoinPath(state->fonts, file);
  auto data = files::ReadFile(path);
  if (!data) throw std::runtime_error("cannot read font " + path);
  return {data->begin(), data->end()};
}

}  // namespace vesk::text::testing
