/*
 * Asks the kernel, over an rtnetlink socket, which route it would use for one IPv4 address and
 * reports whether that address is reachable without a gateway. onLinkRoute builds and sends a
 * single RTM_GETROUTE request, waits for the kernel's reply, and hands each candidate message to
 * routeReplyVerdict, which parses it from a byte buffer with memcpy rather than casts.
 */
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Net.h"
#include "platform/posix/RouteReply.h"

namespace mp::platform {

namespace {

constexpr int replyWaitMs = 1000;

// Laid out as the exact wire message: header, route body and one RTA_DST attribute carrying the
// address; the static_assert below checks there is no padding.
struct RouteRequest {
    nlmsghdr header;
    rtmsg route;
    rtattr destinationAttribute;
    uint32_t destination;
};

}  // namespace

int routeReplyVerdict(const uint8_t* data, size_t length, uint32_t sequence, uint32_t portId) {
    if (length < sizeof(nlmsghdr))
        return 0;
    nlmsghdr header;
    std::memcpy(&header, data, sizeof header);
    // The length the message claims must cover its own header and fit within the bytes received.
    if (header.nlmsg_len < sizeof header || header.nlmsg_len > length)
        return 0;
    // A reply may carry port 0 or our bound port; any other port, or another sequence, belongs to
    // a different query.
    if (header.nlmsg_seq != sequence || (header.nlmsg_pid != 0 && header.nlmsg_pid != portId))
        return -1;
    if (header.nlmsg_type != RTM_NEWROUTE || header.nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
        return 0;
    rtmsg route;
    std::memcpy(&route, data + NLMSG_HDRLEN, sizeof route);
    if (route.rtm_family != AF_INET)
        return 0;
    if (route.rtm_type == RTN_LOCAL || route.rtm_type == RTN_BROADCAST)
        return 1;
    if (route.rtm_type != RTN_UNICAST)
        return 0;
    // A unicast route is on-link when it names no next hop.
    size_t offset = NLMSG_LENGTH(NLMSG_ALIGN(sizeof(rtmsg)));
    size_t end = header.nlmsg_len;
    while (offset + sizeof(rtattr) <= end) {
        rtattr attribute;
        std::memcpy(&attribute, data + offset, sizeof attribute);
        if (attribute.rta_len < sizeof attribute || attribute.rta_len > end - offset)
            return 0;
        if (attribute.rta_type == RTA_GATEWAY || attribute.rta_type == RTA_VIA || attribute.rta_type == RTA_MULTIPATH)
            return 0;
        offset += RTA_ALIGN(attribute.rta_len);
    }
    return 1;
}

bool onLinkRoute(uint32_t ip) {
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    socklen_t localLength = sizeof local;
    // Binding with port 0 lets the kernel assign one; getsockname reads it back so replies can be
    // matched against it.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) {
        close(fd);
        return false;
    }

    constexpr uint32_t sequence = 1;
    RouteRequest request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = sequence;
    request.route.rtm_family = AF_INET;
    // A 32-bit destination prefix asks for the route to this one address; without NLM_F_DUMP the
    // kernel answers with a single route.
    request.route.rtm_dst_len = 32;
    request.destinationAttribute.rta_len = RTA_LENGTH(sizeof(uint32_t));
    request.destinationAttribute.rta_type = RTA_DST;
    request.destination = ip;
    static_assert(sizeof(RouteRequest) == NLMSG_LENGTH(sizeof(rtmsg)) + RTA_LENGTH(sizeof(uint32_t)));

    // A zeroed netlink address names the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) !=
        ssize_t(sizeof request)) {
        close(fd);
        return false;
    }

    alignas(nlmsghdr) uint8_t reply[8192];
    int verdict = -1;
    // A few tries in case something other than the kernel's answer arrives first.
    for (int attempt = 0; attempt < 8 && verdict < 0; ++attempt) {
        pollfd entry{fd, POLLIN, 0};
        // Each try waits up to replyWaitMs; a timeout or poll failure ends the search with verdict
        // still -1, which reports not on-link.
        int ready = poll(&entry, 1, replyWaitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        sockaddr_nl sender{};
        socklen_t senderLength = sizeof sender;
        ssize_t got = recvfrom(fd, reply, sizeof reply, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender),
                               &senderLength);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            break;
        }
        // Only the kernel (port 0) answers route queries.
        if (senderLength < sizeof sender || sender.nl_family != AF_NETLINK || sender.nl_pid != 0)
            continue;
        verdict = routeReplyVerdict(reply, size_t(got), sequence, local.nl_pid);
    }
    close(fd);
    return verdict == 1;
}

}  // namespace mp::platform
