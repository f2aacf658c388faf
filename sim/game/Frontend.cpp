// The game's frontend: named pages of which one is active, and text entries holding string objects.
#include <cstring>

#include "sim/game/Layout.h"
#include "sim/game/State.h"

namespace mp::sim {
namespace {

namespace L = layout;

// A page's index in this list is its index in the game's page table, and activePage holds that
// index.
constexpr const char* pageNames[] = {
    "start", "main", "loadsave", "ingame", "korva lan", "korva edit", "korva nick", "korva skins", "korva maps",
    "korva ff", "korva host", "korva online", "korva connect", "korva search", "korva join found",
    "korva disconnect", "korva apply", "korva apply nick", "korva apply skin", "korva apply map", "korva ff on",
    "korva ff off", "korva start",
};

// createFrontend gives each key a text entry with its own string object.
constexpr const char* textKeys[] = {
    "KORVA_STATUS", "KORVA_ROOM", "KORVA_ROOM_ADDRESS", "KORVA_ADDRESS", "KORVA_NICK",
    "KORVA_SKIN",   "KORVA_MAP",  "KORVA_FRIENDLY",     "KORVA_INTERNET", "KORVA_PLAYER_1",
    "KORVA_PLAYER_2", "KORVA_PLAYER_3", "KORVA_PLAYER_4", "KORVA_PLAYER_5", "KORVA_PLAYER_6",
    "KORVA_PLAYER_7", "KORVA_PLAYER_8",
};

// Strings passed to assign must be shorter than this, so the text and its terminator fit in the
// copy buffer.
constexpr uint32_t maxText = 512;

// A linear search that returns the first match, or -1 when the name is unknown.
int findPage(const char* name) {
    for (int i = 0; i < game.pageCount; ++i) {
        if (sameText(game.pages[i], name)) return i;
    }
    return -1;
}

// A page name arrives as a view: its characters and a 16-bit length.
bool viewArgument(uint32_t chars, uint32_t length, char* out, uint32_t capacity) {
    // Only the low 16 bits give the length; for example, 0x00120005 gives 5. The length must leave
    // room for the terminator.
    length &= 0xFFFF;
    if (!chars || length >= capacity) {
        out[0] = 0;
        return false;
    }
    if (!load(chars, out, length)) return false;
    out[length] = 0;
    return true;
}

void checkFrontend(const Call& call, const char* what) {
    if (call.object != game.frontend) fault("%s called on 0x%08X, not the frontend", what, call.object);
}

uint32_t accessor(const Call&) { return game.frontend; }

uint32_t update(const Call& call) {
    checkFrontend(call, "frontend update");
    ++game.frontendUpdates;
    return 0;
}

// The game returns a bool: only the low byte of the result word is set, the rest is left over.
constexpr uint32_t leftOverBits = 0x7F3A5C00;

// A view that cannot be read also returns the left-over bits, with a low byte of 0, meaning false.
uint32_t pageActive(const Call& call) {
    checkFrontend(call, "page test");
    char name[64];
    if (!viewArgument(call.args[0], call.args[1], name, sizeof(name))) return leftOverBits;
    return leftOverBits | uint32_t(game.activePage >= 0 && findPage(name) == game.activePage);
}

uint32_t navigate(const Call& call) {
    checkFrontend(call, "navigation");
    char name[64];
    if (!viewArgument(call.args[0], call.args[1], name, sizeof(name))) return 0;
    int page = findPage(name);
    // An unknown page name leaves the active page unchanged.
    if (page >= 0) game.activePage = page;
    return 0;
}

uint32_t textEntry(const Call& call) {
    // Lookups must go to the frontend's text table. The result is the entry's address, or 0 for an
    // unknown key.
    if (call.object != game.frontend + L::frontend::textTable) {
        fault("text lookup on 0x%08X, not the frontend's text table", call.object);
        return 0;
    }
    char key[64];
    if (!textArgument(call.args[0], key, sizeof(key))) return 0;
    for (int i = 0; i < game.textCount; ++i) {
        if (std::strcmp(game.texts[i].key, key) == 0) return game.texts[i].entry;
    }
    return 0;
}

uint32_t assign(const Call& call) {
    // The arguments are the length, then the address of the characters.
    uint32_t length = call.args[0];
    if (length >= maxText) {
        fault("string of %u bytes assigned", length);
        return 0;
    }
    char textCopy[maxText];
    if (length && !load(call.args[1], textCopy, length)) return 0;
    textCopy[length] = 0;
    // The string object keeps its buffer while the new text fits; it grows otherwise.
    Addr buffer = peek<uint32_t>(call.object);
    uint32_t capacity = peek<uint32_t>(call.object + 4);
    if (!buffer || length >= capacity) {
        // The new buffer holds at least 64 bytes; for example, a length of 10 gets 64 and a length
        // of 100 gets 101.
        capacity = length < 64 ? 64 : length + 1;
        buffer = allocateObject(capacity);
        poke<uint32_t>(call.object, buffer);
        poke<uint32_t>(call.object + 4, capacity);
    }
    store(buffer, textCopy, length + 1);
    // The observer is told about every text row whose string object is the one assigned.
    for (int i = 0; i < game.textCount; ++i) {
        if (game.texts[i].string == call.object && game.observer) game.observer(game.texts[i].key, textCopy);
    }
    return 0;
}

}  // namespace

void defineFrontendRoutines() {
    defineRoutine(L::frontendAccessor, "frontend accessor", CallShape::plainCall, 0, accessor);
    defineRoutine(L::frontendUpdate, "frontend update", CallShape::thisCall, 0, update);
    defineRoutine(L::frontendPageActive, "frontend page test", CallShape::thisCall, 2, pageActive);
    defineRoutine(L::frontendNavigate, "frontend navigation", CallShape::thisCall, 3, navigate);
    defineRoutine(L::frontendTextEntry, "frontend text entry", CallShape::thisCall, 1, textEntry);
    defineRoutine(L::stringAssign, "string assignment", CallShape::thisCall, 2, assign);
}

// Must run before the frontend routines are called, since they check their object against
// game.frontend.
void createFrontend() {
    game.frontend = allocateObject(L::frontend::size);
    for (const char* name : pageNames) std::strncpy(game.pages[game.pageCount++], name, 31);
    for (const char* key : textKeys) {
        TextRow& row = game.texts[game.textCount++];
        std::strncpy(row.key, key, sizeof(row.key) - 1);
        row.entry = allocateObject(L::textEntry::size);
        // The string object lives inside its entry and starts out pointing at an empty text.
        row.string = row.entry + L::textEntry::string;
        poke<uint32_t>(row.string, allocateText(""));
    }
}

Addr frontendObject() { return game.frontend; }

// Returns an empty string while no page is active.
const char* activePage() { return game.activePage >= 0 ? game.pages[game.activePage] : ""; }

void showPage(const char* page) {
    int index = findPage(page);
    if (index >= 0) game.activePage = index;
}

// Returns a static buffer that the next call overwrites. The result is null for an unknown key and
// empty when the string has no characters.
const char* text(const char* key) {
    static char current[maxText];
    for (int i = 0; i < game.textCount; ++i) {
        if (std::strcmp(game.texts[i].key, key) == 0) {
            Addr chars = peek<uint32_t>(game.texts[i].string);
            if (!chars) return "";
            readText(chars, current, sizeof(current));
            return current;
        }
    }
    return nullptr;
}

void setTextObserver(TextObserver observer) { game.observer = observer; }
uint32_t frontendUpdates() { return game.frontendUpdates; }

}  // namespace mp::sim
