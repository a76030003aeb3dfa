// Scenes loaded from files in tests: a data folder mounted as the virtual
// file system, the archive classes registered, stand-ins for models and
// shadow casters (which live in layers above the scene) registered as the
// scene's kinds, and stand-ins for vegetation surfaces and model lockers.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/d3d9/d3d_render_device.h"
#include "render/material.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "scene/light_set.h"
#include "scene/object_database.h"
#include "scene/renderable_object_3d.h"
#include "scene/scene_handlers.h"
#include "scene/scene_manager.h"
#include "scene/scene_test_support.h"
#include "script/object_factory.h"
#include "script/registry.h"
#include "support/record_bytes.h"
#include "support/started_up.h"
#include "utility/files/archive_values.h"
#include "utility/objects/reference_map.h"
#include "xml/xml_file_support.h"

namespace kvr::test {

class TestModel : public RenderableObject3D, public MaterialUser {
public:
    static constexpr std::uint32_t class_id = 0x62212d88;
    bool is_kind_of(std::uint32_t id) const override { return id == class_id || RenderableObject3D::is_kind_of(id); }
    std::uint32_t type_id() const override { return class_id; }
    // Scripts see it as a model.
    void* cast_to(std::uint32_t id) override {
        if (id == class_id) return static_cast<script::ScriptInterface*>(this);
        return RenderableObject3D::cast_to(id);
    }
    std::vector<Material*>& material_list() override { return materials; }
    void refresh_materials() override { ++refreshes; }

    std::vector<Material*> materials;
    int refreshes = 0;
    LightSet* lights = nullptr;
    std::uint32_t flags = 0;
    float sort_depth = 0.0f;
    int merges = 0;
    std::vector<CustomSP*> sources;
};

// A shadow caster: its model and a second object, stored as references.
class TestCaster : public RenderableObject3D {
public:
    static constexpr std::uint32_t class_id = 0x21421908;
    bool is_kind_of(std::uint32_t id) const override { return id == class_id || RenderableObject3D::is_kind_of(id); }
    std::uint32_t type_id() const override { return class_id; }
    void load(Archive& archive, ReferenceMap& references) override {
        RenderableObject3D::load(archive, references);
        references.request_ref(read_value<std::uint32_t>(archive), &model);
        references.request_ref(read_value<std::uint32_t>(archive), &second);
    }
    void save(Archive& archive, ReferenceMap& references) const override {
        RenderableObject3D::save(archive, references);
        write_value(archive, references.id_of(model, false));
        write_value(archive, references.id_of(second, false));
    }
    Object3D* model = nullptr;
    PersistentObject* second = nullptr;
    int method = -1;
};

class TestSurface : public RenderableObject3D {
public:
    std::string element_text;
};

class RecordingLocker : public SceneModelLocker {
public:
    struct Lock {
        std::vector<Object3D*> models;
        bool flag = false;
        float low = 0.0f;
        float high = 0.0f;
        bool enabled = true;
    };
    void lock(script::idstring name, const std::vector<Object3D*>& models, bool flag, float low,
              float high) override {
        locks[name] = {models, flag, low, high, true};
    }
    void unlock(script::idstring name) override { locks.erase(name); }
    void set_enabled(script::idstring name, bool enabled) override {
        if (locks.count(name) != 0) locks[name].enabled = enabled;
    }
    void clear() override { locks.clear(); }
    std::map<script::idstring, Lock> locks;
};

class TestModelKind : public SceneModelKind {
public:
    explicit TestModelKind(std::uint32_t class_id = TestModel::class_id) : SceneModelKind(class_id) {}
    void set_light_set(Object3D& model, LightSet* set) override { as_model(model).lights = set; }
    void add_render_flags(Object3D& model, std::uint32_t bits) override { as_model(model).flags |= bits; }
    void set_sort_depth(Object3D& model, float depth) override { as_model(model).sort_depth = depth; }
    void merge_groups(Object3D& model, bool) override { ++as_model(model).merges; }
    void add_custom_sp(Object3D& model, CustomSP* source) override { as_model(model).sources.push_back(source); }
    void remove_custom_sp(Object3D& model, CustomSP* source) override { std::erase(as_model(model).sources, source); }
    static TestModel& as_model(Object3D& object) { return dynamic_cast<TestModel&>(object); }
};

class TestCasterKind : public SceneShadowCasterKind {
public:
    explicit TestCasterKind(std::uint32_t class_id = TestCaster::class_id)
        : SceneShadowCasterKind(class_id) {}
    Object3D* model(Object3D& caster) override { return dynamic_cast<TestCaster&>(caster).model; }
    PersistentObject* second(Object3D& caster) override { return dynamic_cast<TestCaster&>(caster).second; }
    void set_method(Object3D& caster, int method) override {
        dynamic_cast<TestCaster&>(caster).method = method;
    }
    bool ready(Object3D& caster) override { return dynamic_cast<TestCaster&>(caster).method >= 0; }
};

// The bytes of an object file holding the objects, in order.
inline std::string object_file(const std::vector<PersistentObject*>& objects) {
    ObjectDatabase database;
    for (PersistentObject* object : objects) database.add(object);
    Archive out = growable_archive();
    database.save_content(out);
    return bytes_of(out);
}

// What the layers above the scene would register, as the stand-ins.
class SceneFiles : private StartedUp<StartUpLibrary::scene> {
public:
    SceneFiles() : system("test") {
        system.set_device(&device);
        registry.register_factory(TestModel::class_id, [] { return static_cast<PersistentObject*>(new TestModel); });
        registry.register_factory(TestCaster::class_id, [] { return static_cast<PersistentObject*>(new TestCaster); });
        SceneHandlers& scene = scene_handlers();
        scene.model_kind = std::make_shared<TestModelKind>();
        scene.shadow_caster_kind = std::make_shared<TestCasterKind>();
        scene.create_tops_surface = [](Object3D&,
                                       const XMLNode& element) -> std::unique_ptr<RenderableObject3D> {
            auto surface = std::make_unique<TestSurface>();
            element.read_string(surface->element_text, script::idstring("sway"));
            return surface;
        };
        scene.create_model_locker = [this](RenderDevice*, culling_manager::CullingManager&) {
            auto locker = std::make_unique<RecordingLocker>();
            lockers.push_back(locker.get());
            return locker;
        };
    }

    // Taken after start-up, which registered the scene's own elements.
    KeptSceneHandlers kept_handlers;
    XMLFiles files;
    RenderingEnvironment environment;
    // The stand-ins' creators go to a factory of the test's own.
    ObjectFactory registry{Registry::instance()};
    RenderSystem system;
    wd3d::D3DRenderDevice device;
    std::vector<RecordingLocker*> lockers;
};

}  // namespace kvr::test
