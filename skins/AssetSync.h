#pragma once
#include <cstdint>
#include <filesystem>

// The room server's side of skin sharing: a TCP listener on the room's port number and one worker
// thread per connection, serving skin requests against the skin registry and, on the local link
// only, the game-folder catalogue.
namespace mp {

// Listens on ip:port (port in host order, ip in network order) and serves the folder of the
// running executable. With onLinkOnly, callers off the local link are refused and the catalogue
// is offered. True when listening; the room then runs without skin sharing otherwise.
bool startAssetServer(unsigned short port, unsigned int ip, bool onLinkOnly);

// The same over the given root folder. The port actually bound (useful with port 0) goes to
// boundPort when given.
bool startAssetServerAt(const std::filesystem::path& root, unsigned short port, unsigned int ip, bool onLinkOnly,
                        unsigned short* boundPort = nullptr);

// Asks every listening thread to end and waits until they and all the connections they accepted
// have ended. The room server never stops sharing; tests and benchmarks do.
void stopAssetServers();

// Connections being served right now (at most 8).
int activeAssetTransfers();
// Skin pairs sent or stored since start, and the bytes of their files.
struct AssetTransferCounts {
    uint64_t transfers;
    uint64_t bytes;
};
AssetTransferCounts assetTransferCounts();
// Replaces the time a caller has for its whole greeting (tests that hold every slot with idle
// callers); returns the previous limit.
uint32_t setAssetGreetingLimit(uint32_t milliseconds);

}  // namespace mp
