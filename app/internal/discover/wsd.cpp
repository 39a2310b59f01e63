#include "app/internal/discover/probes.h"
namespace orvan::discover::internal {
void probeWSD(const vesk::Context&, const ReportFunc&, const Targets&) {}
}
