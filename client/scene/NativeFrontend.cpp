#include <cstring>

#include "client/facts/HostFacts.h"
#include "client/facts/Installed.h"
#include "client/scene/HostInterface.h"
#include "host/Call.h"

namespace mp {

namespace {

// The host's frontend object, from the accessor the frame call reached before the patch.
host::Addr frontendObject() { return original ? host::Addr(host::callPlain(original)) : 0; }

// Names go to the host as a view: the characters and the length cut to 16 bits.
uint32_t viewLength(const char* text) { return uint16_t(std::strlen(text)); }

// Whether the host string at chars reads exactly text.
bool hostTextEquals(host::Addr chars, const char* text) {
    for (uint32_t i = 0;; ++i) {
        const char c = char(host::read<uint8_t>(chars + i));
        if (c != text[i]) return false;
        if (c == 0) return true;
    }
}

}  // namespace

bool nativePage(const char* page) {
    const host::Addr frontend = frontendObject();
    if (!frontend) return false;
    // bool __thiscall Frontend::pageActive(StringView page) at 0x5623F0
    return host::callThisBool(facts::frontendPageActive, frontend, host::local(page), viewLength(page));
}

void nativeNavigate(const char* page) {
    const host::Addr frontend = frontendObject();
    if (!frontend) return;
    // void __thiscall Frontend::navigate(StringView page, int) at 0x562B00
    host::callThis(facts::frontendNavigate, frontend, host::local(page), viewLength(page), 1u);
}

void nativeText(const char* key, const char* text) {
    const host::Addr frontend = frontendObject();
    if (!frontend) return;
    // TextEntry* __thiscall TextTable::entry(const char* key) at 0x564040
    const host::Addr entry = host::callThis(facts::frontendTextEntry, frontend + facts::frontend::textTable, host::local(key));
    if (!entry) return;
    const host::Addr string = entry + facts::textEntry::string;
    const host::Addr current = host::read<uint32_t>(string);
    if (!current || hostTextEquals(current, text)) return;
    const uint32_t length = uint32_t(std::strlen(text));
    // void __thiscall HostString::assign(uint32_t length, const char* text) at 0x5FDCF0
    host::callThis(facts::hostStringAssign, string, length, host::local(text, length + 1));
}

}  // namespace mp
