// korva-native.exe's host (korva-native-host.dll): the simulated game laid into this 32-bit Windows
// process at the game's own addresses, with the real korva.asi loaded from the game folder and
// started the way an ASI loader starts it. Takes korva-sim's options and prints its lines.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "client/shell/MenuState.h"
#include "sim/game/Dispatch.h"
#include "sim/game/Game.h"
#include "sim/game/Layout.h"
#include "sim/game/Memory.h"
#include "sim/native/Native.h"
#include "sim/programs/Program.h"
#include "sim/script/Script.h"
#include "sim/script/ScriptEngine.h"
#include "sim/traces/Watch.h"

namespace {

// Prefixes every printed line and stands as argv[0] for the shared option reader.
constexpr const char* program = "korva-native";
constexpr const char* usage =
    "usage: korva-native [--root DIR] [--frames N] [--level NAME] [--script FILE] [--do LINE]... [--trace FILE]\n"
    "  --root DIR     game folder holding KORVA.ini and ModModels (default: a fresh temporary folder);\n"
    "                 the program and korva.asi run from there, as the game and its plug-in do\n"
    "  --frames N     run N frames, then exit (default: until interrupted)\n"
    "  --level NAME   level to start\n"
    "  --script FILE  play the game with the lines of FILE (- for standard input, read as lines arrive)\n"
    "  --do LINE      play one more line (repeatable; runs in command-line order with --script)\n"
    "  --trace FILE   write every reported change and expectation as JSON lines\n"
    "                 Lines that act on the plug-in's own state (execute, fire, skip) or the simulated\n"
    "                 desktop (clipboard, focus, caps, panel) are korva-sim's alone; hunters and furniture\n"
    "                 read korva.asi's state through its symbol table; keys reach the game through the\n"
    "                 system's keyboard.\n"
    "  --check NAME   play one of the native host's own checks instead of frames:\n"
    "                 ";

// Pause after each frame in the free-running loop, so the frames run at roughly 60 a second, plus
// the time each frame takes.
constexpr uint32_t frameMs = 16;

// Set once after the plug-in has loaded; it is global because the status lambda below captures
// nothing.
const mp::FrameCopy* frameCopy = nullptr;

// Returns an empty path when the call fails or the name fills the buffer, since a name that long
// may have been cut short.
std::filesystem::path ownPath() {
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return std::filesystem::path(std::wstring(buffer, length));
}

// Compares the files on disk, so two spellings of the same folder match; any error, such as a
// missing path, counts as different.
bool sameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(2 * slashes, L'\\');
    return out + L"\"";
}

// The game runs from its folder with its plug-in beside it: copy both there and run that copy with
// the same options, handing back its exit code.
int runFromFolder(const std::filesystem::path& root, const std::vector<std::wstring>& args) {
    // The copy keeps this program's file name, so it runs in the game folder as the same program.
    const std::filesystem::path self = ownPath();
    const std::filesystem::path exe = root / self.filename();
    // FALSE lets each copy overwrite one left by an earlier run.
    if (!CopyFileW(self.wstring().c_str(), exe.wstring().c_str(), FALSE)) {
        std::fprintf(stderr, "%s: cannot copy the program into %s\n", program, root.string().c_str());
        return 1;
    }
    if (!CopyFileW((self.parent_path() / "korva-native-host.dll").wstring().c_str(),
                   (root / "korva-native-host.dll").wstring().c_str(), FALSE)) {
        std::fprintf(stderr, "%s: no korva-native-host.dll beside %s\n", program, self.string().c_str());
        return 1;
    }
    if (!CopyFileW((self.parent_path() / "korva.asi").wstring().c_str(), (root / "korva.asi").wstring().c_str(),
                   FALSE)) {
        std::fprintf(stderr, "%s: no korva.asi beside %s\n", program, self.string().c_str());
        return 1;
    }
    std::wstring line = quoted(exe.wstring());
    bool rootGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        line += L" " + quoted(args[i]);
        if (args[i] == L"--root") rootGiven = true;
    }
    // The copy is given the same folder explicitly; without --root it would make a fresh temporary
    // folder of its own and copy itself again.
    if (!rootGiven) line += L" --root " + quoted(root.wstring());
    // Flushes buffered output so it appears before anything the child prints to the same console.
    std::fflush(stdout);
    // The copy is the game, and it ends with this process however this one ends (a harness ends a game
    // by the id it started): a job that kills what it holds once its last handle, this process's, is
    // closed. The handle is not inheritable, so the game cannot keep its own job alive.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job || !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
        std::fprintf(stderr, "%s: cannot make a job for the game (error %lu)\n", program, GetLastError());
        return 1;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child{};
    // The child starts suspended, so it runs no code before it is in the job; handles are
    // inherited so it shares this console's standard streams.
    if (!CreateProcessW(exe.wstring().c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startup, &child)) {
        std::fprintf(stderr, "%s: cannot start %s\n", program, exe.string().c_str());
        return 1;
    }
    if (!AssignProcessToJobObject(job, child.hProcess)) {
        std::fprintf(stderr, "%s: cannot put the game into its job (error %lu)\n", program, GetLastError());
        // The suspended child has run nothing yet, so it is ended here rather than left outside
        // the job.
        TerminateProcess(child.hProcess, 1);
        return 1;
    }
    ResumeThread(child.hThread);
    // The child's exit code becomes this process's; it stays 1 if it cannot be read. The job
    // handle stays open until this process ends, and closing it then kills anything still in the
    // job.
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    return int(code);
}

// Closes the work report and trace and flushes output, then ends the process at once, with no
// static destructors or DLL detach code running; _Exit is reached only if TerminateProcess fails.
[[noreturn]] void finish(int code) {
    korvasim::reportWork();
    korvasim::closeTrace();
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), UINT(code));
    std::_Exit(code);
}

// Prints the call counts only when KORVA_NATIVE_COUNTS is set and at least one frame ran.
void report() {
    const mp::sim::NativeCounts& counts = mp::sim::nativeCounts();
    if (std::getenv("KORVA_NATIVE_COUNTS") && counts.frames) {
        std::fprintf(stderr, "%s: %llu calls from the game's sites, %llu host routines entered by the plug-in, %u frames\n",
                     program, static_cast<unsigned long long>(counts.gameCalls),
                     static_cast<unsigned long long>(counts.pluginCalls), counts.frames);
    }
}

// Standard input, read by a thread as lines arrive; any other script file is held whole.
bool openScript(const char* word, const std::filesystem::path& path, korvasim::Source& source, std::string& error) {
    // Any word but "-" is read whole now; "-" marks the source as stream 0, whose lines come from
    // nextStreamLine.
    if (std::strcmp(word, "-") != 0) return korvasim::readScriptFile(word, path, source, error);
    source.name = word;
    source.stream = 0;
    return true;
}

// Shared by the reader thread and nextStreamLine, and guarded by arrivedLock.
std::mutex arrivedLock;
std::deque<std::string> arrived;
bool inputEnded = false;

// Blocks on standard input on its own thread, so frames go on while no line has arrived;
// inputEnded is set once input ends or fails.
void readInput() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::lock_guard<std::mutex> hold(arrivedLock);
        arrived.push_back(line);
    }
    std::lock_guard<std::mutex> hold(arrivedLock);
    inputEnded = true;
}

// Starts the reader on its first call and never joins it, since the process ends through
// TerminateProcess. It returns true with the oldest queued line, or false with ended telling
// whether any more can come.
bool nextStreamLine(korvasim::Source&, std::string& line, bool& ended) {
    static bool reading = false;
    if (!reading) {
        reading = true;
        std::thread(readInput).detach();
    }
    std::lock_guard<std::mutex> hold(arrivedLock);
    if (!arrived.empty()) {
        line = arrived.front();
        arrived.pop_front();
        return true;
    }
    // ended is reported only when the queue is empty, so every line that was queued before input
    // ended is still handed out.
    ended = inputEnded;
    return false;
}

// Gives the shared option reader and script player this program's name, usage, checks and script
// hooks.
const korvasim::Program native{program, usage, mp::sim::knownCheck, mp::sim::checkNames, openScript,
                                nextStreamLine};

}  // namespace

int run();

// Exported entry for the executable, which passes the image range it holds; the range must be
// recorded before run, because backRegion and dropRegion test against it.
extern "C" __declspec(dllexport) int korvaNativeMain(uint8_t* imageFrom, uint8_t* imageTo) {
    mp::sim::engine::holdImage(imageFrom, imageTo);
    return run();
}

int run() {
    int argc = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> rest;
    // paths starts with an empty entry so that paths[i] lines up with words[i], whose first entry
    // is the program name.
    std::vector<std::filesystem::path> paths{{}};
    std::vector<std::string> args{program};
    for (int i = 1; i < argc; ++i) {
        rest.push_back(wide[i]);
        paths.emplace_back(wide[i]);
        // Each wide argument is turned into a narrow string through std::filesystem::path for the
        // shared reader, while rest keeps the wide form to pass on to a copy.
        args.push_back(paths.back().string());
    }
    std::vector<const char*> words;
    for (const std::string& arg : args) words.push_back(arg.c_str());
    korvasim::GameOptions options;
    // A code of 0 or more means the reader has already settled the exit (usage or a bad option); a
    // negative code means go on.
    if (const int code = korvasim::readGameOptions(native, words, paths, options); code >= 0) return code;
    std::filesystem::path& root = options.root;
    const char* const level = options.level;
    const char* const tracePath = options.trace;
    const char* const check = options.check;

    bool temporary = false;
    if (root.empty()) {
        if (!korvasim::freshGameFolder(program, root)) {
            std::fprintf(stderr, "%s: cannot create a game folder\n", program);
            return 1;
        }
        temporary = true;
    }
    std::error_code error;
    if (!std::filesystem::is_directory(root, error)) {
        std::fprintf(stderr, "%s: %s is not a folder\n", program, root.string().c_str());
        return 1;
    }
    root = std::filesystem::absolute(root, error);
    // The game runs only when this executable sits in the game folder; otherwise the copy run
    // there does the work, and a temporary folder is removed once it ends.
    if (!sameFolder(root, ownPath().parent_path())) {
        const int code = runFromFolder(root, rest);
        if (temporary) std::filesystem::remove_all(root, error);
        return code;
    }

    // Installed before boot, so faults during boot, plug-in loading and InitializeASI are reported
    // and end the run with code 3.
    mp::sim::installFaultHandler(program, korvasim::debugLine);
    korvasim::setProgram(program);
    if (tracePath && !korvasim::openTrace(tracePath)) {
        std::fprintf(stderr, "%s: cannot write %s\n", program, tracePath);
        return 2;
    }
    if (!mp::sim::boot(root)) {
        std::fprintf(stderr, "%s: the game did not start: %s\n", program, mp::sim::faultMessage());
        return 1;
    }
    // Comes after boot and before the plug-in loads, so the plug-in finds the game's headers when
    // it asks for the executable's module handle.
    if (!mp::sim::presentImage(mp::sim::layout::imageBase, mp::sim::layout::imageSize)) {
        std::fprintf(stderr, "%s: cannot present the game's image as the executable\n", program);
        return 1;
    }
    std::printf("%s: game folder %s\n", program, root.string().c_str());
    // The plug-in runs with the game folder as its working folder, as it does in the game.
    std::filesystem::current_path(root, error);
    if (level && !mp::sim::requestLevel(level)) {
        std::fprintf(stderr, "%s: unknown level %s\n", program, level);
        return 2;
    }

    HMODULE plugin = LoadLibraryW((root / "korva.asi").wstring().c_str());
    if (!plugin) {
        std::fprintf(stderr, "%s: cannot load korva.asi (error %lu)\n", program, GetLastError());
        return 1;
    }
    const FARPROC initialize = GetProcAddress(plugin, "InitializeASI");
    if (!initialize) {
        std::fprintf(stderr, "%s: korva.asi exports no InitializeASI\n", program);
        return 1;
    }
    // The check is set up before InitializeASI runs, so it applies from the plug-in's first step.
    if (check) mp::sim::prepareCheck(check, program);
    // As an ASI loader calls it: no arguments, from the game's thread, checked like any call.
    mp::sim::Addr ignored = 0;
    // The return value is discarded; success is judged only by whether a fault was recorded.
    mp::sim::invoke(mp::sim::Addr(reinterpret_cast<uintptr_t>(initialize)), mp::sim::CallShape::plainCall, 0,
                    nullptr, 0, ignored);
    if (mp::sim::faulted()) {
        std::printf("%s: game fault: %s\n", program, mp::sim::faultMessage());
        finish(3);
    }
    korvasim::reportInstall(program);
    mp::sim::setTextObserver(korvasim::textChanged);
    // The menu's status, as korva-sim reports it: read from the plug-in's frame copy.
    // And the plug-in's state the print-outs read, from the same symbol table.
    if (!korvasim::findPlugin((root / "korva.asi").wstring().c_str(), uint32_t(reinterpret_cast<uintptr_t>(plugin))))
        std::printf("%s: debug: korva.asi's symbol table lacks some of the state hunters and furniture print\n", program);
    frameCopy = korvasim::pluginFrame();
    // The menu status is reported only when the plug-in's frame copy was found.
    if (frameCopy) korvasim::setStatusSource([]() -> const char* { return frameCopy->status; });
    // A check replaces both scripts and free frames, and its result becomes the exit code.
    if (check) {
        mp::sim::setFrameCopy(frameCopy);
        const int code = mp::sim::runCheck(check);
        if (mp::sim::faulted()) std::printf("%s: game fault: %s\n", program, mp::sim::faultMessage());
        finish(code);
    }

    // Scripts drive the frames themselves, so the loop below is skipped whenever any --script or
    // --do was given.
    if (!options.sources.empty()) {
        const korvasim::Result result = korvasim::playSources(native, options.sources);
        report();
        finish(result);
    }

    // Runs without end unless --frames was given; runFrame returns false only on a game fault,
    // which exits with 3.
    for (unsigned long long frame = 0; !options.bounded || frame < options.frames; ++frame) {
        if (!mp::sim::runFrame()) {
            std::printf("%s: game fault: %s\n", program, mp::sim::faultMessage());
            report();
            finish(3);
        }
        korvasim::frameDone();
        korvasim::afterFrame(0);
        Sleep(frameMs);
    }
    std::printf("%s: %u frames, level \"%s\"\n", program, mp::sim::framesRun(), mp::sim::runningLevel());
    report();
    // Exit codes: 0 here, 3 for game faults, 2 for an unwritable trace or unknown level, 1 for
    // other startup failures.
    finish(0);
}
