#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>

#include "skins/CacheLayout.h"
#include "skins/LocalPaths.h"
#include "skins/NameRules.h"

namespace mp {
namespace {

// Lines longer than this cannot be entries this system looks for and are skipped whole.
constexpr size_t maxManifestLine = 4096;
constexpr size_t digestLength = 64;

bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? char(b[i] - 'A' + 'a') : b[i];
        if (x != y) return false;
    }
    return true;
}

bool lowercaseDigest(std::string_view digest) {
    if (digest.size() != digestLength) return false;
    for (char c : digest)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

enum class Entry { skip, found, refused };

// One manifest line: where the model or texture it names lies, if it names one of them.
Entry readEntry(std::string_view line, std::string_view wanted, std::filesystem::path& location) {
    size_t kindEnd = line.find('\t');
    if (kindEnd == std::string_view::npos) return Entry::skip;
    size_t digestEnd = line.find('\t', kindEnd + 1);
    if (digestEnd == std::string_view::npos) return Entry::skip;
    size_t sizeEnd = line.find('\t', digestEnd + 1);
    if (sizeEnd == std::string_view::npos) return Entry::skip;
    std::string_view path = line.substr(sizeEnd + 1);
    if (!sameText(path, wanted)) return Entry::skip;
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
    return Entry::refused;
}

}  // namespace

std::filesystem::path assetManifest(const std::filesystem::path& root, const platform::SocketAddress& server) {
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
    if (!avatarTextureName(name, textureName)) return false;
    try {
        std::error_code error;
        std::filesystem::path manifest = assetManifest(root, server);
        if (manifest.empty() || !std::filesystem::exists(root, error) || !std::filesystem::exists(manifest, error))
            return false;
        if (!safeLocal(root, manifest.lexically_relative(root))) return false;
        std::ifstream file(manifest, std::ios::binary);
        if (!file) return false;

        std::string wantedModel = std::string(modelsFolder) + "/" + name;
        std::string wantedTexture = std::string(modelsFolder) + "/" + textureName;
        std::filesystem::path modelLocation, textureLocation;
        char line[maxManifestLine];
        while (modelLocation.empty() || textureLocation.empty()) {
            file.getline(line, sizeof line);
            if (file.bad()) return false;
            bool ended = file.eof();
            if (file.fail() && !ended) {  // longer than the buffer
                file.clear();
                file.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
                continue;
            }
            size_t length = size_t(file.gcount());
            if (length == 0 && ended) break;
            if (!ended) --length;  // the line feed
            std::string_view text(line, length);
            for (auto [wanted, location] : {std::pair{&wantedModel, &modelLocation}, std::pair{&wantedTexture, &textureLocation}}) {
                Entry entry = readEntry(text, *wanted, *location);
                if (entry == Entry::refused) return false;
            }
            if (ended) break;
        }
        if (modelLocation.empty() || textureLocation.empty()) return false;
        if (!safeLocal(root, modelLocation) || !safeLocal(root, textureLocation)) return false;
        wchar_t modelPath[cachePathCapacity];
        wchar_t texturePath[cachePathCapacity];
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
    if (!validAvatarName(name)) return false;
    return cachedAvatarPair(executableRoot(), server, name, model, texture);
}

}  // namespace mp
