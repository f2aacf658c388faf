#pragma once
#include <cstdint>

// Where the simulated game keeps things: the build's image facts, its words and tables, its
// routines and call sites, and the fields of its objects. The game is written from these alone.
namespace mp::sim::layout {

// Image.
constexpr uint32_t imageBase = 0x400000;
constexpr uint32_t imageSize = 0x3D9000;
constexpr uint32_t timeDateStamp = 0x4992F67C;
constexpr uint32_t peOffset = 0x80;
constexpr uint32_t baseOfCode = 0x1000;
constexpr uint32_t sizeOfCode = 0x25C000;        // code ends at 0x65D000
constexpr uint32_t readOnlyDataStart = 0x65D000;
constexpr uint32_t dataStart = 0x6A0000;
constexpr uint32_t writableConstants = 0x699000;  // holds the default burst mode word

// Words and tables.
constexpr uint32_t localPlayer = 0x789490;
constexpr uint32_t sequenceActive = 0x78D584;
constexpr uint32_t levelListReady = 0x7604B0;
constexpr uint32_t currentLevel = 0x6ECBA0;
constexpr uint32_t levelCount = 0x6EC99C;
constexpr uint32_t levelNames = 0x6EBF90;
constexpr uint32_t levelNameSize = 20;
constexpr uint32_t maxLevels = 128;

// Class words (addresses of the classes' method tables).
constexpr uint32_t hunterClass = 0x65F5AC;
constexpr uint32_t playerClass = 0x668F40;
constexpr uint32_t headClass = 0x65F7D4;
constexpr uint32_t propClass = 0x6619EC;
constexpr uint32_t liftClass = 0x661274;
constexpr uint32_t triggerClass = 0x661414;
constexpr uint32_t entityClass = 0x661000;

// Routines.
constexpr uint32_t frontendAccessor = 0x562DF0;
constexpr uint32_t frontendUpdate = 0x562E40;     // called on the accessor's result after the frame call
constexpr uint32_t frontendPageActive = 0x5623F0;
constexpr uint32_t frontendNavigate = 0x562B00;
constexpr uint32_t frontendTextEntry = 0x564040;
constexpr uint32_t stringAssign = 0x5FDCF0;
constexpr uint32_t levelIndexOf = 0x4CFA50;
constexpr uint32_t quitLevel = 0x53E300;
constexpr uint32_t finishQuit = 0x5C3BD0;
constexpr uint32_t runCommand = 0x55F1A0;
// Bytes of whole instructions at the start of those two routines (the plug-in compares the first few).
constexpr uint32_t quitLevelPrologueLength = 15;
constexpr uint32_t runCommandPrologueLength = 17;
constexpr uint32_t findEntity = 0x4EC530;
constexpr uint32_t hideHead = 0x4E86D0;
constexpr uint32_t hunterBrainOf = 0x42C190;
constexpr uint32_t rebuildSkeleton = 0x4AE0A0;
constexpr uint32_t constructPed = 0x51E860;
constexpr uint32_t loadModelPair = 0x5BC3D0;
constexpr uint32_t finishModelPair = 0x5BC270;
constexpr uint32_t findPairModel = 0x5BC2B0;
constexpr uint32_t setLoaderContext = 0x5CA4C0;
constexpr uint32_t clumpSkeleton = 0x5BB700;
constexpr uint32_t loaderContext = 0x7897B0;     // a word, saved and restored around model loads
constexpr uint32_t streamEntities = 0x5C55B0;
constexpr uint32_t updateAi = 0x4344A0;
constexpr uint32_t hunterAct = 0x51FBB0;
constexpr uint32_t setTextColour = 0x53F490;
constexpr uint32_t printText = 0x5443A0;
constexpr uint32_t placePed = 0x4E8620;

// Call sites the game runs through.
constexpr uint32_t frameCallSite = 0x545603;
constexpr uint32_t brainCallSite = 0x509EC5;
constexpr uint32_t brainLoadSite = 0x509ECA;     // mov ebx, [eax + 0xB0]
constexpr uint32_t brainSkipTarget = 0x509F1F;
constexpr uint32_t rebuildCallSite = 0x4E39E6;
constexpr uint32_t constructCallSite = 0x5A8BBE;
constexpr uint32_t playerModelCallSite = 0x4E8F4D;
constexpr uint32_t streamCallSites[3] = {0x5C5DDD, 0x5C5E04, 0x5C5E92};
constexpr uint32_t aiCallSite = 0x569D3D;
constexpr uint32_t hunterActCallSite = 0x521EFF;

// Objects.
namespace entity {
constexpr uint32_t name = 0xAC;
}
namespace ped {
constexpr uint32_t hidden = 0x75;  // bit 3
constexpr uint32_t health = 0x7C;
constexpr uint32_t emitter = 0x88;
constexpr uint32_t model = 0xB8;
constexpr uint32_t inventory = 0x1BC;
constexpr uint32_t slot = 0x1C0;
constexpr uint32_t head = 0x2B4;
constexpr uint32_t brain = 0x300;  // the game's own; reached only through hunterBrainOf
constexpr uint32_t size = 0x1400;
}  // namespace ped
namespace head {
constexpr uint32_t hidden = 0x75;  // bit 3
constexpr uint32_t size = 0x200;
}  // namespace head
namespace brain {
constexpr uint32_t state = 0xB0;
constexpr uint32_t size = 0x100;
}  // namespace brain
namespace inventory {
constexpr uint32_t count = 0x8;
constexpr uint32_t items = 0xC;
constexpr uint32_t size = 0x10;
}  // namespace inventory
namespace item {
constexpr uint32_t definition = 0x6C;
constexpr uint32_t emitter = 0x88;
constexpr uint32_t size = 0x100;
}  // namespace item
namespace weapon {
constexpr uint32_t type = 0x1F4;
constexpr uint32_t size = 0x200;
}  // namespace weapon
namespace model {
constexpr uint32_t frame = 0x0;
constexpr uint32_t skeleton = 0x10;
constexpr uint32_t source = 0x30;  // the simulation's own: the clump a ped's model was made from
constexpr uint32_t size = 0x40;
}  // namespace model
namespace frame {
constexpr uint32_t matrix = 0x40;  // right, up, at, translation rows of four floats
constexpr uint32_t size = 0x80;
}  // namespace frame
namespace skeleton {
constexpr uint32_t boneCount = 0x0;
constexpr uint32_t descriptors = 0xC;
constexpr uint32_t transforms = 0x10;
constexpr uint32_t size = 0x20;
constexpr uint32_t descriptorSize = 8;
constexpr uint32_t transformSize = 32;
}  // namespace skeleton
namespace description {
constexpr uint32_t kind = 0x4;
constexpr uint32_t clump = 0x20;
constexpr uint32_t size = 0x40;
constexpr uint32_t localPlayerKind = 527;
}  // namespace description
namespace frontend {
constexpr uint32_t textTable = 0x8;
constexpr uint32_t size = 0x40;
}  // namespace frontend
namespace textEntry {
constexpr uint32_t string = 0xC;
constexpr uint32_t size = 0x20;
}  // namespace textEntry

}  // namespace mp::sim::layout
