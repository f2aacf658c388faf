// korva-lossy's link core per datagram: the chances drawn, the copy into the pool, the timer
// queue in and out, with the sends counted rather than made (the socket calls are the kernel's).
#include <benchmark/benchmark.h>

#include <memory>

#include "tools/lossy/LossyLink.h"

namespace {

namespace lossy = mp::lossy;
using mp::platform::SocketAddress;

uint64_t sends = 0;
mp::platform::Socket openFake() { return 100; }
void closeFake(mp::platform::Socket) {}
bool sendFake(mp::platform::Socket, const void*, size_t, const SocketAddress&) {
    ++sends;
    return true;
}

// A game sends one datagram a millisecond and the server answers each; the link holds about
// 100 ms of them at once with the settings of the lossy session test.
void BM_LinkPerDatagram(benchmark::State& state) {
    auto link = std::make_unique<lossy::LossyLink>();
    const lossy::LossSettings settings{0.1, 100, 30, 0.02, 0.05};
    lossy::lossyStart(*link, settings, 1, {mp::platform::loopbackIp, 27920}, 7,
                      lossy::LossyIo{&openFake, &closeFake, &sendFake});
    const SocketAddress game{mp::platform::loopbackIp, 5000};
    uint8_t datagram[200] = {};
    uint64_t now = 0;
    for (auto _ : state) {
        lossy::lossyFromGame(*link, datagram, sizeof datagram, game, now);
        lossy::lossyFromServer(*link, 0, datagram, sizeof datagram, link->server, now);
        lossy::lossyPump(*link, now);
        ++now;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2);
    benchmark::DoNotOptimize(sends);
}
BENCHMARK(BM_LinkPerDatagram);

}  // namespace

BENCHMARK_MAIN();
