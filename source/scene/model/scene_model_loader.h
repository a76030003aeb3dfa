// The scene-model loader: reads scene-model files (XML, root element
// `dynamic_object`) into shared definitions and keeps, for one world, the
// two caches that make a scene-model file and its model file load once.
//
// - definitions: by scene-model file name (case-sensitive); a definition
//   enters at the end of a successful load and stays until a purge.
// - model files: by the definition's model file name followed directly by
//   its materials file name, compared without regard to case; a model file
//   enters when a definition first names it and stays until a purge, and is
//   never reloaded while cached (a later load with other flags gets it as
//   it was first loaded).
//
// A load is all or nothing for the caches: a file that fails leaves no
// definition, and a model file that this load read for it is dropped
// again; what its readers changed on an already cached model file (object
// and light settings) is put back. Readers' failures and refusals are
// reported on stderr as "[SceneModelLoader] <file>(<line>): <reason>".
//
// Failures of load: null for a file that cannot be read or parsed, a root
// other than `dynamic_object`, a `torvan` without `file` or
// `orientation_object` or whose model file cannot be opened, a file
// without `torvan`, or an element whose reader needs the model file
// before `torvan`. std::runtime_error "[SceneModelLoader] Encountered
// torvan tag more than once for file <file_name>" for a second `torvan`;
// the collision reader's and the object database's errors pass through.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "scene/clone_manager.h"
#include "scene/model/scene_model_definition.h"
#include "scene/model/scene_model_file.h"
#include "scene/model/scene_model_handlers.h"
#include "utility/text/idstring.h"
#include "xml/data_mistakes.h"

class SceneManager;

namespace kvr {

class LightSet;
class SceneModel;
class SceneModelHandlers;
class XMLNode;

// What the application's context gives the loader.
struct SceneModelSettings {
    // Put before every scene-model file name.
    std::string object_folder;
    // First in every model file's texture search path.
    std::string texture_folder = "\\data\\textures\\";
    // Keeps every geometry's system copy and the collision models' sources.
    bool editor = false;
    // The context's mode is "keep_materials": render groups keep their
    // materials apart.
    bool keep_materials = false;
    // Given to every model of a loaded model file; null: the lights of the
    // loader's scene.
    LightSet* light_set = nullptr;
};

// A model's objects are those its scene-model file declares (<object
// name="..."/>); one the model file holds but the file does not declare is
// not made. What a message says of a name of such an object: "names an
// object of the model file that <file> declares no <object> for (add
// <object name="<name>"/>)", with `declaring_file` "this file" when empty.
std::string undeclared_object_text(script::idstring name, const std::string& declaring_file = {});

class SceneModelLoader {
public:
    using NameMap = SceneModelFile::NameMap;

    explicit SceneModelLoader(SceneModelSettings settings = {});
    ~SceneModelLoader();
    SceneModelLoader(const SceneModelLoader&) = delete;
    SceneModelLoader& operator=(const SceneModelLoader&) = delete;

    const SceneModelSettings& settings() const { return settings_; }
    void set_settings(SceneModelSettings settings) { settings_ = std::move(settings); }

    // While one is alive, a file that cannot be read is said with the data
    // file's line that named it (a unit type's <model file="...">).
    class AskedBy {
    public:
        AskedBy(SceneModelLoader& loader, const DataPlace& place)
            : loader_(loader), previous_(loader.asker_) {
            loader.asker_ = &place;
        }
        ~AskedBy() { loader_.asker_ = previous_; }
        AskedBy(const AskedBy&) = delete;
        AskedBy& operator=(const AskedBy&) = delete;

    private:
        SceneModelLoader& loader_;
        const DataPlace* previous_;
    };

    // Reads the file into a new definition and caches it (see above).
    SceneModelDefinition* load(const std::string& file_name, bool acquire_textures, script::idstring owner);
    // load when the file is not cached.
    void preload(const std::string& file_name, bool acquire_textures, script::idstring owner);
    // The definition's `extra`, loading it when needed; null when it cannot.
    XMLNode* script_data(const std::string& file_name);
    // Null when not cached.
    SceneModelDefinition* definition(const std::string& file_name) const;
    // The virtual path a definition's file name is read from.
    std::string object_file_path(const std::string& file_name) const {
        return settings_.object_folder + file_name;
    }
    std::size_t definition_count() const { return definitions_.size(); }

    // The cached model file of the definition's key, or the file loaded
    // and cached; null when the model file cannot be opened. Throws the
    // object database's errors (nothing cached then).
    SceneModelFile* load_model_file(const SceneModelDefinition& definition, bool acquire_textures,
                                    script::idstring owner);
    // 0 or 1.
    std::size_t model_file_count(const std::string& key) const { return model_files_.count(key); }
    SceneModelFile* model_file(const std::string& key) const;
    std::size_t model_file_total() const { return model_files_.size(); }
    // The textures of the model file of a cached definition, handed to the
    // render device or taken back; nothing when either is not cached.
    void acquire_textures(const std::string& file_name);
    void release_textures(const std::string& file_name);

    // A new scene model of the file placed at position and rotation, or null
    // when the definition cannot be loaded (scene_model_builder.cpp). The
    // caller gives it back through retire_scene_model or
    // release_scene_model.
    SceneModel* create_scene_model(const std::string& file_name, const Vector3& position, const GQuat& rotation,
                                   script::idstring type_name, script::idstring owner);
    // Undoes one create_scene_model in two steps. Its end, at once: what
    // the model's end does outside it (SceneModel::end: culling groups,
    // bodies out of the physics world, ...), its lights leave the scene,
    // its clones are retired (script values of them read void) and its
    // definition's textures are released with its last model. Its memory
    // (the model, then its clones) is freed at the next safe point
    // (script/library_helper.h), or sooner by a purge or the loader's end,
    // which come only where no native frame holds the model (a level's
    // unload, before the physics kit restarts).
    void retire_scene_model(SceneModel* model);
    // Both steps at once, for a model nobody else can hold yet.
    void release_scene_model(SceneModel* model);
    // Frees the retired models now.
    void free_retired_models();
    std::size_t retired_model_count() const { return retired_->size(); }
    // The world's scene, whose lights and culling manager the models join;
    // null: models are built outside any scene.
    void set_scene(::SceneManager* scene) { scene_ = scene; }
    ::SceneManager* scene() const { return scene_; }

    // The retired models freed, then every model file, then every
    // definition deleted; failures are reported again after it.
    void purge();
    // The clones of every built model, then purge (a world's unload).
    void purge_all();
    CloneManager& clone_manager() { return clone_manager_; }

    // The element readers, for the registered readers. read_object answers
    // how many objects of the model file the element's name selects.
    std::size_t read_object(const NameMap& names, const XMLNode& element, SceneModelDefinition& definition);
    void read_light(SceneModelFile& file, SceneModelDefinition& definition, const XMLNode& element,
                    bool acquire_textures);
    bool read_collision_detection(const XMLNode& element, SceneModelDefinition& definition);
    void read_lod_object(const NameMap& names, const XMLNode& element, SceneModelDefinition& definition);
    void read_graphic_group(const NameMap& names, const XMLNode& element, SceneModelDefinition& definition);
    void read_nested_element(const NameMap& names, const XMLNode& element, SceneModelDefinition& definition);
    void read_nested_elements(const NameMap& names, const XMLNode& element, SceneModelDefinition& definition);

    // While a load runs, what puts a change to a shared model file back
    // should the load fail; run in reverse order. Readers call it before
    // they change an object of the model file.
    void on_failure(std::function<void()> undo);

private:
    struct CaseInsensitiveLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };

    using Retired = std::vector<SceneModel*>;

    // The two steps of release_scene_model.
    void end_scene_model(SceneModel& model);
    void free_scene_model(SceneModel* model);
    bool read_torvan(SceneModelReading& reading, const XMLNode& element, bool& seen);
    // True the first time since the last purge: a file that cannot be used
    // is reported once, not at every spawn that asks for it.
    bool first_failure(const std::string& text) { return reported_failures_.insert(text).second; }
    // Says what is wrong with an element of the file, once (first_failure).
    void report(const XMLNode& element, const std::string& reason);
    void say_near_tag(const XMLNode& element, const SceneModelHandlers& handlers);
    void apply_fix_ups(SceneModelDefinition& definition, SceneModelFile& file, bool already_loaded);
    Texture* projection_texture(SceneModelFile& file, const std::string& name, bool cube, bool acquire);

    SceneModelSettings settings_;
    std::map<std::string, std::unique_ptr<SceneModelDefinition>> definitions_;
    CloneManager clone_manager_;
    std::map<std::string, std::unique_ptr<SceneModelFile>, CaseInsensitiveLess> model_files_;
    const NameMap* current_names_ = nullptr;
    std::vector<std::function<void()>>* undo_ = nullptr;
    ::SceneManager* scene_ = nullptr;
    std::set<std::string> reported_failures_;
    const DataPlace* asker_ = nullptr;  // AskedBy's
    // Retired models waiting for the safe point; shared with the safe
    // point's action, which sees by it whether the loader still lives.
    std::shared_ptr<Retired> retired_ = std::make_shared<Retired>();
};

}  // namespace kvr
