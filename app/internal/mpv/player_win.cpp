/*
 * Answers the Direct3D question with a constant true, without probing the machine.
 */
#include "app/internal/mpv/player.h"

namespace orvan::mpv::internal {

bool UsesDirect3D() { return true; }

}  // namespace orvan::mpv::internal
