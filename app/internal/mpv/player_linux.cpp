/*
 * Gives the Linux answer on Direct3D, a graphics API native to Windows.
 */
#include "app/internal/mpv/player.h"

namespace orvan::mpv::internal {

bool UsesDirect3D() { return false; }

}  // namespace orvan::mpv::internal
