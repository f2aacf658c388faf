#pragma once
// The server tests call their byte-built datagrams Bytes.
#include "support/Datagram.h"

namespace mp::test {

using Bytes = Datagram;

}  // namespace mp::test
