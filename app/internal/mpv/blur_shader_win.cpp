/*
 * Writes the shader on Windows: it creates the folder, refuses one that is a reparse point,
 * replaces the file and compares what the disk holds with the embedded text. The path is returned
 * only after that comparison succeeds.
 */
#include <windows.h>

#include <string>

#include "app/internal/mpv/blur_shader.h"
#include "app/internal/mpv/platform.h"
#include "framework/base/files.h"
#include "framework/base/paths.h"
#include "framework/base/utf16_win.h"

namespace orvan::mpv {
namespace {

using vesk::Widen;

// GetFileAttributesW describes a link itself, not its target, so a junction shows the reparse bit
// and is rejected. INVALID_FILE_ATTRIBUTES has every bit set, so a failed query is tested for by
// value before single bits are read.
bool IsPlainDir(const std::wstring& path) {
  DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

Result<std::string> WriteBlurShaderFile(const std::string& dir) {
  RETURN_IF_ERROR(vesk::files::MakeDirs(dir));
  // A junction or link in place of the folder could point the file elsewhere.
  if (!IsPlainDir(Widen(dir))) return vesk::Failf("mpv: shader folder {} is not a plain folder", dir);
  std::string path = vesk::JoinPath(dir, std::string(kBlurShaderFileName));
  RETURN_IF_ERROR(vesk::files::WriteFileAtomic(path, BlurShaderText()));
  // Read back without following a reparse point.
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return vesk::Failf("mpv: open {} failed ({})", path, GetLastError());
  std::string got;
  char buf[16384];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof(buf), &n, nullptr) && n > 0) got.append(buf, n);
  CloseHandle(h);
  // A read that fails part way ends the loop just as end of file does; the shortened text is then
  // caught here.
  if (got != BlurShaderText()) return vesk::Failf("mpv: shader file {} does not hold the shader", path);
  return path;
}

}  // namespace orvan::mpv
