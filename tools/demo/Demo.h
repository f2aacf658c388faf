#pragma once
// The co-op demo: three korva-sim games (or a full room of eight) and the room server the first one
// hosts from its menu play one scripted session; what each game showed is gathered into a report
// with a timeline, the games' final states, their tracks for the picture, what the link carried
// and a verdict.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mp::demo {

inline constexpr uint16_t roomPort = 27920;  // a hosting game's room always listens here
inline constexpr int defaultGames = 3;
inline constexpr int maxGames = 8;  // a full room
// The players in the order they join; the name after the last is the one a full room turns away.
inline constexpr const char* gameNames[maxGames + 1] = {"Ann", "Bob", "Cid", "Dan", "Eve", "Fay", "Gus", "Hal", "Ivy"};
inline constexpr const char* firstLevel = "A01_Escape_Asylum";
inline constexpr const char* nextLevel = "A02_The_Old_House";

struct Point {
    float x = 0, z = 0;
};

// The door the scenario opens, and where the first level has it.
inline constexpr const char* storeDoor = "asylum_store_door(SD)";
inline constexpr Point storeDoorAt{0, 20};

// The checkpoint Ann passes on the next level, the first of the two every level has.
inline constexpr const char* agreedCheckpoint = "save_A02_The_Old_House_01";

struct Options {
    int players = defaultGames;  // 2 to maxGames games in the room
    std::string buildDir;   // KRVServer, korva-sim (and korva-lossy with lossy)
    std::string outDir;     // the picture and the games' folders go here
    bool lossy = false;     // each guest reaches the room through a korva-lossy relay
    std::string lossyArgs = "--loss 0.1 --delay 100 --jitter 30 --duplicate 0.02 --reorder 0.02";
    uint32_t seed = 1;
    bool verbose = false;   // every line the games print goes to standard error
    // Ann's game in korva-native.exe from this Windows build folder (with korva.asi and KRVServer.exe),
    // run by launcher; her hosted room is then KRVServer.exe. Empty: every game is a korva-sim.
    std::string nativeDir;
    std::string launcher = "wine";
};

struct Event {
    uint64_t ms = 0;  // since the demo started
    int game = -1;    // -1: the demo itself
    std::string text;
};

// Positions over the session as one game showed them, on the first level.
struct Tracks {
    std::map<uint32_t, std::vector<Point>> players;  // by player id: its own and its replicas
    std::map<std::string, std::vector<Point>> hunters;
    std::map<std::string, bool> hunterDead;          // at the last sample
};

struct Traffic {
    uint64_t ms = 0, sent = 0, received = 0;  // UDP payload bytes
    uint64_t sentDatagrams = 0, receivedDatagrams = 0;
    std::map<unsigned, uint64_t> sentByKind, receivedByKind;  // by packet kind
    uint64_t worlds = 0;                                      // room snapshots taken
};

// A game's frames over a span, in milliseconds: their work and the spacing of their starts.
struct FrameTimes {
    uint32_t frames = 0;
    double workMedian = 0, workLongest = 0, spacingMedian = 0, spacingLongest = 0;
};

// The room server's cost over the first level, as the system accounts it.
struct RoomCost {
    int pid = -1;
    double cpuPercent = 0;     // of one core
    double residentKiB = 0, peakResidentKiB = 0;
    uint64_t spanMs = 0;
    std::string loadAverage;   // the machine's, at the end of the span (other work on it shows here)
};

// A full room: what a ninth game was told, and the room's cadence to the others while one was stopped.
struct FullRoomTrials {
    bool ninthTried = false;
    std::string ninthStatus;        // the ninth game's last status
    bool stopTried = false;
    int stoppedGame = -1;
    uint64_t stoppedMs = 0;
    double worldRateBefore[maxGames] = {};  // snapshots a second each game took on the first level
    double worldRateDuring[maxGames] = {};  // and while the stopped game was stopped
    bool stoppedRecovered = false;          // it took snapshots again afterwards, still in the room
};

// What one game ended with.
struct GameState {
    uint32_t ownId = 0;
    bool inNextLevel = false;
    std::vector<std::string> deadHunters;      // on the first level, at its last sample
    std::map<std::string, bool> doorsOpen;     // the doors the scenario uses
    float liftHeight = -1;
    uint64_t checkpointId = 0;
    uint32_t checkpointSequence = 0;
    bool sawChat = false;
    std::map<int, std::string> skinsShown;     // by skinned game: the model file its replica wears here
    Traffic levelStart, levelEnd;
    FrameTimes frames;                         // on the first level
    Tracks tracks;
    int exitCode = -1;                         // -1 still running at the end
    std::string failure;                       // the game's last words when a step failed
};

struct Check {
    std::string what;
    bool held = false;
    std::string detail;
};

struct Report {
    int gameCount = defaultGames;
    std::vector<Event> events;
    GameState games[maxGames];
    RoomCost room;
    FullRoomTrials trials;
    std::vector<Check> checks;
    bool completed = false;  // the scenario ran to its end
    bool agreed = false;     // completed and every check held
    uint64_t wallMs = 0;
    std::string error;       // why the scenario stopped, when it did
    std::string picture;     // path of the SVG written
};

// The games that wear a custom skin the room shares: Bob, and Eve in a room of five or more.
bool wearsSkin(int game, int gameCount);

// Plays the session. False when it could not run to its end (report.error says why); the report
// holds whatever was seen up to then either way.
bool runDemo(const Options& options, Report& report);

// Fills report.checks and report.agreed from the games' states.
void judge(Report& report);

// The timeline, one line per event with a column per game, the checks, the traffic by kind, the
// frame times, the room's cost and the verdict.
std::string formatReport(const Report& report);
std::string verdictLine(const Report& report);

// An SVG picture: one panel per game, the first level from above with every player's and hunter's
// track as that game showed it.
std::string renderPicture(const Report& report);

}  // namespace mp::demo
