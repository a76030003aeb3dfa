#include "render/rendering_environment.h"

#include "render/render_method_library.h"

namespace kvr {

namespace {

RenderingEnvironment* global_environment = nullptr;

}  // namespace

RenderingEnvironment::RenderingEnvironment() { global_environment = this; }

RenderingEnvironment::~RenderingEnvironment() {
    if (global_environment == this) global_environment = nullptr;
}

RenderingEnvironment* RenderingEnvironment::instance() { return global_environment; }

Camera* RenderingEnvironment::current_camera() {
    return global_environment != nullptr ? global_environment->camera : nullptr;
}

void RenderingEnvironment::set_technique(script::idstring name) {
    technique = RenderMethodLibrary::instance().technique_index(name);
}

}  // namespace kvr
