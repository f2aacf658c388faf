/*
 * Starts detached threads and pins modules in memory. startThread puts the body and its argument
 * on the heap for the new thread, which copies and frees them before running the body. The thread
 * handle is closed at once, so the thread cannot be waited on.
 */
#include "platform/Thread.h"

#include <new>

#include "platform/win32/WindowsHeaders.h"

namespace mp::platform {

namespace {

struct Start {
    void (*body)(void*);
    void* argument;
};

DWORD WINAPI run(LPVOID start) {
    Start copy = *static_cast<Start*>(start);
    delete static_cast<Start*>(start);
    copy.body(copy.argument);
    return 0;
}

}  // namespace

bool startThread(void (*body)(void*), void* argument) {
    Start* start = new (std::nothrow) Start{body, argument};
    if (!start) return false;
    HANDLE thread = CreateThread(nullptr, 0, run, start, 0, nullptr);
    if (!thread) {
        // CreateThread failed, so run never frees start, and it must be freed here.
        delete start;
        return false;
    }
    CloseHandle(thread);
    return true;
}

// Pinning keeps the module containing address loaded until the process ends.
bool pinModule(const void* address) {
    HMODULE module = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              static_cast<LPCWSTR>(address), &module) != 0;
}

}  // namespace mp::platform
