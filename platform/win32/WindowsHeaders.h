#pragma once
// The system headers of the Windows platform files, with the settings they all share. Windows 7 is
// the oldest system the calls here rely on; Winsock 2 must come before windows.h.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif

#include <winsock2.h>
#include <windows.h>
