// The game's text printing (colour, then print at a screen position) and the drawn lines of the
// current frame, and placing a ped at a position.
#include <bit>
#include <cstring>

#include "sim/game/Layout.h"
#include "sim/game/State.h"

namespace mp::sim {
namespace {

namespace L = layout;

// Caps the lines one frame can hold; print faults on the sixty-fifth line and drops it.
constexpr int maxDrawn = 64;

// The colour set by the last textColour call; each printed line copies it. clearDrawnLines leaves
// it alone, so it carries into the next frame.
uint8_t colour[4] = {255, 255, 255, 255};
DrawnLine drawn[maxDrawn];
int drawnCount = 0;

// Each of the four stack words must fit a byte; every word is checked and stored in order.
uint32_t textColour(const Call& call) {
    for (int i = 0; i < 4; ++i) {
        if (call.args[i] > 255) fault("text colour component %u out of range", call.args[i]);
        colour[i] = uint8_t(call.args[i]);
    }
    return 0;
}

// print(text, x, y, scale x, scale y, 0, 2)
uint32_t print(const Call& call) {
    // Style words other than 0 and 2 in the last two arguments raise a fault.
    if (call.args[5] != 0 || call.args[6] != 2) fault("text printed with style %u, %u", call.args[5], call.args[6]);
    char text[sizeof(DrawnLine::text)];
    // The text is read into a buffer the size of a drawn line's text; if the read fails, the line
    // is dropped without a fault.
    if (!textArgument(call.args[0], text, sizeof text)) return 0;
    if (drawnCount == maxDrawn) {
        fault("more than %d lines printed in one frame", maxDrawn);
        return 0;
    }
    DrawnLine& line = drawn[drawnCount++];
    std::memcpy(line.text, text, sizeof text);
    // The stack words hold the raw float bits; bit_cast reads them back unchanged.
    line.x = std::bit_cast<float>(call.args[1]);
    line.y = std::bit_cast<float>(call.args[2]);
    line.scaleX = std::bit_cast<float>(call.args[3]);
    line.scaleY = std::bit_cast<float>(call.args[4]);
    std::memcpy(line.colour, colour, 4);
    return 0;
}

// place(position of four floats, 1): the ped's frame moves there.
uint32_t place(const Call& call) {
    // Four floats are loaded, but only the first three (12 bytes) are written, starting 48 bytes
    // into the frame's matrix; the fourth float is ignored.
    if (call.args[1] != 1) fault("ped placed with flag %u", call.args[1]);
    float position[4];
    if (!load(call.args[0], position, sizeof position)) return 0;
    Addr model = peek<uint32_t>(call.object + L::ped::model);
    Addr frame = model ? peek<uint32_t>(model + L::model::frame) : 0;
    // A ped with no model, or with a model that has no frame, faults and does not count as a
    // placement.
    if (!frame) {
        fault("ped 0x%08X placed without a frame", call.object);
        return 0;
    }
    store(frame + L::frame::matrix + 48, position, 12);
    ++game.placements;
    return 0;
}

}  // namespace

// Callers must match the shape and argument count given here.
void defineDrawingRoutines() {
    defineRoutine(L::setTextColour, "text colour", CallShape::plainCall, 4, textColour);
    defineRoutine(L::printText, "text print", CallShape::plainCall, 7, print);
    defineRoutine(L::placePed, "ped placement", CallShape::thisCall, 2, place);
}

// Only the count is reset, so old lines stay in the array until print overwrites them.
void clearDrawnLines() { drawnCount = 0; }
uint32_t drawnLineCount() { return uint32_t(drawnCount); }
const DrawnLine& drawnLine(uint32_t index) { return drawn[index]; }
uint32_t pedPlacements() { return game.placements; }

}  // namespace mp::sim
