#include <GL/gl.h>
#include <GLES3/gl3.h>
#include <EGL/egl.h>
#include <KHR/khrplatform.h>
#include <epoxy/gl.h>
#include <ft2build.h>
#include <freetype/freetype.h>
#include <glm/glm.hpp>

#include "low/low.h"
