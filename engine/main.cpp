// torvan: the engine. Runs the game in a data folder until its scripts quit;
// "torvan --help" lists the options.
#include "application/engine_application.h"
#include "application/process_entry.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    kvr::platform::install();
    return process_entry(argc, argv, engine_hooks());
}
