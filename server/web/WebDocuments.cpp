/*
 * Builds the two documents the web side serves from one WebSnapshot: the room as JSON for the
 * page, and the counters in Prometheus text exposition format. Both are appended piece by piece to
 * a std::string through add, a printf-style helper. Player-supplied text goes through addString
 * and floats through addNumber, so the JSON stays valid. kindLabels maps packet kind numbers to
 * the names used in metric labels and returned by kindLabel; kinds without a name are skipped.
 * Nothing here keeps state between calls.
 */
#include "server/web/WebDocuments.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "platform/Net.h"

namespace mp {
namespace {

// The format attribute lets GCC and Clang check each call's arguments against its format; argument
// 2 is the format because out is argument 1.
void add(std::string& out, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Each piece is limited to 255 characters: with n=300, 255 are appended. A negative n, an encoding
// error, appends nothing.
void add(std::string& out, const char* format, ...) {
    char piece[256];
    va_list arguments;
    va_start(arguments, format);
    const int n = std::vsnprintf(piece, sizeof piece, format, arguments);
    va_end(arguments);
    if (n > 0)
        out.append(piece, size_t(n) < sizeof piece ? size_t(n) : sizeof piece - 1);
}

// Names and chat come from players: quotes, backslashes, control and non-ASCII bytes escaped.
void addString(std::string& out, const char* text, size_t size) {
    out += '"';
    for (size_t i = 0; i < size && text[i] != 0; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\')
            add(out, "\\%c", c);
        else if (c < 0x20 || c >= 0x7F)
            add(out, "\\u%04x", unsigned(c));
        else
            out += char(c);
    }
    out += '"';
}

// Positions come from players too: what is not a finite number is shown as none.
void addNumber(std::string& out, float value) {
    // NaN and infinities have no JSON form, so they become null; finite values keep two decimals.
    if (std::isfinite(value))
        add(out, "%.2f", double(value));
    else
        out += "null";
}

// %llu needs unsigned long long, which uint64_t need not be.
unsigned long long ull(uint64_t value) { return static_cast<unsigned long long>(value); }

template <class Value>
void addSeries(std::string& out, const char* name, const WebSnapshot& s, Value value) {
    // One JSON array per series, taken from samples 0 to sampleCount-1 through the value function;
    // all series share the same sample order.
    add(out, "\"%s\":[", name);
    for (int i = 0; i < s.sampleCount; ++i)
        add(out, "%s%llu", i ? "," : "", ull(value(s.samples[i])));
    out += ']';
}

// Indexed by packet kind number; null marks kind 0 and numbers without a name, which get no metric
// lines and a null kindLabel.
constexpr const char* kindLabels[highestKind + 1] = {
    nullptr,         "discover",     "room_info",      "hello",         "welcome",         "state",
    "world",         "leave",        "room_full",      "chat",          "chat_log",        "ack",
    "start",         "rig_up",       "rig_down",       "props_up",      "props_down",      "hunters_up",
    "hunters_down",  "hunter_rig_up", "hunter_rig_down", "actions_up",  "actions_down",    "identities_up",
    "identities_down", "world_objects_up", "world_objects_down", nullptr, nullptr, "interact",
    "checkpoint",    nullptr,        "challenge",      "join_proof",    "host_code_refused", "friendly_fire",
    "rendezvous_report", "rendezvous",
};

// Each family writes its HELP and TYPE lines once, then its samples. labelled writes the label
// text unescaped, so only fixed names are passed to it.
struct Metric {
    std::string& out;
    void family(const char* name, const char* type, const char* help) {
        add(out, "# HELP %s %s\n# TYPE %s %s\n", name, help, name, type);
    }
    void value(const char* name, uint64_t v) { add(out, "%s %llu\n", name, ull(v)); }
    void labelled(const char* name, const char* label, const char* text, uint64_t v) {
        add(out, "%s{%s=\"%s\"} %llu\n", name, label, text, ull(v));
    }
    void gauge(const char* name, const char* help, uint64_t v) {
        family(name, "gauge", help);
        value(name, v);
    }
    void counter(const char* name, const char* help, uint64_t v) {
        family(name, "counter", help);
        value(name, v);
    }
    template <class Field>
    void byKind(const char* name, const char* help, const WebSnapshot& s, Field field) {
        family(name, "counter", help);
        // Kind 0 is never a packet kind, so the loop starts at 1.
        for (uint16_t kind = 1; kind <= highestKind; ++kind)
            if (kindLabels[kind] != nullptr)
                labelled(name, "kind", kindLabels[kind], field(s.byKind[kind]));
    }
};

}  // namespace

// Numbers above highestKind give null instead of indexing past the table.
const char* kindLabel(uint16_t kind) { return kind <= highestKind ? kindLabels[kind] : nullptr; }

std::string roomJson(const WebSnapshot& s) {
    std::string out;
    // Reserving up front avoids repeated growth; the string still grows if the room needs more.
    out.reserve(32768);
    add(out, "{\"publication\":%llu,\"uptime_ms\":%llu,\"room\":{\"mode\":", ull(s.publication), ull(s.uptimeMs));
    addString(out, s.mode, sizeof s.mode);
    out += ",\"address\":";
    addString(out, s.addressLine, sizeof s.addressLine);
    add(out, ",\"port\":%u,\"started\":%s,\"story\":%s,\"map\":%u,\"map_revision\":%u,\"host_id\":%u,",
        unsigned(s.port), s.started ? "true" : "false", s.storyMode ? "true" : "false", unsigned(s.map),
        unsigned(s.mapRevision), unsigned(s.hostId));
    add(out, "\"capacity\":%u,\"tick_rate\":%u},\"players\":[", unsigned(s.capacity), unsigned(s.tickRate));
    for (int i = 0; i < s.playerCount; ++i) {
        const WebPlayer& p = s.players[i];
        add(out, "%s{\"id\":%u,\"name\":", i ? "," : "", unsigned(p.id));
        addString(out, p.name, sizeof p.name);
        add(out, ",\"host\":%s,\"address\":\"%s\",\"map\":%u,\"since_state_ms\":%llu,", p.host ? "true" : "false",
            p.address, unsigned(p.map), ull(p.sinceStateMs));
        add(out, "\"datagrams_in\":%u,\"bytes_in\":%u,\"datagrams_out\":%u,\"bytes_out\":%u,\"x\":", p.datagramsIn,
            p.bytesIn, p.datagramsOut, p.bytesOut);
        addNumber(out, p.x);
        out += ",\"y\":";
        addNumber(out, p.y);
        out += ",\"z\":";
        addNumber(out, p.z);
        out += ",\"trail\":[";
        for (int t = 0; t < p.trailCount; ++t) {
            // Each trail point is a two-element [x,z] array.
            out += t ? ",[" : "[";
            addNumber(out, p.trailX[t]);
            out += ',';
            addNumber(out, p.trailZ[t]);
            out += ']';
        }
        out += "]}";
    }
    out += "],\"chat\":[";
    bool first = true;
    for (const ChatLine& line : s.chat) {
        // Sequence 0 marks an unused chat slot; first tracks the comma because skipped slots break
        // a test on the index.
        if (line.sequence == 0)
            continue;
        add(out, "%s{\"sequence\":%u,\"name\":", first ? "" : ",", unsigned(line.sequence));
        addString(out, line.name, sizeof line.name);
        out += ",\"text\":";
        addString(out, line.text, sizeof line.text);
        out += '}';
        first = false;
    }
    out += "],\"events\":[";
    for (int i = 0; i < s.eventCount; ++i) {
        const WebEvent& e = s.events[i];
        add(out, "%s{\"number\":%llu,\"at_ms\":%llu,\"line\":", i ? "," : "", ull(e.number), ull(e.atMs));
        addString(out, e.line, sizeof e.line);
        out += '}';
    }
    out += "],\"banned\":[";
    // Bounded by both the count and maxBans, so a count above the array size cannot read past it.
    for (uint32_t i = 0; i < s.bans && i < uint32_t(maxBans); ++i) {
        char dotted[16];
        platform::formatIpv4(s.banned[i], dotted);
        add(out, "%s\"%s\"", i ? "," : "", dotted);
    }
    out += "],\"history\":{";
    addSeries(out, "second", s, [](const WebSample& w) { return w.second; });
    out += ',';
    addSeries(out, "players", s, [](const WebSample& w) { return uint64_t(w.players); });
    out += ',';
    addSeries(out, "world_rate", s, [](const WebSample& w) { return uint64_t(w.worldRate); });
    out += ',';
    addSeries(out, "tick_rate", s, [](const WebSample& w) { return uint64_t(w.tickRate); });
    out += ',';
    addSeries(out, "bytes_in", s, [](const WebSample& w) { return w.bytesIn; });
    out += ',';
    addSeries(out, "bytes_out", s, [](const WebSample& w) { return w.bytesOut; });
    out += "}}\n";
    return out;
}

// Process figures appear only when usage is given, and skin figures only while sharing is on.
std::string metricsText(const WebSnapshot& s, const platform::ProcessUsage* usage, bool tickOnTime) {
    std::string out;
    out.reserve(16384);
    Metric m{out};
    m.gauge("korva_players", "Players in the room.", uint64_t(s.playerCount));
    m.gauge("korva_player_slots", "Players the room can hold.", s.capacity);
    m.gauge("korva_match_started", "1 while a match runs.", s.started ? 1 : 0);
    m.gauge("korva_match_map", "The map of the match running, or of the last one.", s.map);
    m.gauge("korva_map_revision", "The map revision: it changes whenever the match map does.", s.mapRevision);
    m.gauge("korva_tick_on_time", "1 while the last tick is at most one second late.", tickOnTime ? 1 : 0);
    m.counter("korva_ticks_total", "Ticks run.", s.ticks.ticks);
    m.counter("korva_late_ticks_total", "Ticks that began more than one tick period after they were due.",
              s.ticks.late);
    m.byKind("korva_datagrams_received_total", "Datagrams received, by packet kind.", s,
             [](const DatagramTraffic& k) { return k.datagramsIn; });
    m.byKind("korva_bytes_received_total", "Bytes received, by packet kind.", s,
             [](const DatagramTraffic& k) { return k.bytesIn; });
    m.byKind("korva_datagrams_sent_total", "Datagrams sent, by packet kind.", s,
             [](const DatagramTraffic& k) { return k.datagramsOut; });
    m.byKind("korva_bytes_sent_total", "Bytes sent, by packet kind.", s, [](const DatagramTraffic& k) { return k.bytesOut; });
    // Written by hand because these counters are labelled by reason, not by packet kind.
    m.family("korva_datagrams_dropped_total", "counter", "Datagrams dropped, by reason.");
    m.labelled("korva_datagrams_dropped_total", "reason", "malformed", s.traffic.malformed);
    m.labelled("korva_datagrams_dropped_total", "reason", "rate_limit", s.traffic.rateLimited);
    m.labelled("korva_datagrams_dropped_total", "reason", "unknown_sender", s.traffic.unknownSender);
    m.labelled("korva_datagrams_dropped_total", "reason", "banned", s.traffic.banned);
    m.counter("korva_joins_total", "Players who joined.", s.eventCounts.joins);
    m.counter("korva_leaves_total", "Players who left, for any reason.", s.eventCounts.leaves);
    m.counter("korva_kicks_total", "Players kicked.", s.eventCounts.kicks);
    m.counter("korva_bans_total", "Players banned.", s.eventCounts.bans);
    m.counter("korva_host_changes_total", "Times the room chose a host.", s.eventCounts.hostChanges);
    m.counter("korva_matches_started_total", "Matches started.", s.eventCounts.matchesStarted);
    m.gauge("korva_banned_addresses", "Addresses on the ban list.", s.bans);
    if (s.skins.sharing) {
        m.counter("korva_skin_transfers_total", "Skin pairs sent to or stored from players.", s.skins.transfers);
        m.counter("korva_skin_transfer_bytes_total", "Bytes of the skin files transferred.", s.skins.bytes);
    }
    if (usage != nullptr) {
        m.family("process_cpu_seconds_total", "counter", "Processor time used by the room, user and system.");
        // CPU time is fractional, so it bypasses value, which prints whole numbers.
        add(out, "process_cpu_seconds_total %.3f\n", usage->cpuSeconds);
        m.gauge("process_resident_memory_bytes", "Memory resident now.", usage->residentBytes);
    }
    return out;
}

}  // namespace mp
