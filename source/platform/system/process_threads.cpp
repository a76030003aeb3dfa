#include "utility/system/process_threads.h"

#include <sys/single_threaded.h>

namespace kvr {

// An address constant: set before any code runs, so static initialisers may use it.
const char* const process_single_threaded = &__libc_single_threaded;

}  // namespace kvr
