// Any bytes as the one saved lightmap of a folder: the lightmap manager
// loads it onto its record and the texture is prepared (what the device
// does when it takes it). A file the image reader refuses throws
// "[ImageParser] ..." and the record keeps its place; nothing crashes or
// leaks, and a second load deletes the first one's texture.
#include <cstddef>
#include <cstdint>
#include <string>

#include "application/start_up.h"
#include "input_file_system.h"
#include "render/lighting/lightmap_manager.h"
#include "render/lighting/radiosity_generator.h"
#include "render/model/model.h"
#include "render/texture.h"
#include "utility/system/error.h"

namespace {

// Only the lightmap's image exists, under either extension's name.
class LightmapFolder : public fuzz::InputFileSystem {
public:
    bool exists(const std::string& path) override {
        return path.size() >= 9 && path.compare(path.size() - 9, 9, "1_box.tga") == 0;
    }
};

struct Fixture {
    Fixture() {
        kvr::start_up<kvr::StartUpLibrary::render_lighting>();
        model.set_name(kvr::script::idstring("box"));
        model.set_render_groups({kvr::IndexedRenderAtom{}}, {nullptr});
        manager.add_model(
            {kvr::script::ScriptValue::from_number(1), model.make_value(),
             kvr::script::ScriptValue::from_number(0), kvr::script::ScriptValue::from_number(4),
             kvr::script::ScriptValue::from_number(4), kvr::script::ScriptValue::from_number(0.8f),
             kvr::script::ScriptValue::from_number(0), kvr::script::ScriptValue::from_bool(false)});
    }
    kvr::Model model;
    kvr::RadiosityGenerator generator{nullptr, false};
    kvr::LightmapManager manager{generator};
};

}  // namespace

namespace fuzz::lightmap_load {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    static Fixture* const fixture = new Fixture;
    mounted<LightmapFolder>().bytes.assign(reinterpret_cast<const char*>(data), size);
    fixture->manager.load(kvr::script::idstring("maps"));
    kvr::Texture* texture = fixture->manager.lightmaps().front()->texture;
    if (texture == nullptr) std::abort();
    try {
        texture->prepare();
    } catch (const kvr::ErrorWithCStack&) {
    }
    return 0;
}

}  // namespace fuzz::lightmap_load
