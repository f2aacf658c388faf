// The room server's cost over the first level, as the system accounts it: its CPU time and memory
// from /proc, and the machine's load beside them.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tools/demo/DemoSession.h"

namespace mp::demo {

namespace fs = std::filesystem;

// The room server Ann's game started: the KRVServer whose parent is her game; -1 when none. A
// native game's KRVServer.exe is a process of the Windows layer, whose parent is not her game: the
// only one there is, as the room's port is held for the session.
int roomServerPid(int parent, bool native) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        const size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= text.size()) continue;
        const int ppid = std::atoi(text.c_str() + close + 4);
        const std::string command = text.substr(open + 1, close - open - 1);
        if (native ? command == "KRVServer.exe" : command == "KRVServer" && ppid == parent) return std::atoi(name.c_str());
    }
    return -1;
}

// CPU time a process has used, in seconds, from the scheduler's own account (the clock-tick figures
// of /proc/PID/stat are too coarse for a few percent of one core).
double cpuSeconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    unsigned long long ns = 0;
    return in >> ns ? double(ns) / 1e9 : 0;
}

// Resident and peak resident memory of a process, in KiB.
void memoryOf(int pid, double& resident, double& peak) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        std::sscanf(line.c_str(), "VmRSS: %lf kB", &resident);
        std::sscanf(line.c_str(), "VmHWM: %lf kB", &peak);
    }
}

void startRoomCost(Session& s) {
    RoomCost& room = s.report.room;
    room.pid = roomServerPid(s.games[0].process.pid, playsNative(s, 0));
    s.roomCpuFrom = room.pid > 0 ? cpuSeconds(room.pid) : 0;
    s.roomFrom = platform::tickCount();
}

void endRoomCost(Session& s) {
    RoomCost& room = s.report.room;
    if (std::ifstream load("/proc/loadavg"); load) std::getline(load, room.loadAverage);
    if (room.pid > 0) {
        room.spanMs = platform::tickCount() - s.roomFrom;
        room.cpuPercent = room.spanMs ? (cpuSeconds(room.pid) - s.roomCpuFrom) * 100000.0 / double(room.spanMs) : 0;
        memoryOf(room.pid, room.residentKiB, room.peakResidentKiB);
    }
}

}  // namespace mp::demo
