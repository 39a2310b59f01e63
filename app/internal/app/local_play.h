// Local-file playback: video files on the user's disks played through a
// file-source backend over the first file's folder, with the videos beside it
// as the play queue.
//
// THREAD-SAFETY: the free functions touch only the file system and the given
// backend and run on any thread; they check the context between paths.
#ifndef APP_INTERNAL_APP_LOCAL_PLAY_H_
#define APP_INTERNAL_APP_LOCAL_PLAY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "app/internal/app/player_state.h"
#include "app/internal/emby/backend.h"
#include "app/internal/emby/types.h"
#include "framework/base/context.h"

namespace orvan::app {

struct resolvedLocalFile {
  std::string abs, dir, name;
  friend bool operator==(const resolvedLocalFile&, const resolvedLocalFile&) = default;
};

// The video files behind |paths|, in order: a folder gives its videos sorted by
// lower-cased path; a file is taken when it is a video or the only path.
// Only regular files count; nothing blocks on a FIFO or a device. Empty once
// |ctx| ends.
std::vector<resolvedLocalFile> resolveLocalVideoFiles(const vesk::Context& ctx, const std::vector<std::string>& paths);

struct localPlaybackQueue {
  emby::BaseItem start;
  ItemList queue;
  int64_t index = 0;
};
// |files| must not be empty; the first file decides the folder.
localPlaybackQueue buildLocalPlaybackQueue(const vesk::Context& ctx, emby::Backend& backend,
                                           const std::vector<resolvedLocalFile>& files);

// The library name the folder picker fills in for |path|: its base name, or
// the whole path for a root.
std::string localFolderLibraryName(const std::string& path);

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_LOCAL_PLAY_H_
