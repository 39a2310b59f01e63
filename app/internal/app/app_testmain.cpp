/*
 * Hands the command line to RunInApplication and exits with its result.
 */
#include "app/internal/app/testing/app_harness.h"

int main(int argc, char** argv) { return orvan::app::testing::RunInApplication(argc, argv); }
