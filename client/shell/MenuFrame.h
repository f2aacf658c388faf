#pragma once

namespace mp {

// The per-frame callback: runs once per rendered frame on the host's render thread.
void menuFrame();

}  // namespace mp
