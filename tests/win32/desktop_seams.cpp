// The plug-in's Windows desktop seams on a real window system (Wine on a virtual display in CI):
// the keyboard reads of the game's frame, the clipboard paste into the address editor, the chat
// panel against a room hosted from the menu (the real KRVServer.exe beside this program, as the
// game's child), and that child ended on Disconnect. A second session in this process, Bob, is
// another player of that room. Keys are synthesized as hardware input, so they travel the path a
// player's keys take: the system's key state, the focus window, the panel's own procedures.
//
// Usage: desktop_seams.exe [--picture FILE.png]   with a file, the screen over the game window with the
// chat panel open is saved there.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <mutex>
#include <vector>

#include <zlib.h>

#include "client/shell/Config.h"
#include "client/shell/MenuState.h"
#include "client/shell/Worker.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/Process.h"

namespace {

using mp::platform::noWindow;

int passed = 0;
int failed = 0;

void check(const char* what, bool ok) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAILED: %s\n", what);
        std::fflush(stdout);
    }
}

mp::Network bob;
HWND game = nullptr;
const mp::MenuPages noPages{};

// The game's message loop and Bob's session, for one short turn.
void turn() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    bob.pump(mp::Pose{}, mp::platform::tickCount());
    Sleep(10);
}

// Turns until done; done runs after the message loop, as the game's frame runs after its loop.
bool waitFor(const std::function<bool()>& done, uint32_t ms) {
    const uint64_t end = GetTickCount64() + ms;
    for (;;) {
        turn();
        if (done()) return true;
        if (GetTickCount64() > end) return false;
    }
}

// What the game's frame does with the keyboard: act on it while this process has the foreground and
// the chat panel does not, and open the panel when the slash key asked for it.
void frame(const mp::MenuPages& pages) {
    const mp::platform::Window foreground = mp::platform::foregroundWindow();
    const bool ownsKeyboard =
        foreground != noWindow && mp::platform::windowProcessId(foreground) == mp::platform::currentProcessId();
    bool chatKey = false;
    {
        std::lock_guard<std::mutex> hold(mp::networkLock);
        // Every frame reads every key, so a press made while another window had the keyboard is
        // spent then and does not act once the game has it back.
        mp::readKeyboard(pages, ownsKeyboard && (mp::panel == noWindow || foreground != mp::panel),
                         mp::platform::tickCount(), chatKey);
        mp::lastNickEditing = pages.nick;
    }
    if (chatKey) mp::openChatPanel(foreground);
}

void key(WORD virtualKey, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.wScan = WORD(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
}

void typeText(const wchar_t* text) {
    for (; *text; ++text) {
        INPUT input[2]{};
        for (int i = 0; i < 2; ++i) {
            input[i].type = INPUT_KEYBOARD;
            input[i].ki.wScan = *text;
            input[i].ki.dwFlags = KEYEVENTF_UNICODE | (i ? KEYEVENTF_KEYUP : 0);
        }
        SendInput(2, input, sizeof input[0]);
    }
}

// Holds the key down through frames until done (or the frame saw it down), then lets it go and
// runs frames until the frame saw it up, so that the next press is a new edge.
bool press(WORD virtualKey, const mp::MenuPages& pages, const std::function<bool()>& done = nullptr) {
    key(virtualKey, true);
    const bool ok = waitFor(
        [&] {
            frame(pages);
            return done ? done() : mp::keys[virtualKey] != 0;
        },
        20000);
    key(virtualKey, false);
    waitFor(
        [&] {
            frame(pages);
            return mp::keys[virtualKey] == 0 || mp::panel != noWindow;
        },
        20000);
    return ok;
}

// The key arrives between the game's message loop and its frame: the frame reads it from the key
// state while its key-down still waits in the queue.
bool pressBeforeTheLoop(WORD virtualKey, const std::function<bool()>& done) {
    key(virtualKey, true);
    const uint64_t end = GetTickCount64() + 20000;
    bool ok = false;
    for (;;) {
        frame(noPages);
        if ((ok = done()) || GetTickCount64() > end) break;
        turn();
    }
    key(virtualKey, false);
    return ok;
}

// A key that no frame reads: the focus window gets it (the panel's edit box while the panel is open).
void tap(WORD virtualKey) {
    key(virtualKey, true);
    key(virtualKey, false);
}

// Frames until the game's frame saw the key up (it reads no keys while the panel has them).
bool released(WORD virtualKey) {
    return waitFor(
        [&] {
            frame(noPages);
            return mp::keys[virtualKey] == 0;
        },
        20000);
}

bool setClipboard(const wchar_t* text) {
    const size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return false;
    std::memcpy(GlobalLock(memory), text, bytes);
    GlobalUnlock(memory);
    if (!OpenClipboard(game)) return GlobalFree(memory), false;
    EmptyClipboard();
    const bool ok = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    CloseClipboard();
    if (!ok) GlobalFree(memory);
    return ok;
}

bool remoteTextIs(const char16_t* expected) {
    size_t n = 0;
    while (expected[n] && mp::remoteText[n] == expected[n]) ++n;
    return expected[n] == 0 && mp::remoteText[n] == 0;
}

bool hasChatLine(const mp::ChatLogPacket& log, const char* name, const char* text) {
    for (const mp::ChatLine& line : log.lines)
        if (line.sequence != 0 && std::strncmp(line.name, name, sizeof line.name) == 0 &&
            std::strncmp(line.text, text, sizeof line.text) == 0)
            return true;
    return false;
}

HWND panelHandle() { return reinterpret_cast<HWND>(mp::panel); }
HWND child(const wchar_t* className) { return FindWindowExW(panelHandle(), nullptr, className, nullptr); }

bool titleIs(HWND window, const wchar_t* expected) {
    wchar_t title[128] = {};
    GetWindowTextW(window, title, 128);
    return std::wcscmp(title, expected) == 0;
}

bool listHolds(const wchar_t* line) {
    HWND list = child(L"ListBox");
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t text[200] = {};
        if (SendMessageW(list, LB_GETTEXTLEN, i, 0) < 200) SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
        if (std::wcscmp(text, line) == 0) return true;
    }
    return false;
}

int panelsOfClass() {
    int count = 0;
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, L"KORVAConnectionPanel", nullptr)) != nullptr) ++count;
    return count;
}

// ---------------------------------------------------------------------------------------------

void foregroundAndCapsLock() {
    check("the game window is the foreground window",
          waitFor([] { return mp::platform::foregroundWindow() == reinterpret_cast<mp::platform::Window>(game); }, 20000));
    check("the foreground window belongs to this process",
          mp::platform::windowProcessId(mp::platform::foregroundWindow()) == GetCurrentProcessId());
    check("Caps Lock starts off", !mp::platform::capsLockOn());

    // Typed on the nickname page: the letter's case follows Caps Lock.
    mp::MenuPages nick{};
    nick.nick = true;
    check("K without Caps Lock is typed as k", press('K', nick) && std::strcmp(mp::nicknameDraft, "Annk") == 0);
    tap(VK_CAPITAL);
    check("Caps Lock reads on after its key", waitFor([] { return mp::platform::capsLockOn(); }, 20000));
    check("K with Caps Lock is typed as K", press('K', nick) && std::strcmp(mp::nicknameDraft, "AnnkK") == 0);
    tap(VK_CAPITAL);
    check("Caps Lock reads off again", waitFor([] { return !mp::platform::capsLockOn(); }, 20000));
    std::memset(mp::nicknameDraft, 0, sizeof mp::nicknameDraft);
    frame(noPages);
}

void clipboardPaste() {
    mp::MenuPages edit{};
    edit.edit = true;
    struct Case {
        const wchar_t* clipboard;
        const char16_t* expected;
    };
    const Case cases[] = {
        {L"  127.0.0.1:27921\r\n", u"127.0.0.1:27921"},                   // spaces and line end trimmed
        {L"10.1.2.3:5000/00112233445566778899AABBCCDDEEFF", u"10.1.2.3:5000/00112233445566778899AABBCCDDEEFF"},
        {L"not a room address", u"10.1.2.3:5000/00112233445566778899AABBCCDDEEFF"},  // left as it was
        {L"127.0.0.1:70000", u"10.1.2.3:5000/00112233445566778899AABBCCDDEEFF"},
    };
    for (const Case& c : cases) {
        char what[160];
        std::snprintf(what, sizeof what, "Ctrl+V on the address page with \"%ls\" on the clipboard", c.clipboard);
        const bool set = setClipboard(c.clipboard);
        key(VK_CONTROL, true);
        const bool seen = press('V', edit);
        key(VK_CONTROL, false);
        check(what, set && seen && remoteTextIs(c.expected));
    }
}

bool admitted() {
    std::lock_guard<std::mutex> hold(mp::networkLock);
    return mp::network.token != 0;
}

// Hosts from the menu; true with the room's process id once the plug-in's session is in the room.
bool hostRoom(DWORD& serverProcess) {
    // A handle that a child would inherit if it were allowed to: the pipe reports its writer gone
    // only when no process holds this end any more.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE reader = nullptr, writer = nullptr;
    check("an inheritable pipe is made", CreatePipe(&reader, &writer, &inherit, 0) != 0);
    SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
    {
        std::lock_guard<std::mutex> hold(mp::networkLock);
        mp::applyAction(mp::actionHost, mp::platform::tickCount());
        check("hosting starts KRVServer.exe as a child", mp::ownedRoom != mp::platform::noChild);
        serverProcess = mp::ownedRoom != mp::platform::noChild ? GetProcessId(reinterpret_cast<HANDLE>(mp::ownedRoom)) : 0;
    }
    CloseHandle(writer);
    char byte;
    DWORD available = 0;
    const bool broken = !PeekNamedPipe(reader, &byte, 1, nullptr, &available, nullptr) &&
                        GetLastError() == ERROR_BROKEN_PIPE;
    check("the room server inherited none of the game's handles", broken);
    CloseHandle(reader);
    if (serverProcess == 0) return false;

    // The first start of a Windows program under emulation can outlast one join's time limit; the
    // menu's Connect (the room's default address) is what a player would press then.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (waitFor(admitted, 30000)) return true;
        std::lock_guard<std::mutex> hold(mp::networkLock);
        std::printf("seams: not in the hosted room yet (%s); connecting again\n", mp::network.status);
        mp::applyAction(mp::actionConnect, mp::platform::tickCount());
    }
    return false;
}

// The screen over the game window, as the system composes it for a Windows screenshot, as a PNG.
bool savePicture(const char* path) {
    RECT area{};
    if (!GetWindowRect(game, &area)) return false;
    const int width = area.right - area.left, height = area.bottom - area.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = bitmap && SelectObject(memory, bitmap) &&
              BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    GdiFlush();
    if (ok) {
        // Rows of a filter byte and RGB.
        std::vector<uint8_t> raw;
        raw.reserve(size_t(height) * (1 + 3 * size_t(width)));
        const uint8_t* pixel = static_cast<const uint8_t*>(bits);
        for (int y = 0; y < height; ++y) {
            raw.push_back(0);
            for (int x = 0; x < width; ++x, pixel += 4) raw.insert(raw.end(), {pixel[2], pixel[1], pixel[0]});
        }
        std::vector<uint8_t> packed(compressBound(uLong(raw.size())));
        uLongf packedSize = uLongf(packed.size());
        ok = compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9) == Z_OK;
        packed.resize(packedSize);
        FILE* file = ok ? std::fopen(path, "wb") : nullptr;
        auto chunk = [&](const char* kind, const std::vector<uint8_t>& body) {
            const uint8_t length[4] = {uint8_t(body.size() >> 24), uint8_t(body.size() >> 16), uint8_t(body.size() >> 8),
                                       uint8_t(body.size())};
            uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(kind), 4);
            crc = crc32(crc, body.data(), uInt(body.size()));
            const uint8_t check[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
            std::fwrite(length, 1, 4, file);
            std::fwrite(kind, 1, 4, file);
            std::fwrite(body.data(), 1, body.size(), file);
            std::fwrite(check, 1, 4, file);
        };
        if (file) {
            const std::vector<uint8_t> header = {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8),
                                                 uint8_t(width), uint8_t(height >> 24), uint8_t(height >> 16),
                                                 uint8_t(height >> 8), uint8_t(height), 8, 2, 0, 0, 0};
            std::fwrite("\x89PNG\r\n\x1a\n", 1, 8, file);
            chunk("IHDR", header);
            chunk("IDAT", packed);
            chunk("IEND", {});
            ok = std::fclose(file) == 0;
        } else {
            ok = false;
        }
    }
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (ok) std::printf("seams: picture of the open chat panel in %s\n", path);
    return ok;
}

void chatPanel(const char* picture) {
    const char* bobLine = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln";  // letters the game's font cannot show
    bob.setName("Bob");
    bob.join({mp::platform::loopbackIp, 27920}, mp::Tag{});
    check("Bob joins the hosted room", waitFor([] { return bob.token != 0; }, 30000));
    check("Bob says a line", bob.say(bobLine));
    check("the line reaches the game's session", waitFor([&] {
              std::lock_guard<std::mutex> hold(mp::networkLock);
              return hasChatLine(mp::network.chatLog, "Bob", bobLine);
          }, 20000));

    check("the slash key opens the chat panel", pressBeforeTheLoop(VK_OEM_2, [] { return mp::panel != noWindow; }));
    if (mp::panel == noWindow) return;
    HWND panel = panelHandle();
    HWND edit = child(L"Edit");
    // Regression: the slash's key-down, still queued when the frame opened the panel, reached the
    // edit box once it had the focus, and every line began with "/".
    waitFor([] { return false; }, 500);
    check("the slash that opened the panel is not typed into it", GetWindowTextLengthW(edit) == 0);
    check("the panel is titled KORVA Chat", titleIs(panel, L"KORVA Chat"));
    check("the panel is owned by the game window", GetWindow(panel, GW_OWNER) == game);
    check("the panel stays on top", (GetWindowLongW(panel, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0);
    RECT g{}, p{};
    GetWindowRect(game, &g);
    GetWindowRect(panel, &p);
    check("the panel sits at the game's corner + (45, 65), 410 x 286",
          p.left == g.left + 45 && p.top == g.top + 65 && p.right - p.left == 410 && p.bottom - p.top == 286);
    check("the log shows Bob's line in full", listHolds(L"Bob: Gr\u00FC\u00DFe aus K\u00F6ln"));
    check("the panel has the foreground",
          waitFor([&] { return mp::platform::foregroundWindow() == reinterpret_cast<mp::platform::Window>(panel); }, 20000));
    check("the edit box has the keyboard", GetFocus() == edit);
    mp::openChatPanel(reinterpret_cast<mp::platform::Window>(game));
    check("opening it again makes no second panel", panelHandle() == panel && panelsOfClass() == 1);

    typeText(L"hello from Wine");
    check("typed text reaches the edit box", waitFor([&] {
              wchar_t text[64] = {};
              GetWindowTextW(edit, text, 64);
              return std::wcscmp(text, L"hello from Wine") == 0;
          }, 20000));
    if (picture) check("the picture of the open panel is saved", savePicture(picture));

    const uint32_t said = mp::network.chatSequence;
    tap(VK_RETURN);
    check("Enter sends the line and closes the panel", waitFor([] { return mp::panel == noWindow; }, 20000) &&
                                                           mp::network.chatSequence != said);
    check("Bob receives the line", waitFor([] { return hasChatLine(bob.chatLog, mp::network.name, "hello from Wine"); }, 20000));
    check("the game sees its own line in the log", waitFor([] {
              std::lock_guard<std::mutex> hold(mp::networkLock);
              return hasChatLine(mp::network.chatLog, mp::network.name, "hello from Wine");
          }, 20000));

    released(VK_OEM_2);
    check("the slash key opens the panel again", press(VK_OEM_2, noPages, [] { return mp::panel != noWindow; }));
    if (mp::panel == noWindow) return;
    panel = panelHandle();
    check("the log now holds both lines", listHolds(L"Bob: Gr\u00FC\u00DFe aus K\u00F6ln") && listHolds(L"Ann: hello from Wine"));
    waitFor([&] { return GetFocus() == child(L"Edit"); }, 20000);
    const uint32_t before = mp::network.chatSequence;
    tap(VK_RETURN);
    check("Enter on an empty line keeps the panel and shows the refusal",
          waitFor([&] { return titleIs(panel, L"Chat: use a shorter message or wait for the previous message"); }, 20000) &&
              IsWindow(panel) && mp::panel != noWindow);
    tap(VK_ESCAPE);
    check("Escape closes the panel", waitFor([] { return mp::panel == noWindow; }, 20000) && !IsWindow(panel));
    check("nothing was sent by the refusal or by Escape", mp::network.chatSequence == before);
    check("the game has the keyboard again", released(VK_OEM_2));
}

void disconnect(DWORD serverProcess) {
    HANDLE server = OpenProcess(SYNCHRONIZE, FALSE, serverProcess);
    {
        std::lock_guard<std::mutex> hold(mp::networkLock);
        mp::applyAction(mp::actionDisconnect, mp::platform::tickCount());
        check("Disconnect forgets the room server", mp::ownedRoom == mp::platform::noChild);
        check("Disconnect tells the player", mp::network.status == mp::menuText::leftRoom);
    }
    check("Disconnect ends the room server", !server || WaitForSingleObject(server, 20000) == WAIT_OBJECT_0);
    if (server) CloseHandle(server);
}

LRESULT CALLBACK gameProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_ERASEBKGND) {
        RECT area;
        GetClientRect(window, &area);
        HBRUSH dusk = CreateSolidBrush(RGB(38, 44, 56));
        FillRect(reinterpret_cast<HDC>(w), &area, dusk);
        DeleteObject(dusk);
        return 1;
    }
    return DefWindowProcW(window, message, w, l);
}

}  // namespace

int main(int argc, char** argv) {
    const char* picture = argc == 3 && std::strcmp(argv[1], "--picture") == 0 ? argv[2] : nullptr;
    setvbuf(stdout, nullptr, _IONBF, 0);

    check("the configuration is read", mp::configure());
    std::strcpy(mp::playerName, "Ann");
    check("the worker starts", mp::startWorker());

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = gameProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KorvaSeamsGame";
    RegisterClassW(&windowClass);
    game = CreateWindowExW(0, L"KorvaSeamsGame", L"Game", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 560, 420, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
    check("the game window is made", game != nullptr);
    SetForegroundWindow(game);
    waitFor([] { return false; }, 300);

    foregroundAndCapsLock();
    clipboardPaste();
    DWORD serverProcess = 0;
    const bool hosted = hostRoom(serverProcess);
    check("the game joins the room it hosts", hosted);
    if (hosted) chatPanel(picture);
    if (serverProcess) disconnect(serverProcess);
    bob.disconnect();

    std::printf("seams: %d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
