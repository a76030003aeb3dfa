// The application's start-up configuration: the context file and the file
// systems of the data folder.
//
// ContextSettings is the first object the application creates, with the
// context file "\\context.xml". Its constructor creates the global virtual
// file system, mounts the data directory (a disk file system with a file
// tree, so names are found whatever their case on disk) and the bundle file
// system at "/", reads the context file, normalises the data folders and
// lays the language folders "\\local\\<language>\\" over "/data/". Every
// later loader takes its folders and file names from here.
//
// Ownership: it owns the virtual file system and the two file systems it
// mounts; its destructor unmounts everything first and then destroys them.
// It is the one instance (ContextSettings::instance); a second one while
// the first lives stops the program, as asking for the instance when there
// is none does.
//
// The context file: each child element of the root is matched by name
// against the settings below (the first matching reader runs; unknown
// elements are skipped; a repeated element overrides). An absent attribute
// leaves its setting as it was. "Folder" settings are normalised with a
// final separator, "path" settings without (lower case, '\\' separated, no
// leading separator).
//
// Failures: a context file that is missing or does not parse throws
// kvr::ErrorWithCStack "Could not load context.xml: " and why: the data
// folder that is missing, not a folder or holds no context.xml (then the
// DataFolderError below: the user named the wrong folder, which is no
// crash), or the file's path with the parser's reason; the disk and bundle
// file systems' errors (kvr::DiskError, a damaged bundle's
// std::range_error) pass through. A constructor that throws leaves no file
// system mounted.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "script/interned_name.h"
#include "utility/files/bundle_file_system.h"
#include "utility/files/disk_file_system.h"
#include "utility/files/virtual_file_system.h"
#include "utility/objects/singleton.h"
#include "utility/system/error.h"
#include "utility/text/idstring.h"
#include "xml/data_mistakes.h"

namespace kvr {
class XMLNode;
}  // namespace kvr

// The data folder of the run is missing, is no folder or holds no
// context.xml: a mistake on the command line (or in "data_directory" or
// EngineDataDirectory), which the process entry reports as a plain error.
class DataFolderError : public kvr::ErrorWithCStack {
public:
    using kvr::ErrorWithCStack::ErrorWithCStack;
};

// The values the hardware-physics interface reads.
enum class NovodexMode : std::int32_t { disabled = 0, hardware_or_software = 1, hardware_or_disabled = 2, software = 3 };

class ContextSettings : public kvr::Singleton<ContextSettings> {
public:
    using idstring = kvr::script::idstring;

    // Reads the context file at path (a virtual path, "\\context.xml" at
    // start-up) from the data directory of the run (data_directory.h).
    // platform_language is the platform settings' "language"; a language
    // given in the context file replaces it.
    explicit ContextSettings(const std::string& path, const std::string& platform_language = "English");
    ~ContextSettings();

    // The one instance; stops the program when there is none.
    static ContextSettings& instance();

    // Makes name (its extension dropped) the current context: the access
    // log's and the bundle's name. When that opened another bundle and
    // clear_index is set, the file name index is built anew.
    void set_context(const std::string& name, bool clear_index);
    // Builds the file name index anew (after files were written).
    void clear_file_index();

    // Where the context file gave a text setting (one of the getters below:
    // its file, line, attribute and value), so that what reads the file or
    // folder it names can say where a wrong name came from; an empty place
    // for a setting the file left at its default.
    kvr::DataPlace origin(const std::string& setting) const;

    // Says, once, that a setting the context file gave names no file or
    // folder of the data (`path`, the setting itself unless given): its
    // place, `what` (what the engine does instead) and the near path meant.
    // True when it was said now or before; a setting at its default or one
    // that names something is not said.
    bool names_nothing(const std::string& setting, std::string_view component, std::string_view what,
                       bool folder = false, const std::string* path = nullptr) const;

    // For the message of a required file or folder that a setting names and
    // that is not there: " (in <file>(<line>): <attribute>="<value>")" with
    // the near path meant, when the context file gave the setting; empty
    // when it is at its default.
    std::string named_at(const std::string& setting, bool folder = false) const;

    // Runs `load`, which reads the file a setting names, as a file the run
    // can go without: one that holds no text (empty, or only zero bytes, as a
    // write cut short leaves it) or does not read (not XML, cut short) is
    // said with the setting's place, the file's error and `what` (what the
    // engine does instead), as a missing one is, and the run goes on with
    // what the load read before its error.
    void load_optional(const std::string& setting, std::string_view component, std::string_view what,
                       const std::function<void()>& load) const;

    const std::string& data_directory() const { return data_directory_; }
    const std::string& data_folder() const { return data_folder_; }
    const std::string& unit_ext_factory() const { return unit_ext_factory_; }
    const std::string& main_script() const { return main_script_; }
    const std::string& texture_folder() const { return texture_folder_; }
    const std::string& effects_folder() const { return effects_folder_; }
    const std::string& default_shader_config() const { return default_shader_config_; }
    const std::string& default_render_templates() const { return default_render_templates_; }
    const std::string& post_processor() const { return post_processor_; }
    const std::string& shader_folder() const { return shader_folder_; }
    const std::string& fxbin() const { return fxbin_; }
    const std::string& sound_settings() const { return sound_settings_; }
    const std::string& static_texture_scope() const { return static_texture_scope_; }
    const std::string& object_folder() const { return object_folder_; }
    const std::string& units_folder() const { return units_folder_; }
    const std::string& statsblock_templates() const { return statsblock_templates_; }
    const std::string& fonts_folder() const { return fonts_folder_; }
    const std::string& camera_shakes() const { return camera_shakes_; }
    const std::string& cameras() const { return cameras_; }
    const std::string& levels_folder() const { return levels_folder_; }
    const std::string& animation_definitions() const { return animation_definitions_; }
    const std::string& state_machines() const { return state_machines_; }
    const std::string& gui() const { return gui_; }
    // The font of the GUI's statistics line (element "gui", attribute
    // "statistics"); empty: no line.
    const std::string& gui_statistics() const { return gui_statistics_; }
    const std::string& default_language() const { return default_language_; }
    const std::string& ai_factory() const { return ai_factory_; }
    const std::string& physics_settings() const { return physics_settings_; }
    std::int32_t physics_fps() const { return physics_fps_; }
    NovodexMode novodex_mode() const { return novodex_mode_; }
    // Ours: `physics` attribute "emulated_hardware"; the effect physics then
    // finds hardware on a machine without it (a stand-in's switch).
    bool novodex_emulated_hardware() const { return novodex_emulated_hardware_; }
    const std::string& decals() const { return decals_; }
    const std::string& context_name() const { return context_name_; }
    const std::string& layer_config() const { return layer_config_; }
    const std::string& scene_config() const { return scene_config_; }
    const std::string& instance_struct_config() const { return instance_struct_config_; }
    const std::string& global_materials() const { return global_materials_; }
    bool default_to_fullscreen() const { return default_to_fullscreen_; }
    kvr::VirtualFileSystem& virtual_file_system() { return virtual_file_system_; }
    kvr::BundleFileSystem& bundle_file_system() { return *bundle_file_system_; }
    kvr::DiskFileSystemWithFileTree& disk_file_system() { return *disk_file_system_; }
    const std::string& renderer_config() const { return renderer_config_; }
    bool calc_video_mem_adjust() const { return calc_video_mem_adjust_; }
    std::int32_t force_video_mem() const { return force_video_mem_; }
    bool debug_build() const { return debug_build_; }
    bool use_installer() const { return use_installer_; }
    bool compress_animations() const { return compress_animations_; }
    bool make_logs() const { return make_logs_; }
    std::int32_t nls_lookup_size() const { return nls_lookup_size_; }
    std::int32_t effect_light_pool_size() const { return effect_light_pool_size_; }
    bool editor() const { return editor_; }
    idstring mode() const { return mode_; }
    bool enforce_texture_sets() const { return enforce_texture_sets_; }
    bool override_allow_autoload() const { return override_allow_autoload_; }
    bool compile_mopps() const { return compile_mopps_; }
    bool compile_scripts() const { return compile_scripts_; }
    bool compile_xml() const { return compile_xml_; }
    bool compile_texture_db() const { return compile_texture_db_; }
    const std::string& network_settings() const { return network_settings_; }
    float simulate_latency_min() const { return simulate_latency_min_; }
    float simulate_latency_max() const { return simulate_latency_max_; }
    float simulate_packet_loss() const { return simulate_packet_loss_; }
    bool simulate_out_of_order() const { return simulate_out_of_order_; }
    idstring language() const { return language_; }
    // Physical memory in MiB; components treat less than 700 as a small
    // machine.
    std::int32_t memory_mb() const { return memory_mb_; }
    bool disable_windows_key() const { return disable_windows_key_; }

private:
    // Why the data folder holds no readable "\\context.xml" (missing, not a
    // folder, no such file), for a person to act on; empty when it has one.
    std::string data_folder_problem() const;
    void read_text(const kvr::XMLNode& element, idstring name, std::string& field);
    void read_path(const kvr::XMLNode& element, idstring name, std::string& field);
    void read_folder(const kvr::XMLNode& element, idstring name, std::string& field);

    using Reader = void (ContextSettings::*)(const kvr::XMLNode&);
    struct ElementReader {
        idstring name;
        Reader read;
    };
    static const ElementReader* element_readers(std::size_t& count);

    void read_elements(const kvr::XMLNode& root);
    void mount_language_folders(const std::string& platform_language);

    void read_script(const kvr::XMLNode& element);
    void read_unit_ext_factory(const kvr::XMLNode& element);
    void read_texture(const kvr::XMLNode& element);
    void read_object(const kvr::XMLNode& element);
    void read_effects(const kvr::XMLNode& element);
    void read_units(const kvr::XMLNode& element);
    void read_shaders(const kvr::XMLNode& element);
    void read_default_shader_config(const kvr::XMLNode& element);
    void read_default_render_templates(const kvr::XMLNode& element);
    void read_sound(const kvr::XMLNode& element);
    void read_network(const kvr::XMLNode& element);
    void read_statsblock_templates(const kvr::XMLNode& element);
    void read_animations(const kvr::XMLNode& element);
    void read_default_language(const kvr::XMLNode& element);
    void read_post_processor(const kvr::XMLNode& element);
    void read_ai_factory(const kvr::XMLNode& element);
    void read_installer(const kvr::XMLNode& element);
    void read_bundler(const kvr::XMLNode& element);
    void read_camera_shakes(const kvr::XMLNode& element);
    void read_levels(const kvr::XMLNode& element);
    void read_physics(const kvr::XMLNode& element);
    void read_decals(const kvr::XMLNode& element);
    void read_gui(const kvr::XMLNode& element);
    void read_layer_config(const kvr::XMLNode& element);
    void read_scene_config(const kvr::XMLNode& element);
    void read_instance_struct_config(const kvr::XMLNode& element);
    void read_nls_lookup(const kvr::XMLNode& element);
    void read_global_materials(const kvr::XMLNode& element);
    void read_effect_light_pool(const kvr::XMLNode& element);
    void read_compile(const kvr::XMLNode& element);
    void read_memory(const kvr::XMLNode& element);
    void read_keys(const kvr::XMLNode& element);
    void read_renderer_config(const kvr::XMLNode& element);
    void read_default_to_fullscreen(const kvr::XMLNode& element);
    void read_calc_video_mem_adjust(const kvr::XMLNode& element);
    void read_force_video_mem(const kvr::XMLNode& element);

    std::string data_directory_;
    std::string data_folder_ = "\\data\\";
    std::string unit_ext_factory_ = "unit_ext\\factory";
    std::string main_script_ = "main";
    std::string texture_folder_ = "\\data\\textures\\";
    std::string effects_folder_ = "\\data\\effects\\";
    std::string default_shader_config_ = "default_shader_config.xml";
    std::string default_render_templates_ = "default_render_templates.xml";
    std::string post_processor_ = "\\data\\shader\\post_processor.xml";
    std::string shader_folder_ = "\\data\\shader\\";
    std::string fxbin_ = "\\fxbin.bin";
    std::string sound_settings_;
    std::string static_texture_scope_ = "\\data\\settings\\static_texture_scope.xml";
    std::string object_folder_ = "\\data\\objects\\";
    std::string units_folder_ = "\\data\\units\\";
    std::string statsblock_templates_ = "\\data\\sb_templates";
    std::string fonts_folder_ = "\\data\\fonts\\";
    std::string camera_shakes_;
    std::string cameras_;
    std::string levels_folder_ = "\\data\\levels\\";
    std::string animation_definitions_;
    std::string state_machines_;
    std::string gui_;
    std::string gui_statistics_;
    std::string default_language_ = "english";
    std::string ai_factory_ = "\\data\\ai\\factory";
    std::string physics_settings_;
    std::int32_t physics_fps_ = 30;
    NovodexMode novodex_mode_ = NovodexMode::hardware_or_disabled;
    bool novodex_emulated_hardware_ = false;
    std::string decals_;
    std::string context_name_;
    std::string layer_config_ = "\\data\\settings\\layers.xml";
    std::string scene_config_ = "\\data\\settings\\scenes.xml";
    std::string instance_struct_config_ = "\\data\\settings\\instance_structs.xml";
    std::string global_materials_;
    bool default_to_fullscreen_ = true;
    // The file systems go after the virtual file system has unmounted them:
    // members are destroyed in reverse order.
    std::unique_ptr<kvr::DiskFileSystemWithFileTree> disk_file_system_;
    std::unique_ptr<kvr::BundleFileSystem> bundle_file_system_;
    kvr::VirtualFileSystem virtual_file_system_;
    std::string renderer_config_ = "\\data\\settings\\renderer_settings.xml";
    bool calc_video_mem_adjust_ = false;
    std::int32_t force_video_mem_ = 0;
    bool debug_build_ = false;
    bool use_installer_ = false;
    bool compress_animations_ = false;
    bool make_logs_ = false;
    std::int32_t nls_lookup_size_ = 64;
    std::int32_t effect_light_pool_size_ = 10;
    bool editor_ = false;
    idstring mode_ = kvr::script::interned<"normal">();
    bool enforce_texture_sets_ = true;
    bool override_allow_autoload_ = false;
    bool compile_mopps_ = true;
    bool compile_scripts_ = true;
    bool compile_xml_ = true;
    bool compile_texture_db_ = true;
    std::string network_settings_;
    float simulate_latency_min_ = 0.0f;
    float simulate_latency_max_ = 0.0f;
    float simulate_packet_loss_ = 0.0f;
    bool simulate_out_of_order_ = false;
    idstring language_;
    std::int32_t memory_mb_ = 0;
    bool disable_windows_key_ = true;
    // Where the context file gave each text setting it set (by the field).
    std::map<const std::string*, kvr::DataPlace> origins_;
    // The settings said to name nothing.
    mutable std::set<const std::string*> named_nothing_;
};
