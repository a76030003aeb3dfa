// The GUI root under its former path, for level code outside this library
// that still names it; include gui/framework/gui_root.h instead.
#pragma once

#include "gui/framework/gui_root.h"
