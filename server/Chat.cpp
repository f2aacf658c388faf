// Chat lines: accepted at most one per 450 ms per player, acknowledged, kept in the room's log.
#include "protocol/Framing.h"
#include "protocol/Sequence.h"
#include "protocol/Strings.h"
#include "protocol/Validators.h"
#include "server/Handlers.h"
#include "server/Membership.h"
#include "server/Send.h"

namespace mp {

void handleChat(Socket socket, const ChatPacket& packet, const SocketAddress& source, uint64_t now) {
    if (!validChat(packet.text, sizeof packet.text) || packet.chatSequence == 0)
        return;
    Peer* peer = peerByToken(packet.token, source);
    if (peer == nullptr)
        return;
    if (isNewer(packet.chatSequence, peer->chatSequence)) {
        // Too soon after the last line: no acknowledgement, so the client repeats it later.
        if (peer->chatSequence != 0 && now < peer->lastChatAt + 450)
            return;
        peer->chatSequence = packet.chatSequence;
        peer->lastChatAt = now;
        ChatLine* lines = room.chat.lines;
        for (int i = 0; i + 1 < chatLines; ++i)
            lines[i] = lines[i + 1];
        room.chat.chatSequence = advanceSequence(room.chat.chatSequence);
        ChatLine& newest = lines[chatLines - 1];
        newest.sequence = room.chat.chatSequence;
        copyText(newest.name, peer->name);
        copyText(newest.text, packet.text);
    }
    if (packet.chatSequence == peer->chatSequence) {
        AckPacket ack = makePacket<AckPacket>(kAck);
        ack.token = peer->token;
        ack.chatSequence = packet.chatSequence;
        sendRoomPacket(socket, source, ack);
    }
}

}  // namespace mp
