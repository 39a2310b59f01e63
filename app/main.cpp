// The program's entry. Start-up runs what exists so far and says plainly what it
// cannot do yet.
#include <cstdio>

#include "framework/base/log.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  vesk::log::Print("orvan 1.11.0: the window layer is not built yet, so there is nothing to show; exiting");
  return 0;
}
