#pragma once
#include <cstdint>

namespace mp::platform {

uint32_t currentProcessId();

// What this process has used so far: processor time (user and system) and memory resident now.
struct ProcessUsage {
    double cpuSeconds;
    uint64_t residentBytes;
};
bool currentProcessUsage(ProcessUsage& out);

// A handle through which another process's end can be noticed.
using ProcessWatch = intptr_t;
constexpr ProcessWatch noProcessWatch = -1;

// noProcessWatch when the process cannot be opened for waiting (gone, or not ours to watch).
ProcessWatch watchProcess(uint32_t processId);
// A zero-timeout wait: true while the process still runs.
bool processRunning(ProcessWatch watch);
void closeProcessWatch(ProcessWatch watch);

}  // namespace mp::platform
