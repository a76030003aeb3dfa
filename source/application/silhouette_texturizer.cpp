#include "application/silhouette_texturizer.h"

#include "script/member_binding.h"
#include "script/script_warning.h"

void SilhouetteTexturizer::register_members(kvr::script::MemberSet& set) {
    set.add({"texturize", "(arguments...) draws no silhouettes in this engine: answers false and warns once"},
            &SilhouetteTexturizer::texturize);
}

bool SilhouetteTexturizer::texturize(const kvr::script::ArgumentList&) {
    // A script may ask every frame: once is enough to be told.
    if (!warned_) {
        warned_ = true;
        kvr::script::warn("SilhouetteTexturizer",
                          "texturize draws no silhouettes in this engine; it answers false");
    }
    return false;
}
