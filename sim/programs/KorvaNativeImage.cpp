// korva-native.exe: holds the game's image range, 0x400000 to 0x7D9000, from the process's first
// instant. The system's own startup allocations land there in any process whose executable does not
// cover it, so the executable is linked just below it with zeroed memory spanning it, and the host
// (the game's engine and korva-sim's command line) lives in korva-native-host.dll, far from it.
#include <cstdint>

extern "C" __declspec(dllimport) int korvaNativeMain(uint8_t* imageFrom, uint8_t* imageTo);

namespace {
// From wherever the executable's own few pages end (below 0x400000) to past 0x7D9000.
alignas(4096) uint8_t imageHolder[0x419000];
}  // namespace

int main() { return korvaNativeMain(imageHolder, imageHolder + sizeof(imageHolder)); }
