// Steps whose owners have not landed yet: replicas wear the body model.
#include "client/scene/SceneSeams.h"

namespace mp {

host::Addr replicaClump(const char*, bool, uint64_t, uint32_t, uint32_t, const platform::SocketAddress&) { return 0; }

}  // namespace mp
