/*
 * Hands kick, ban and unban commands from web threads to the main loop through a fixed array under
 * one mutex. Web threads wait for the lock, but the main loop only tries it; it copies the waiting
 * commands out, empties the array, and runs them after releasing the lock, so running a command
 * never holds it.
 */
#include "server/web/WebActions.h"

#include <mutex>

namespace mp {
namespace {

std::mutex queueLock;
ConsoleCommand queued[webActionCapacity];
int queuedCount;

}  // namespace

bool queueWebAction(const ConsoleCommand& command) {
    const ConsoleCommandKind kind = command.kind;
    if (kind != ConsoleCommandKind::kick && kind != ConsoleCommandKind::ban && kind != ConsoleCommandKind::unban)
        return false;
    std::lock_guard<std::mutex> lock(queueLock);
    if (queuedCount == webActionCapacity)
        return false;
    queued[queuedCount++] = command;
    return true;
}

int runWebActions(uint64_t now, ConsoleWrite write) {
    ConsoleCommand taken[webActionCapacity];
    int count = 0;
    {
        std::unique_lock<std::mutex> lock(queueLock, std::try_to_lock);
        if (!lock.owns_lock() || queuedCount == 0)
            return 0;
        for (int i = 0; i < queuedCount; ++i)
            taken[i] = queued[i];
        count = queuedCount;
        queuedCount = 0;
    }
    for (int i = 0; i < count; ++i)
        runConsoleCommand(taken[i], now, write);
    return count;
}

}  // namespace mp
