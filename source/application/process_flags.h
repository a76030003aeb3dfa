// What the process entry tells the rest of the program about the run.
//
// The entry sets these before it creates the application and keeps them
// for the process's life: unit_testing (option "-u": no dialog, message
// boxes go to standard error), unattended (a lightmap server or slave: no
// user to answer a dialog), shutting_down (set just before the application
// is destroyed), crashed (set once a fatal error ended the run, after its
// crash report and before the application is destroyed; script extensions
// then skip their scripts' "destroy") and main_window (the window the crash dialog belongs to; null before it
// exists and after it is gone). The data directory of the run is in
// data_directory.h.
//
// Main thread only.
#pragma once

class Win32Window;

extern bool unit_testing;
extern bool unattended;
extern bool shutting_down;
extern bool crashed;
extern Win32Window* main_window;

// The build's version text: the crash report and the script member
// "version" print it.
const char* application_version();
