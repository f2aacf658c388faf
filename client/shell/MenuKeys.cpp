// The menu's keyboard: key edges, typing on the address and nickname pages, the choosers, the
// overlay, the avatar picker and the roster.
#include <cstring>

#include "client/shell/Config.h"
#include "client/shell/MenuState.h"
#include "client/shell/VirtualKeys.h"
#include "client/shell/Worker.h"
#include "host/Host.h"
#include "platform/Desktop.h"
#include "protocol/Credentials.h"
#include "protocol/Strings.h"

namespace mp {

namespace {

constexpr size_t addressLimit = remoteTextUnits - 1;
constexpr size_t nicknameLimit = sizeof(nicknameDraft) - 1;

// Presses of this frame not yet taken by a check; filled by pollKeys.
uint8_t framePresses[256];

bool menuKey(int key) {
    return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || (key >= vk::numpad0 && key <= vk::numpad0 + 9) ||
           (key >= vk::left && key <= vk::down) || key == vk::back || key == vk::del || key == vk::enter ||
           key == vk::escape || key == vk::f7 || key == vk::f8 || key == vk::decimal || key == vk::divide ||
           key == vk::semicolon || key == vk::minus || key == vk::period || key == vk::slash;
}

// Reads every key the menu acts on, whether or not it matters in this frame: the system keeps a
// press until the key is read, so a key left unread where it means nothing would act later, in a
// frame where nobody pressed it. A press is down now or pressed since the last read, and up when
// last seen.
void pollKeys() {
    for (int key = 0; key < 256; ++key) {
        if (!menuKey(key)) continue;
        const uint16_t state = host::keyState(key);
        const bool down = (state & 0x8000) != 0;
        framePresses[key] = (down || (state & 1)) && !keys[key];
        keys[key] = down ? 1 : 0;
    }
}

// Pressed in this frame, and not yet taken by an earlier check of the same frame (which makes it
// read as held here).
bool pressed(int key) {
    const bool hit = framePresses[key] != 0;
    framePresses[key] = 0;
    return hit;
}

bool held(int key) { return (host::keyState(key) & 0x8000) != 0; }

size_t addressLength() {
    size_t n = 0;
    while (n < remoteTextUnits && remoteText[n]) ++n;
    return n;
}

void appendAddress(char16_t c) {
    const size_t n = addressLength();
    if (n >= addressLimit) return;
    remoteText[n] = c;
    remoteText[n + 1] = 0;
}

bool isSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0x3000 || c == 0xA0; }

// Ctrl+V: a room address from the clipboard replaces the text; anything else is ignored.
void pasteAddress() {
    char16_t text[512];
    size_t length = 0;
    if (!platform::clipboardText(text, 512, length)) return;
    size_t first = 0;
    while (first < length && isSpace(text[first])) ++first;
    while (length > first && isSpace(text[length - 1])) --length;
    const size_t units = length - first;
    if (units >= 1 && units <= addressLimit) {
        char16_t candidate[remoteTextUnits] = {};
        std::memcpy(candidate, text + first, units * sizeof(char16_t));
        platform::SocketAddress address;
        Tag key;
        if (parseRoomAddress(candidate, address, key)) std::memcpy(remoteText, candidate, sizeof remoteText);
        std::memset(&key, 0, sizeof key);
        std::memset(candidate, 0, sizeof candidate);
    }
    std::memset(text, 0, sizeof text);
}

void addressKeys() {
    if (held(vk::control) && pressed('V')) pasteAddress();
    if (pressed(vk::back)) {
        const size_t n = addressLength();
        if (n) remoteText[n - 1] = 0;
    }
    if (pressed(vk::del)) std::memset(remoteText, 0, sizeof remoteText);
    for (int d = 0; d < 10; ++d) {
        if (pressed('0' + d) || pressed(vk::numpad0 + d)) appendAddress(char16_t('0' + d));
    }
    if (pressed(vk::period) || pressed(vk::decimal)) appendAddress(u'.');
    if (pressed(vk::semicolon)) appendAddress(u':');
    if (pressed(vk::slash) || pressed(vk::divide)) appendAddress(u'/');
    // Host code digits count only after the slash; read either way, so that a letter typed before
    // it is not taken once the slash arrives.
    bool slash = false;
    for (size_t i = 0; i < remoteTextUnits && remoteText[i]; ++i) slash = slash || remoteText[i] == u'/';
    for (int c = 'A'; c <= 'F'; ++c)
        if (pressed(c) && slash) appendAddress(char16_t(c));
}

void appendNickname(char c) {
    const size_t n = std::strlen(nicknameDraft);
    if (n >= nicknameLimit) return;
    nicknameDraft[n] = c;
    nicknameDraft[n + 1] = 0;
}

void nicknameKeys() {
    if (!lastNickEditing) copyText(nicknameDraft, sizeof nicknameDraft, network.name, sizeof network.name);
    if (pressed(vk::back)) {
        const size_t n = std::strlen(nicknameDraft);
        if (n) nicknameDraft[n - 1] = 0;
    }
    if (pressed(vk::del)) std::memset(nicknameDraft, 0, sizeof nicknameDraft);
    for (int c = 'A'; c <= 'Z'; ++c) {
        if (!pressed(c)) continue;
        const bool lower = platform::capsLockOn() == held(vk::shift);
        appendNickname(char(lower ? c + 32 : c));
    }
    for (int d = '0'; d <= '9'; ++d)
        if (pressed(d)) appendNickname(char(d));
    if (pressed(vk::minus)) appendNickname('-');
}

void chooserKeys(const MenuPages& pages) {
    const bool left = pressed(vk::left);
    const bool right = pressed(vk::right);
    if (left == right) return;
    if (pages.skins && modelCount) modelRow = (modelRow + (right ? 1 : modelCount - 1)) % modelCount;
    if (pages.maps) {
        const uint32_t step = right ? 1 : 16;
        do {
            mapRow = (mapRow + step) % 17;
        } while (mapRow != 0 && !mapUsable(uint8_t(mapRow - 1)));
    }
}

}  // namespace

void readKeyboard(const MenuPages& pages, bool owned, uint64_t now, bool& chatKey) {
    pollKeys();
    if (!owned) return;
    if (pages.edit) addressKeys();
    if (pages.skins || pages.maps) chooserKeys(pages);
    if (pages.nick) nicknameKeys();
    if (network.token != 0 && pressed(vk::slash)) chatKey = true;

    if (pressed(vk::f8)) {
        modelPicker = !modelPicker;
        if (modelPicker) {
            scanAvatars();
            opened = false;
        }
    } else if (modelPicker) {
        if (modelCount) {
            if (pressed(vk::up)) modelRow = (modelRow + modelCount - 1) % modelCount;
            if (pressed(vk::down)) modelRow = (modelRow + 1) % modelCount;
        }
        if (pressed(vk::enter)) {
            network.status = saveAvatar(modelFiles[modelRow < modelCount ? modelRow : 0]) ? menuText::skinSaved
                                                                                          : menuText::cannotSaveSkin;
            modelPicker = false;
        } else if (pressed(vk::escape)) {
            modelPicker = false;
        }
    } else if (pressed(vk::f7)) {
        opened = !opened;
    }

    scoreboard = held(vk::tab);

    if (opened) {
        if (pressed(vk::up)) row = (row + overlayRows - 1) % overlayRows;
        if (pressed(vk::down)) row = (row + 1) % overlayRows;
        if (pressed(vk::escape)) {
            opened = false;
        } else if (!pages.nick && !pages.edit && pressed(vk::enter)) {
            applyAction(rowActions[row], now);
        }
    }
}

}  // namespace mp
