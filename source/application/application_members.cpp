#include "application/application.h"

#include "script/member_binding.h"

// The members come with the script interface of the application; the
// table exists from the start so that "Application" is a library scripts
// can already name.
void Application::register_members(kvr::script::MemberSet&) {}
