#pragma once
// The web side's documents, made from a snapshot on a web thread.
#include <string>

#include "platform/Process.h"
#include "server/web/WebSnapshot.h"

namespace mp {

// Everything the page shows, as one JSON object.
std::string roomJson(const WebSnapshot& snapshot);
// The Prometheus text format (0.0.4); usage is left out when null.
std::string metricsText(const WebSnapshot& snapshot, const platform::ProcessUsage* usage, bool tickOnTime);
// The name a packet kind has in the metrics' labels; null for kinds that are not assigned.
const char* kindLabel(uint16_t kind);

}  // namespace mp
