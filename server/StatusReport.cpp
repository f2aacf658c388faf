/*
 * Reports the room's state to its operator in two shapes: writeStatusLines formats console lines
 * and hands each to a caller-given write function, while formatStatusJson fills a caller's buffer
 * with one JSON object that writeStatusFile then writes over the status file in one piece. Both
 * read the shared room, peers and traffic tables at the moment of the call. Only the web address
 * is kept here, and setStatusWebAddress sets it beforehand. Times are shown as how long ago
 * something happened, measured against the caller's now.
 */
#include "server/StatusReport.h"

#include <cstdarg>
#include <cstdio>

#include "server/AssetRegistry.h"
#include "server/Events.h"
#include "server/Membership.h"
#include "server/Room.h"
#include "server/Traffic.h"

namespace mp {
namespace {

// Appends to a fixed buffer; once anything did not fit, the whole text counts as not fitting.
struct Text {
    char* out;
    size_t capacity;
    size_t used;
    bool overflow;

    void add(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
    {
        if (overflow)
            return;
        va_list arguments;
        va_start(arguments, format);
        const int n = std::vsnprintf(out + used, capacity - used, format, arguments);
        va_end(arguments);
        // vsnprintf returns the length the text would have had, so a result equal to the space
        // left means the terminator did not fit. Example: with capacity 10 and used 8, adding "ab"
        // gives n=2, which is not below 2, so overflow is set and used stays 8. Once overflow is
        // set, every later add returns at once.
        if (n < 0 || size_t(n) >= capacity - used)
            overflow = true;
        else
            used += size_t(n);
    }

    // A JSON string: quotes, backslashes and control bytes escaped (names are checked printable
    // ASCII on arrival, but the file must stay valid whatever a name holds).
    void addString(const char* text, size_t size) {
        add("\"");
        // Stops after size bytes or at the first NUL, whichever comes first, so a fixed-size name
        // field without a terminator is still bounded.
        for (size_t i = 0; i < size && text[i] != 0; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            // Bytes from 0x7F up are escaped one at a time in the u-escape form, so multi-byte
            // text comes out as separate code points rather than as its original characters.
            if (c == '"' || c == '\\')
                add("\\%c", c);
            else if (c < 0x20 || c >= 0x7F)
                add("\\u%04x", unsigned(c));
            else
                add("%c", c);
        }
        add("\"");
    }
};

// Hours do not wrap at a day. Example: 3723456 ms is 3723 s, printed as "1:02:03"; the sub-second
// part is dropped.
void formatUptime(uint64_t ms, char out[32]) {
    const uint64_t seconds = ms / 1000;
    std::snprintf(out, 32, "%llu:%02u:%02u", static_cast<unsigned long long>(seconds / 3600),
                  unsigned(seconds / 60 % 60), unsigned(seconds % 60));
}

// Empty until setStatusWebAddress is called. 24 bytes hold the longest dotted IPv4 address with a
// five-digit port, and snprintf cuts anything longer.
char webAddress[24];

// Returns 0 when then lies after now, so an uptime or a silence never wraps around as an unsigned
// value.
uint64_t since(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

unsigned long long ull(uint64_t value) { return static_cast<unsigned long long>(value); }

}  // namespace

void writeStatusLines(uint64_t now, void (*write)(const char* line)) {
    char line[160], uptime[32];
    formatUptime(since(now, room.startedAt), uptime);
    std::snprintf(line, sizeof line, "Room: %s | UDP %u | up %s\n", room.modeName ? room.modeName : "",
                  unsigned(room.port), uptime);
    write(line);
    if (room.started)
        std::snprintf(line, sizeof line, "Match: running on map %u%s\n", unsigned(room.matchMap),
                      room.storyMode ? " (story)" : "");
    else
        std::snprintf(line, sizeof line, "Match: not started\n");
    write(line);
    std::snprintf(line, sizeof line, "Players: %u of %u\n", count(), unsigned(roomCapacity));
    write(line);
    for (const Peer& peer : peers) {
        if (!occupied(peer))
            continue;
        char address[24];
        formatPeerAddress(peer.address, address);
        // The skin revision is reported only while the room shares assets; otherwise it is 0.
        const uint32_t skin = room.shareAssets ? publishedAvatarRevision(peer.id, peer.pose.skin) : 0;
        std::snprintf(line, sizeof line, "  id=%u name=%s address=%s heard=%llu ms ago skin=%u%s\n", unsigned(peer.id),
                      peer.name, address, ull(since(now, peer.lastSeen)), unsigned(skin),
                      peer.id == room.hostId ? " host" : "");
        write(line);
    }
}

void setStatusWebAddress(const char* address) {
    // A null address is stored as empty text, which formatStatusJson writes as JSON null.
    std::snprintf(webAddress, sizeof webAddress, "%s", address ? address : "");
}

size_t formatStatusJson(uint64_t now, char* out, size_t capacity) {
    // With no room at all, not even a terminator can be written, so out is left untouched.
    if (capacity == 0)
        return 0;
    Text t{out, capacity, 0, false};
    t.add("{\"room\":");
    t.addString(room.modeName ? room.modeName : "", 32);
    t.add(",\"port\":%u,\"uptime_ms\":%llu,\"match\":{\"started\":%s,", unsigned(room.port),
          ull(since(now, room.startedAt)), room.started ? "true" : "false");
    if (room.started)
        t.add("\"map\":%u,\"story_mode\":%s},", unsigned(room.matchMap), room.storyMode ? "true" : "false");
    else
        t.add("\"map\":null,\"story_mode\":false},");
    t.add("\"host_id\":%u,\"capacity\":%u,\"web\":", unsigned(room.hostId), unsigned(roomCapacity));
    if (webAddress[0] != 0)
        t.addString(webAddress, sizeof webAddress);
    else
        t.add("null");
    t.add(",\"players\":[");
    bool first = true;
    for (const Peer& peer : peers) {
        if (!occupied(peer))
            continue;
        char address[24];
        formatPeerAddress(peer.address, address);
        // first keeps the separating comma off the first player only.
        t.add("%s{\"id\":%u,\"name\":", first ? "" : ",", unsigned(peer.id));
        t.addString(peer.name, sizeof peer.name);
        t.add(",\"address\":\"%s\",\"last_heard_ms\":%llu}", address, ull(since(now, peer.lastSeen)));
        first = false;
    }
    const TrafficCounters& s = trafficLastSecond;
    t.add("],\"per_second\":{\"datagrams_in\":%llu,\"bytes_in\":%llu,\"datagrams_out\":%llu,\"bytes_out\":%llu},",
          ull(s.datagramsIn), ull(s.bytesIn), ull(s.datagramsOut), ull(s.bytesOut));
    t.add("\"dropped_per_second\":{\"malformed\":%llu,\"rate_limit\":%llu,\"unknown_sender\":%llu,\"banned\":%llu},",
          ull(s.malformed), ull(s.rateLimited), ull(s.unknownSender), ull(s.banned));
    const TrafficCounters& a = traffic;
    t.add("\"dropped_total\":{\"malformed\":%llu,\"rate_limit\":%llu,\"unknown_sender\":%llu,\"banned\":%llu}}\n",
          ull(a.malformed), ull(a.rateLimited), ull(a.unknownSender), ull(a.banned));
    // On overflow the partial text is discarded and out becomes empty text, so a reader never gets
    // a cut-off JSON object.
    if (t.overflow) {
        out[0] = 0;
        return 0;
    }
    return t.used;
}

platform::ReplaceResult writeStatusFile(const char* path, uint64_t now) {
    // Static so the 4096-byte buffer is not on the stack; calls must therefore not overlap.
    static char json[statusJsonCapacity];
    const size_t length = formatStatusJson(now, json, sizeof json);
    // A zero length leaves the existing file in place instead of replacing it with nothing.
    if (length == 0)
        return platform::ReplaceResult::refused;
    return platform::replaceFileWhole(path, json, length);
}

}  // namespace mp
