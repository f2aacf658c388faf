#include "platform/Thread.h"

#include <pthread.h>

#include <new>

namespace mp::platform {

namespace {

struct Start {
    void (*body)(void*);
    void* argument;
};

void* run(void* start) {
    Start copy = *static_cast<Start*>(start);
    delete static_cast<Start*>(start);
    copy.body(copy.argument);
    return nullptr;
}

}  // namespace

bool startThread(void (*body)(void*), void* argument) {
    Start* start = new (std::nothrow) Start{body, argument};
    if (!start) return false;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, run, start) != 0) {
        delete start;
        return false;
    }
    pthread_detach(thread);
    return true;
}

// Programs are never unloaded here; the simulated game loads the plug-in as part of itself.
bool pinModule(const void*) { return true; }

}  // namespace mp::platform
