#pragma once
// The operator's page (server/web/page.html), built into the program so the room stays one file.
#include <cstddef>

namespace mp {

extern const char webPage[];
extern const size_t webPageSize;

}  // namespace mp
