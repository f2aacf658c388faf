// korva-health: the room's health check inside its container image, where there is no shell and
// no HTTP client. Asks the room's web side for /healthz on 127.0.0.1 and exits 0 on 200 (the tick
// runs on time), 1 on any other answer, no answer within two seconds, or a bad port.
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fputs("Usage: korva-health PORT   (GET http://127.0.0.1:PORT/healthz; exit 0 on 200)\n",
                   argc == 2 ? stdout : stderr);
        return argc == 2 ? 0 : 2;
    }
    char* end = nullptr;
    const long port = std::strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || port < 1 || port > 65535) {
        std::fputs("korva-health: PORT is a number from 1 to 65535\n", stderr);
        return 2;
    }
    httplib::Client client("127.0.0.1", int(port));
    client.set_connection_timeout(2, 0);
    client.set_read_timeout(2, 0);
    client.set_write_timeout(2, 0);
    const httplib::Result result = client.Get("/healthz");
    if (!result) {
        std::fprintf(stderr, "korva-health: no answer on port %ld\n", port);
        return 1;
    }
    if (result->status != 200) {
        std::fprintf(stderr, "korva-health: /healthz answered %d\n", result->status);
        return 1;
    }
    return 0;
}
