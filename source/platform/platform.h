// The platform: our layers in place of the system's interfaces, one library
// a role (system/, window/, graphics/, input_devices/, sockets/, matchmaking/,
// volume/, effect_physics/, video/), each implementing interfaces that engine libraries name and
// installing them.
//
// Engine libraries never link these; programs do. The engine program links
// them all through torvan_platform and calls install() first thing in main;
// a tool or a test program links and installs only the roles it uses
// (platform/<role>/install_<role>.h). Calling install again changes nothing.
// Main thread.
#pragma once

namespace kvr::platform {

// Installs every role.
void install();

// Installs the roles a program links, made for each test, benchmark and
// fuzz program by torvan_platform_roles() (cmake/Torvan.cmake).
void install_linked_roles();

}  // namespace kvr::platform
