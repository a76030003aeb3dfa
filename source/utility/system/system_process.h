// The process's own executable and the starting of other programs.
//
// executable_path answers where the running program's file is (the process
// entry takes the executable's folder from it). run_program starts a
// program for the scripts: the command line is split into words
// (command_line.h) and the first word is the program, found along PATH when
// it has no '/'; no shell runs, so nothing in the line is interpreted
// beyond the splitting. The program starts in working_directory (the data
// directory) with this process's environment; this process's descriptors
// other than standard input, output and error are not handed on.
//
// Results of run_program: -1 when the program could not be started (an
// empty line, a program that is not there or not executable, a working
// directory that is not there); 1 at once when wait is false (a program
// that fails after it started still answers 1; the system reaps it);
// otherwise, after waiting without a time limit, its exit status (0..255),
// or -1 when it ended by a signal or the wait failed.
//
// Main thread (run_program blocks while it waits). Nothing throws beyond
// std::bad_alloc once a layer is installed.
//
// The engine names what it needs here as the ProcessLayer; the platform's
// system role implements it (platform/system/process.cpp) and installs it at
// start-up. The calls go to the installed layer and throw std::logic_error
// "[Platform] No process layer installed" when there is none.
#pragma once

#include <string>

namespace kvr::platform {

// Absolute and with every link resolved; empty when the system does not
// tell.
std::string executable_path();

int run_program(const std::string& command_line, bool wait, const std::string& working_directory);

// The user's requests to end the program (SIGINT, SIGTERM, and SIGHUP from
// a closed terminal or a dropped session, unless the program was started
// with it ignored, as nohup does) call on_stop,
// which must be safe to call from a signal handler (it may only set a
// flag). When on_overdue is given and stop_taken is not called within
// grace_seconds of the request, on_overdue is called likewise (the program
// is stuck: it stops what runs); when stop_taken is not called within ten
// times grace_seconds more either (a wait in native code that no script ends),
// the process ends as the signal would have ended it, with a line on
// standard error. A second request ends the process at once, as if
// unhandled. Null puts the system's default handling back and drops
// a pending on_overdue.
void watch_stop_signals(void (*on_stop)() noexcept, void (*on_overdue)() noexcept = nullptr,
                        unsigned grace_seconds = 0);
// The program acts on the request: on_overdue will not be called.
void stop_taken();
// The exit code by which a shell tells the signal of the first request since
// watch_stop_signals: 130 for Ctrl-C (SIGINT), 143 for SIGTERM, 129 for
// SIGHUP; 0 while there was none.
int stop_exit_code();

// What the platform implements: the calls above, as they describe them.
class ProcessLayer {
public:
    virtual std::string executable_path() = 0;
    virtual int run_program(const std::string& command_line, bool wait,
                            const std::string& working_directory) = 0;
    virtual void watch_stop_signals(void (*on_stop)() noexcept, void (*on_overdue)() noexcept,
                                    unsigned grace_seconds) = 0;
    virtual void stop_taken() = 0;
    virtual int stop_exit_code() = 0;

protected:
    ~ProcessLayer() = default;
};

// Installs the layer (null: none) and answers the one it replaces.
ProcessLayer* install_process_layer(ProcessLayer* layer);

}  // namespace kvr::platform
