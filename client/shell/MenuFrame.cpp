#include "client/shell/MenuFrame.h"

namespace mp {

void menuFrame() {}

}  // namespace mp
