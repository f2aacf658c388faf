/*
 * Finds where a cached avatar's model and texture lie by reading a manifest file kept per server
 * in the cache folder. assetManifest names that file from the server's IPv4 address and port.
 * cachedAvatarPair reads the file line by line through ManifestLines and nextLine, offers each
 * line to readEntry for both wanted names, and stops once both are located. Each location must
 * pass safeLocal before it becomes a wide path, and the caller's arrays are written only when
 * everything succeeds.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/RegularFile.h"
#include "platform/Text.h"
#include "skins/CacheLayout.h"
#include "skins/LocalPaths.h"
#include "skins/NameRules.h"

namespace mp {
namespace {

// Lines longer than this cannot be entries this system looks for and are skipped whole.
constexpr size_t maxManifestLine = 4096;
constexpr size_t digestLength = 64;

// Exactly 64 characters of 0-9 and a-f; a single uppercase hex digit fails, so that CACHED line is
// refused.
bool lowercaseDigest(std::string_view digest) {
    if (digest.size() != digestLength) return false;
    for (char c : digest)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

enum class Entry { skip, found, refused };

// The manifest's lines, read block by block from the file it owns.
struct ManifestLines {
    platform::File file;
    // Counts down as blocks are read; left at zero together with at equal to filled marks the end
    // of the file.
    uint64_t left;  // bytes of the file not read yet
    char block[16384];
    // at is the next unread byte of block, and filled is how many bytes of block are valid.
    size_t at = 0, filled = 0;
    // The file is closed whenever the reader goes out of scope, which covers every early return of
    // cachedAvatarPair.
    ~ManifestLines() { platform::closeFile(file); }
};

enum class Line { read, end, failed };

// The next line, without its line feed; a line too long for line is skipped whole and reported
// with tooLong set.
Line nextLine(ManifestLines& lines, char (&line)[maxManifestLine], size_t& length, bool& tooLong) {
    length = 0;
    tooLong = false;
    bool any = false;
    for (;;) {
        if (lines.at == lines.filled) {
            // A last line without a line feed is still returned as read; after it, or after a
            // final line feed, the next call returns end.
            if (lines.left == 0) return any ? Line::read : Line::end;
            // Reads at most one block at a time; with 20000 bytes left, this reads 16384 bytes and
            // then 3616.
            const size_t want = lines.left < sizeof lines.block ? size_t(lines.left) : sizeof lines.block;
            if (!platform::readFile(lines.file, lines.block, want)) return Line::failed;
            lines.left -= want;
            lines.at = 0;
            lines.filled = want;
        }
        any = true;
        const char c = lines.block[lines.at++];
        if (c == '\n') return Line::read;
        // At most 4095 bytes are kept, but the rest of a long line is still consumed up to its
        // line feed, so the next call starts on a fresh line.
        if (length + 1 < maxManifestLine)
            line[length++] = c;
        else
            tooLong = true;
    }
}

// One manifest line: where the model or texture it names lies, if it names one of them.
Entry readEntry(std::string_view line, std::string_view wanted, std::filesystem::path& location) {
    // Lines hold kind, digest, size and path separated by tabs; the size field is never read, and
    // the path is everything after the third tab.
    size_t kindEnd = line.find('\t');
    if (kindEnd == std::string_view::npos) return Entry::skip;
    size_t digestEnd = line.find('\t', kindEnd + 1);
    if (digestEnd == std::string_view::npos) return Entry::skip;
    size_t sizeEnd = line.find('\t', digestEnd + 1);
    if (sizeEnd == std::string_view::npos) return Entry::skip;
    std::string_view path = line.substr(sizeEnd + 1);
    // Lines for other files are skipped before their kind is judged, so an unknown kind elsewhere
    // in the manifest does no harm.
    if (!platform::sameIgnoringCase(path, wanted)) return Entry::skip;
    std::string_view kind = line.substr(0, kindEnd);
    std::string_view digest = line.substr(kindEnd + 1, digestEnd - kindEnd - 1);
    if (kind == "LOCAL") {
        location = std::filesystem::path(std::string(path));  // matches an ASCII name, so plain ASCII
        return Entry::found;
    }
    if (kind == "CACHED" && lowercaseDigest(digest)) {
        location = std::filesystem::path(cacheFolder) / blobsFolder / (std::string(digest) + ".pack");
        return Entry::found;
    }
    // A matching line with an unknown kind or a malformed CACHED digest is refused, and
    // cachedAvatarPair then gives up entirely.
    return Entry::refused;
}

}  // namespace

std::filesystem::path assetManifest(const std::filesystem::path& root, const platform::SocketAddress& server) {
    // Port 0 or an empty root gives an empty path, which the caller treats as no manifest.
    if (server.port == 0 || root.empty()) return {};
    char address[16];
    platform::formatIpv4(server.ip, address);
    char name[80];
    std::snprintf(name, sizeof name, "manifest-%s-%u.tsv", address, unsigned(server.port));
    return root / cacheFolder / name;
}

bool cachedAvatarPair(const std::filesystem::path& root, const platform::SocketAddress& server,
                      const char (&name)[40], wchar_t (&model)[cachePathCapacity], wchar_t (&texture)[cachePathCapacity]) {
    char textureName[40];
    // The texture's name is derived from the model's name; if none can be derived, the lookup
    // fails at once.
    if (!avatarTextureName(name, textureName)) return false;
    try {
        std::error_code error;
        std::filesystem::path manifest = assetManifest(root, server);
        if (manifest.empty() || !std::filesystem::exists(root, error) || !std::filesystem::exists(manifest, error))
            return false;
        if (!safeLocal(root, manifest.lexically_relative(root))) return false;
        // left starts at 0 and fileSize fills it; after a failed open the destructor still
        // receives invalidFile.
        ManifestLines lines{platform::openRegularFile(manifest), 0};
        if (lines.file == platform::invalidFile || !platform::fileSize(lines.file, lines.left))
            return false;

        std::string wantedModel = std::string(modelsFolder) + "/" + name;
        std::string wantedTexture = std::string(modelsFolder) + "/" + textureName;
        std::filesystem::path modelLocation, textureLocation;
        char line[maxManifestLine];
        // The loop ends as soon as both names are located, so later lines, refused ones included,
        // are never read.
        while (modelLocation.empty() || textureLocation.empty()) {
            size_t length;
            bool tooLong;
            const Line read = nextLine(lines, line, length, tooLong);
            if (read == Line::failed) return false;
            if (read == Line::end) break;
            if (tooLong) continue;
            std::string_view text(line, length);
            // Each line is tried against both names; while one name is still missing, a later
            // match for the other overwrites its earlier location.
            for (auto [wanted, location] : {std::pair{&wantedModel, &modelLocation}, std::pair{&wantedTexture, &textureLocation}}) {
                Entry entry = readEntry(text, *wanted, *location);
                // One refused line for either name fails the whole lookup, even when the other
                // entries are good.
                if (entry == Entry::refused) return false;
            }
        }
        if (modelLocation.empty() || textureLocation.empty()) return false;
        if (!safeLocal(root, modelLocation) || !safeLocal(root, textureLocation)) return false;
        wchar_t modelPath[cachePathCapacity];
        wchar_t texturePath[cachePathCapacity];
        // Both paths are built in locals first, so the caller's model and texture arrays stay
        // untouched when either copy fails.
        if (!copyPath(root / modelLocation, modelPath) || !copyPath(root / textureLocation, texturePath)) return false;
        std::memcpy(model, modelPath, sizeof model);
        std::memcpy(texture, texturePath, sizeof texture);
        return true;
    } catch (...) {
        return false;
    }
}

bool cachedAvatarPair(const platform::SocketAddress& server, const char (&name)[40], wchar_t (&model)[cachePathCapacity],
                      wchar_t (&texture)[cachePathCapacity]) {
    // The public form checks the avatar name first and uses the executable's folder as root.
    if (!validAvatarName(name)) return false;
    return cachedAvatarPair(executableRoot(), server, name, model, texture);
}

}  // namespace mp
