// A base that runs the engine's start-up (application/start_up.h) up to a
// library before the members of the class deriving from it are made: an
// object factory of the test's own takes the classes that are registered
// when it is made.
#pragma once

#include "application/start_up.h"

namespace kvr::test {

template <StartUpLibrary last>
struct StartedUp {
    StartedUp() { start_up<last>(); }
};

}  // namespace kvr::test
