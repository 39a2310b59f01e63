#include "app/internal/discover/probes.h"
namespace orvan::discover::internal {
void probeMDNS(const vesk::Context&, const ReportFunc&, const Targets&) {}
}
