// Steps whose owners have not landed yet: no action is queued and replicas wear the body model.
#include "client/scene/SceneSeams.h"

namespace mp {

void queuePendingAction(const Action&, uint64_t) {}

host::Addr replicaClump(const char*, bool, uint64_t, uint32_t, uint32_t, const platform::SocketAddress&) { return 0; }

}  // namespace mp
