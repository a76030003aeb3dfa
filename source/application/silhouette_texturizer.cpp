#include "application/silhouette_texturizer.h"

void SilhouetteTexturizer::register_members(kvr::script::MemberSet&) {}
