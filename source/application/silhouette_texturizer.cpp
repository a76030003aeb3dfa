#include "application/silhouette_texturizer.h"

#include "script/member_binding.h"
#include "script/script_warning.h"

void SilhouetteTexturizer::register_members(kvr::script::MemberSet& set) {
    set.add({"texturize",
             "(arguments...) draws no silhouettes in this engine: answers false and warns once at each line"},
            &SilhouetteTexturizer::texturize);
}

bool SilhouetteTexturizer::texturize(const kvr::script::ArgumentList&) {
    // A script may ask every frame: once a line is enough to be told, and
    // each line that asks is told.
    kvr::script::warn_once("SilhouetteTexturizer",
                           "texturize draws no silhouettes in this engine; it answers false");
    return false;
}
