#include "client/facts/HostFacts.h"
#include "client/scene/MenuPrimitives.h"
#include "host/Call.h"

namespace mp {

void draw(const char* text, float y, bool selected) {
    const uint32_t red = selected ? 155 : 240;
    const uint32_t blue = selected ? 120 : 240;
    // void __cdecl setTextColour(int r, int g, int b, int a) at 0x53F490
    host::callPlain(facts::setTextColour, red, 245u, blue, 255u);
    // void __cdecl printText(const char* text, float x, float y, float sx, float sy, int, int) at 0x5443A0
    host::callPlain(facts::printText, host::local(text), 0.06f, y, 0.62f, 0.62f, 0u, 2u);
}

}  // namespace mp
