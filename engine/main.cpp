// torvan: the engine. Runs the game in a data folder until its scripts quit;
// "torvan --help" lists the options.
#include "application/engine_application.h"
#include "application/process_entry.h"
#include "application/start_up.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    kvr::platform::install();
    // Before the application exists: its first member starts the physics kit
    // through what the registration installs.
    kvr::start_up();
    return process_entry(argc, argv, engine_hooks());
}
