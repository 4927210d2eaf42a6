#include "Module1.h"

namespace startup {

void Main() {}

} // namespace startup
