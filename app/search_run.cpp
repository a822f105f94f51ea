// The search run. Until it is built the search button does nothing.

#include "search_run.h"

namespace lexavo::app {

void check_and_start_search() {}

}  // namespace lexavo::app
