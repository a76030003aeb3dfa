#include <unistd.h>
#include <epoxy/gl.h>
#include <ft2build.h>

#include "low/low.h"
