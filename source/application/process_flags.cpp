#include "application/process_flags.h"

bool unit_testing = false;
bool unattended = false;
bool shutting_down = false;
bool crashed = false;
Win32Window* main_window = nullptr;

const char* application_version() { return "Torvan 0.1"; }
