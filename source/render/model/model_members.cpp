// The script members of models.
#include "render/model/model.h"

#include "render/lighting.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"

namespace kvr {

void Model::register_members(script::MemberSet& set) {
    RenderableObject3D::register_members(set);
    set.add({"has_bones", "whether the model is skinned to bones"}, &Model::has_bones);
    set.add({"has_opacity", "whether the model draws with transparency"}, &Model::has_opacity);
    set.add({"cast_shadows", "whether the model casts shadows"}, &Model::cast_shadows);
    set.add({"materials", "a vector of its materials"}, &Model::materials_vector);
    set.add({"ambient_cube",
             "a vector of the six colours of the ambient cube lighting it now (components 0-1); void when it "
             "has none"},
            &Model::ambient_cube_vector);
}

// Both vectors belong to the script that receives them.

script::ScriptVector* Model::materials_vector() const {
    auto* vector = new script::ScriptVector(true);
    for (Material* material : materials_) vector->push_back(script::ScriptValue::from_object(material));
    return vector;
}

script::ScriptVector* Model::ambient_cube_vector() const {
    AmbientCubeBlend* environment = render_value();
    if (environment == nullptr) return nullptr;
    const float* cube = environment->update();
    auto* vector = new script::ScriptVector(true);
    for (int side = 0; side < 6; ++side) {
        const float* colour = cube + side * 4;
        vector->push_back(script::ScriptValue::from_vector3(Vector3{colour[0], colour[1], colour[2]}));
    }
    return vector;
}

}  // namespace kvr
