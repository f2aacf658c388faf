// Calls every platform function once on Windows: linking proves each one exists, and running it
// (by hand, on Windows) checks the basics over loopback. Sends nothing beyond 127.0.0.1.

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/Child.h"
#include "platform/CrashReport.h"
#include "platform/Clock.h"
#include "platform/ConsoleInput.h"
#include "platform/Crypto.h"
#include "platform/Debug.h"
#include "platform/Desktop.h"
#include "platform/FileReplace.h"
#include "platform/Ini.h"
#include "platform/LogFile.h"
#include "platform/Net.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Random.h"
#include "platform/SharedKey.h"
#include "platform/Text.h"
#include "platform/Thread.h"

namespace {

using namespace mp::platform;

int passed = 0;
int failed = 0;

// Each result is counted, and a failure prints its label with the last socket error code read at
// that moment, so a failed network check shows why.
void check(const char* what, bool ok) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAILED: %s (last socket error %d)\n", what, lastNetErrorCode());
    }
}

// Builds 64 lowercase hex digits: each snprintf writes two digits and a NUL into three bytes, and
// the last NUL at text[64] ends the string. A lowercase expected value is therefore required.
bool sameDigest(const uint8_t digest[32], const char* hex) {
    char text[65];
    for (int i = 0; i < 32; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return std::strcmp(text, hex) == 0;
}

// Set by capture through the debug sink. Text longer than 63 bytes is cut, because snprintf always
// leaves room for the NUL.
char captured[64];
void capture(const char* text) { std::snprintf(captured, sizeof captured, "%s", text); }

// The clock is only required not to go back, since a 20 ms sleep proves nothing more exact. The
// random check fails only if all 32 drawn bytes are zero.
void clockAndRandom() {
    uint64_t before = tickCount();
    sleepMs(20);
    check("the clock does not run back", tickCount() >= before);
    uint8_t bytes[32] = {};
    uint8_t zero[32] = {};
    check("random bytes are drawn", randomBytes(bytes, sizeof bytes) && std::memcmp(bytes, zero, sizeof bytes) != 0);
}

// The expected values are fixed digests of "abc", of empty input, and of the keyed message, so
// each form (one-shot, prepared key, streamed) is held to the same known tags.
void hashing() {
    uint8_t digest[32];
    check("sha256 of abc",
          sha256("abc", 3, digest) &&
              sameDigest(digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // A null pointer with length 0 must be accepted as empty input.
    check("sha256 of nothing",
          sha256(nullptr, 0, digest) &&
              sameDigest(digest, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    const char* message = "what do ya want for nothing?";
    check("hmac-sha256 with the key Jefe",
          hmacSha256(reinterpret_cast<const uint8_t*>("Jefe"), 4, message, std::strlen(message), digest) &&
              sameDigest(digest, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
    // A prepared key must give the same tag as the one-shot call with the same key and message.
    HmacKey* prepared = hmacKeyCreate(reinterpret_cast<const uint8_t*>("Jefe"), 4);
    check("a prepared hmac key gives the same tag",
          prepared != nullptr && hmacSha256Prepared(prepared, message, std::strlen(message), digest) &&
              sameDigest(digest, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
    hmacKeyRelease(prepared);
    // "a" then "bc" is streamed so that the result must match the one-shot digest of "abc".
    // sha256Finish comes first in the condition below, so it runs even when an update failed.
    Sha256State* state = sha256Begin();
    bool streamed = state != nullptr && sha256Update(state, "a", 1) && sha256Update(state, "bc", 2);
    check("streamed sha256 equals the one-shot digest",
          sha256Finish(state, digest) && streamed &&
              sameDigest(digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

// The input is 1 + 2 + 4 bytes, giving 1 + 1 + 2 UTF-16 units. written counts 4 units without the
// NUL, which lands in wide[4] inside the 8-unit buffer.
void text() {
    char16_t wide[8];
    size_t written = 0;
    check("utf-8 to utf-16", utf8ToUtf16("A\xC3\xA9\xF0\x9F\x98\x80", 7, wide, 8, written) && written == 4 &&
                                 wide[1] == 0xE9 && wide[2] == 0xD83D && wide[3] == 0xDE00 && wide[4] == 0);
    check("an overlong utf-8 form is refused", !utf8ToUtf16("\xC0\x80", 2, wide, 8, written));
    // Eight units need nine slots with the NUL, one more than the buffer holds.
    check("a utf-16 result that does not fit is refused", !utf8ToUtf16("abcdefgh", 8, wide, 8, written));
    // A one-unit buffer only fits the NUL; the call fails but still leaves an empty string.
    check("no room beside the NUL is refused", !utf8ToUtf16("a", 1, wide, 1, written) && wide[0] == 0);
    char narrow[8];
    // 'A' and one surrogate pair become 1 + 4 = 5 UTF-8 bytes.
    const char16_t pair[] = {u'A', 0xD83D, 0xDE00};
    check("utf-16 to utf-8", utf16ToUtf8(pair, 3, narrow, sizeof narrow, written) && written == 5 &&
                                 std::strcmp(narrow, "A\xF0\x9F\x98\x80") == 0);
    const char16_t lone[] = {u'A', 0xD83D};
    check("a lone surrogate is refused", !utf16ToUtf8(lone, 2, narrow, sizeof narrow, written));
    check("no byte beside the NUL is refused", !utf16ToUtf8(pair, 1, narrow, 1, written) && narrow[0] == 0);
    char dotted[16];
    uint32_t ip = 0;
    // The buffer has 16 bytes because the longest dotted address is 15 characters plus the NUL.
    formatIpv4(loopbackIp, dotted);
    check("dotted ipv4 both ways", std::strcmp(dotted, "127.0.0.1") == 0 && parseIpv4(dotted, ip) &&
                                       ip == loopbackIp && parseIpv4(u"10.0.0.1", ip) && ip == ipv4(10, 0, 0, 1));
}

// Port 0 lets the system pick free ports, read back through localAddress.
void udp() {
    Socket a = openUdp(loopbackIp, 0);
    Socket b = openUdp(loopbackIp, 0);
    SocketAddress aAddress, bAddress;
    check("udp sockets open", a != invalidSocket && b != invalidSocket && localAddress(a, aAddress) &&
                                  localAddress(b, bAddress) && aAddress.ip == loopbackIp && aAddress.port != 0);
    // Binding a port that another socket already holds must fail.
    check("a second socket on a port in use fails", openUdp(loopbackIp, aAddress.port) == invalidSocket);
    check("broadcast and receive buffer options", setBroadcast(a, true) && setReceiveBuffer(a, 524288));
    char buffer[1200];
    SocketAddress from;
    NetError error = NetError::none;
    // A read on an empty socket returns -1 with wouldBlock instead of waiting.
    check("an empty socket would block", receiveFrom(b, buffer, sizeof buffer, from, error) == -1 &&
                                             error == NetError::wouldBlock);
    check("a datagram is sent", sendTo(a, "KRVP", 4, bAddress));
    // Gives loopback delivery time, since receives do not wait.
    sleepMs(50);
    check("a datagram is received", receiveFrom(b, buffer, sizeof buffer, from, error) == 4 &&
                                        error == NetError::none && from == aAddress &&
                                        std::memcmp(buffer, "KRVP", 4) == 0);
    // 2000 bytes exceed the 1200-byte receive buffer: the receive reports messageTooLong, and the
    // next one finds nothing.
    static char large[2000];
    check("a long datagram is sent", sendTo(a, large, sizeof large, bAddress));
    sleepMs(50);
    check("a long datagram is too long", receiveFrom(b, buffer, sizeof buffer, from, error) == -1 &&
                                             error == NetError::messageTooLong);
    check("the long datagram is gone", receiveFrom(b, buffer, sizeof buffer, from, error) == -1 &&
                                           error == NetError::wouldBlock);
    check("a connected socket sends to its peer", connectUdp(a, bAddress) && sendConnected(a, "KRVP", 4));
    check("the peer's socket becomes readable", waitReadable(&b, 1, 1000));
    closeSocket(a);
    closeSocket(b);
    // With a loopback destination, the chosen source address must be loopback too.
    check("the source address toward loopback", localAddressToward(SocketAddress{loopbackIp, 9}) == loopbackIp);
    // Printed rather than checked, so any answer passes.
    std::printf("onLinkRoute(127.0.0.1) = %d\n", onLinkRoute(loopbackIp) ? 1 : 0);
}

void tcp() {
    Socket listener = tcpListen(loopbackIp, 0, 4);
    SocketAddress listening;
    check("tcp listens", listener != invalidSocket && localAddress(listener, listening));
    SocketAddress from;
    // With no caller, the 50 ms accept gives up and returns invalidSocket.
    check("accept times out without a caller", tcpAccept(listener, 50, from) == invalidSocket);
    Socket client = tcpConnect(listening, 2000);
    Socket served = tcpAccept(listener, 2000, from);
    check("tcp connects", client != invalidSocket && served != invalidSocket && from.ip == loopbackIp);
    char reply[5] = {};
    check("bytes cross", setTimeouts(served, 2000, 2000) && setTimeouts(client, 2000, 2000) &&
                             sendAll(client, "KRVS", 4) && receiveAll(served, reply, 4) &&
                             std::strcmp(reply, "KRVS") == 0);
    // The server now sees end of stream before the 4 bytes it asks for.
    shutdownSend(client);
    check("an early close fails a receive", !receiveAll(served, reply, 4));
    closeSocket(served);
    closeSocket(client);
    closeSocket(listener);

    // A port is bound, read back and closed, so the connect below goes to a port with no listener.
    Socket gone = tcpListen(loopbackIp, 0, 1);
    SocketAddress goneAddress;
    bool known = gone != invalidSocket && localAddress(gone, goneAddress);
    closeSocket(gone);
    Socket refused = tcpConnect(goneAddress, 5000);
    check("a connection to a closed port fails", known && refused == invalidSocket);
    closeSocket(refused);
}

void processAndSection() {
    uint32_t self = currentProcessId();
    // The test watches its own process, which is surely running; process id 0 is expected to be
    // refused.
    ProcessWatch watch = watchProcess(self);
    check("this process runs", watch != noProcessWatch && processRunning(watch));
    closeProcessWatch(watch);
    check("process 0 is not watched", watchProcess(0) == noProcessWatch);

    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    uint8_t read[16] = {};
    SharedSection section = createSharedKey(self, key);
    check("the key section is created", section != noSharedSection);
    // The section is keyed by process id, so a second one for the same id is refused.
    check("a second section for the same id fails", createSharedKey(self, key) == noSharedSection);
    check("the key is read back", readSharedKey(self, read) && std::memcmp(read, key, 16) == 0);
    closeSharedSection(section);
    // Once its only handle is closed, the key can no longer be read.
    check("the key is gone with its section", !readSharedKey(self, read));
}

void profileAndPaths() {
    std::error_code error;
    // The file is removed first, so the first read exercises the missing-file path. The return
    // value is the length, so 6 means "Player".
    std::filesystem::path file = std::filesystem::temp_directory_path(error) / "korva_smoke.ini";
    std::filesystem::remove(file, error);
    char value[40];
    check("a missing file gives the default",
          iniReadString(file, "Client", "Nickname", "Player", value, sizeof value) == 6 &&
              std::strcmp(value, "Player") == 0);
    check("values are written", iniWriteString(file, "Client", "Nickname", "Ann") &&
                                    iniWriteString(file, "Client", "Port", "27921"));
    check("keys match without regard to case",
          iniReadString(file, "client", "NICKNAME", "Player", value, sizeof value) == 3 &&
              std::strcmp(value, "Ann") == 0);
    check("integers are read", iniReadInt(file, "Client", "Port", 27920) == 27921 &&
                                   iniReadInt(file, "Client", "AutoJoin", 7) == 7);
    // Carriage return, line feed and a bracket would start a new line and section, so the write is
    // refused.
    check("a value that breaks the line is refused", !iniWriteString(file, "Client", "Nickname", "a\r\n[x]"));
    // Cut to the buffer without splitting the two-byte character at the boundary.
    check("a long value is cut between characters",
          iniWriteString(file, "Client", "Address", "ab\xC3\xA9") &&
              iniReadString(file, "Client", "Address", "", value, 4) == 2 && std::strcmp(value, "ab") == 0);
    std::filesystem::remove(file, error);

    check("the program's folder is known", !executableFolder().empty());

    // The old sink is restored at once, so the second debugOutput below goes to the normal output
    // instead of capture.
    DebugSink previous = setDebugSink(capture);
    debugOutput("smoke");
    setDebugSink(previous);
    check("debug output reaches a replaced sink", std::strcmp(captured, "smoke") == 0);
    debugOutput("korva smoke: debugger output\n");
}

// Threads, child processes, the clock's skip and the desktop seams of the plug-in's shell.
std::atomic<int> threadRan{0};
void shellSeams() {
    check("a detached thread starts", startThread([](void*) { threadRan = 1; }, nullptr));
    // Polls for up to about one second (200 × 5 ms) for the detached thread's store.
    for (int i = 0; i < 200 && !threadRan; ++i) sleepMs(5);
    check("the thread ran", threadRan == 1);
    // Pinning is given the address of a function in this module.
    check("this module can be pinned", pinModule(reinterpret_cast<const void*>(&shellSeams)));
    const uint64_t before = tickCount();
    skipClock(5000);
    // After the skip, tickCount must be at least 5000 ahead of the earlier reading.
    check("the clock skips forward", tickCount() >= before + 5000);

    char system[260];
    // GetSystemDirectoryA returns the length without the NUL, which builds the string below
    // exactly.
    const UINT length = GetSystemDirectoryA(system, sizeof system);
    const std::filesystem::path cmd = std::filesystem::path(std::string(system, length)) / "cmd.exe";
    const ChildHandle child = launchProcess(cmd, u"cmd.exe /c exit 0", std::filesystem::temp_directory_path());
    check("a child process starts", child != noChild);
    // Polls for up to about two seconds for the child's exit.
    for (int i = 0; i < 400 && !processEnded(child); ++i) sleepMs(5);
    check("its end is seen without waiting", processEnded(child));
    closeProcess(child);
    // ping with thirty echoes to loopback keeps the child alive long enough to be seen running and
    // then terminated.
    const ChildHandle waiting = launchProcess(cmd, u"cmd.exe /c ping -n 30 127.0.0.1", std::filesystem::temp_directory_path());
    check("a running child is not ended", waiting != noChild && !processEnded(waiting));
    check("it can be terminated", terminateProcess(waiting, 0));
    for (int i = 0; i < 400 && !processEnded(waiting); ++i) sleepMs(5);
    check("then it has ended", processEnded(waiting));
    closeProcess(waiting);

    char* words[4];
    char storage[128];
    // The quoted first word keeps its space, and the rest splits on spaces into --lan, --owner and
    // 7, four words in all.
    check("command lines split by quotes",
          splitCommandLine("\"C:\\A B\\KRVServer.exe\" --lan --owner 7", storage, sizeof storage, words, 4) == 4 &&
              std::strcmp(words[0], "C:\\A B\\KRVServer.exe") == 0);

    size_t units = 0;
    char16_t clip[64];
    // The results of these calls are not checked; each is only shown to run.
    clipboardText(clip, 64, units);
    capsLockOn();
    discardQueuedKey(0xBF);
    // Passes whether the foreground window belongs to a process or there is no foreground window
    // at all.
    check("the foreground window is asked", windowProcessId(foregroundWindow()) != 0 || foregroundWindow() == noWindow);
}

void consoleAndStatusFile() {
    // Run from a console or with piped input, the console opens; never does a read wait.
    char input[64];
    // The read is checked only when a console could be opened; it must come back within 500 ms.
    if (openConsoleInput()) {
        const uint64_t before = tickCount();
        check("a console read does not wait", readConsoleInput(input, sizeof input) >= -1 && tickCount() - before < 500);
    }
    std::error_code error;
    const std::string file = (std::filesystem::temp_directory_path(error) / "korva_smoke.json").string();
    // Writing twice and finding 3 bytes shows that the second write replaced the file instead of
    // appending to it.
    check("a file is replaced whole", replaceFileWhole(file.c_str(), "{}\n", 3) == ReplaceResult::done &&
                                          replaceFileWhole(file.c_str(), "[]\n", 3) == ReplaceResult::done &&
                                          std::filesystem::file_size(file, error) == 3);
    std::filesystem::remove(file, error);
    // A target whose folder does not exist gets its own result, noFolder.
    check("a missing folder is told apart",
          replaceFileWhole("C:\\no-such-folder-korva\\x.json", "{}", 2) == ReplaceResult::noFolder);
}

// The player's log file and the crash reports' folder work.
char tapped[64];
// Receives debug output through setDebugTap; text longer than 63 bytes is cut.
void tap(const char* text) { std::snprintf(tapped, sizeof tapped, "%s", text); }
void logAndCrashFiles() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error) / "korva_smoke_log";
    std::filesystem::remove_all(folder, error);
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path log = folder / "KORVA.log";
    // Each open appends one 5-byte line, so two opens must leave 10 bytes.
    for (int i = 0; i < 2; ++i) {
        const File file = openAppendFile(log);
        check("the log opens for appending", file != invalidFile && writeFile(file, "line\n", 5) && closeFile(file));
    }
    check("appends add up", std::filesystem::file_size(log, error) == 10);
    // A path that names a folder cannot be opened as a log.
    check("a folder in the log's place is refused", openAppendFile(folder) == invalidFile);
    check("the log moves over an older one", moveFileOver(log, folder / "KORVA.log.1") &&
                                                 !std::filesystem::exists(log, error) &&
                                                 std::filesystem::file_size(folder / "KORVA.log.1", error) == 10);
    // The millisecond field must stay below 1000 and the month between 1 and 12.
    CalendarTime local{};
    check("the wall clock is past 2020", wallClockMs() > 1577836800000ull);
    check("its local calendar time is known", localCalendarTime(wallClockMs(), local) && local.year >= 2020 &&
                                                  local.month >= 1 && local.month <= 12 && local.millisecond < 1000);
    setDebugTap(tap);
    debugOutput("tapped");
    setDebugTap(nullptr);
    check("the debug tap sees the output", std::strcmp(tapped, "tapped") == 0);

    // Three empty reports with increasing time stamps in their names. With a limit of 2, the
    // middle one must be gone and the newest kept.
    for (const char* name : {"KORVA-crash-20200101-000000", "KORVA-crash-20200102-000000", "KORVA-crash-20200103-000000"}) {
        FILE* report = _wfopen((folder / (std::string(name) + ".txt")).c_str(), L"w");
        if (report) std::fclose(report);
    }
    pruneCrashReports(folder, 2);
    check("all but the newest report are removed", !std::filesystem::exists(folder / "KORVA-crash-20200102-000000.txt", error) &&
                                                       std::filesystem::exists(folder / "KORVA-crash-20200103-000000.txt", error));
    // Arming is given the address of a function in this module and the label "smoke".
    check("crash reports can be armed", armCrashReports(folder, reinterpret_cast<const void*>(&logAndCrashFiles), "smoke", nullptr));
    std::filesystem::remove_all(folder, error);
}

}  // namespace

// The file, thread and process checks run before startNetworking. Every socket test runs between
// start and stop, and the exit code is 1 if any check failed.
int main() {
    logAndCrashFiles();
    shellSeams();
    check("networking starts", startNetworking());
    clockAndRandom();
    hashing();
    text();
    udp();
    tcp();
    processAndSection();
    profileAndPaths();
    consoleAndStatusFile();
    stopNetworking();
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
