#include "application/context/context_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <system_error>
#include <vector>

#include "application/context/data_directory.h"
#include "script/interned_name.h"
#include "script/script_warning.h"
#include "script/shared_names.h"
#include "utility/files/file_name_index.h"
#include "utility/files/path.h"
#include "utility/system/error.h"
#include "utility/system/system_hardware.h"
#include "utility/text/ascii.h"
#include "utility/text/near_name.h"
#include "xml/data_mistakes.h"
#include "xml/finite_attributes.h"
#include "xml/xml_no_text.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

using kvr::XMLNode;
using kvr::script::idstring;
using kvr::script::interned;
using kvr::script::shared_names;

// Attribute readers that leave the field alone when the attribute is absent
// and note where the file gave it.
void ContextSettings::read_text(const XMLNode& element, idstring name, std::string& field) {
    if (element.read_string(field, name)) origins_[&field] = kvr::data_value_place(element, name);
}

void ContextSettings::read_path(const XMLNode& element, idstring name, std::string& field) {
    std::string text;
    if (!element.read_string(text, name)) return;
    field = kvr::normalize_path(text, false);
    origins_[&field] = kvr::data_value_place(element, name);
}

void ContextSettings::read_folder(const XMLNode& element, idstring name, std::string& field) {
    std::string text;
    if (!element.read_string(text, name)) return;
    field = kvr::normalize_path(text, true);
    origins_[&field] = kvr::data_value_place(element, name);
}

kvr::DataPlace ContextSettings::origin(const std::string& setting) const {
    const auto found = origins_.find(&setting);
    return found != origins_.end() ? found->second : kvr::DataPlace();
}

bool ContextSettings::names_nothing(const std::string& setting, std::string_view component,
                                    std::string_view what, bool folder, const std::string* path) const {
    if (named_nothing_.count(&setting) != 0) return true;
    const kvr::DataPlace place = origin(setting);
    const std::string& named = path != nullptr ? *path : setting;
    if (place.where.empty() || named.empty()) return false;
    kvr::VirtualFileSystem& files = kvr::VirtualFileSystem::instance();
    if (files.exists(named) || files.is_dir(named)) return false;
    named_nothing_.insert(&setting);
    kvr::warn_data_place(
        component, place,
        std::string(what) + kvr::did_you_mean_path(path != nullptr ? named : place.value, folder));
    return true;
}

std::string ContextSettings::named_at(const std::string& setting, bool folder) const {
    const kvr::DataPlace place = origin(setting);
    if (place.where.empty()) return {};
    return kvr::data_origin(place) + kvr::did_you_mean_path(place.value, folder);
}

void ContextSettings::load_optional(const std::string& setting, std::string_view component,
                                    std::string_view what, const std::function<void()>& load) const {
    try {
        load();
    } catch (const kvr::XMLNoText& error) {
        const kvr::DataPlace place = origin(setting);
        const std::string said = std::string(error.what()) + "; " + std::string(what);
        if (place.where.empty()) {
            kvr::script::warn(component, said);
        } else {
            kvr::warn_data_place(component, place, "names a file of no text: " + said);
        }
    } catch (const kvr::ErrorWithCStack& error) {
        // Not XML, cut short or refused: the run goes on as without the file.
        const kvr::DataPlace place = origin(setting);
        std::string_view text = error.what();
        const std::string prefix = "[" + std::string(component) + "] ";
        if (text.substr(0, prefix.size()) == prefix) text.remove_prefix(prefix.size());
        const std::string said = std::string(text) + "; " + std::string(what);
        if (place.where.empty()) {
            kvr::script::warn(component, said);
        } else {
            kvr::warn_data_place(component, place, "names a file that does not read: " + said);
        }
    }
}

std::string ContextSettings::data_folder_problem() const {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder = fs::absolute(data_directory_.empty() ? "." : data_directory_, error);
    const std::string shown = error ? data_directory_ : folder.string();
    const std::string hint = " (choose the data folder with -d <dir>)";
    if (!fs::exists(folder, error)) return "the data folder " + shown + " does not exist" + hint;
    if (!fs::is_directory(folder, error)) return "the data folder " + shown + " is not a folder" + hint;
    if (!fs::exists(folder / "context.xml", error)) {
        return "the data folder " + shown + " holds no context.xml; every data folder needs one" + hint;
    }
    return {};
}

ContextSettings::ContextSettings(const std::string& path, const std::string& platform_language)
    : data_directory_(::data_directory) {
    disk_file_system_ = std::make_unique<kvr::DiskFileSystemWithFileTree>(data_directory_);
    virtual_file_system_.mount("/", disk_file_system_.get(), false);
    bundle_file_system_ = std::make_unique<kvr::BundleFileSystem>(disk_file_system_.get());
    set_context("init_game", false);
    memory_mb_ = static_cast<std::int32_t>(kvr::platform::physical_memory_bytes() >> 20);

    {
        kvr::XMLParser document;
        std::string reason;
        bool loaded = false;
        try {
            loaded = document.load_file(path);
        } catch (const kvr::ErrorWithCStack& error) {
            reason = error.what();
        }
        if (!loaded) {
            if (const std::string problem = data_folder_problem(); !problem.empty())
                throw DataFolderError("Could not load context.xml: " + problem);
            namespace fs = std::filesystem;
            std::error_code error;
            const fs::path file = fs::absolute(
                fs::path(data_directory_.empty() ? "." : data_directory_) / "context.xml", error);
            throw kvr::ErrorWithCStack("Could not load context.xml: " + file.string() + ": " +
                                       (reason.empty() ? "not an XML document" : reason));
        }
        read_elements(document.root);
    }

    virtual_file_system_.mount("/", bundle_file_system_.get(), false);
    // The bundler's list of accessed files is made by another tool run.
    make_logs_ = false;
    virtual_file_system_.set_access_logging(false);
    for (std::string* folder : {&data_folder_, &texture_folder_, &effects_folder_, &object_folder_, &fonts_folder_,
                                &shader_folder_, &units_folder_, &statsblock_templates_}) {
        *folder = kvr::normalize_path(*folder, true);
    }
    mount_language_folders(platform_language);
    kvr::FileNameIndex::instance().rebuild();
    kvr::set_xml_cache_writing(compile_xml_);
    if (language_.empty()) language_ = idstring(default_language_);
}

ContextSettings::~ContextSettings() = default;

ContextSettings& ContextSettings::instance() {
    ContextSettings* settings = Singleton::instance();
    if (settings == nullptr) {
        std::fputs("[ContextSettings] The context settings were asked for before they existed\n", stderr);
        std::abort();
    }
    return *settings;
}

void ContextSettings::set_context(const std::string& name, bool clear_index) {
    context_name_ = kvr::remove_extension(name);
    virtual_file_system_.set_bundle_name(context_name_);
    if (bundle_file_system_->open_bundle(context_name_) && clear_index) clear_file_index();
}

void ContextSettings::clear_file_index() { kvr::FileNameIndex::instance().rebuild(); }

void ContextSettings::mount_language_folders(const std::string& platform_language) {
    const std::string requested = language_.empty() ? kvr::ascii_lower(platform_language) : language_.text();
    default_language_ = kvr::ascii_lower(default_language_);
    virtual_file_system_.mount_reference("/data/", kvr::normalize_path("\\local\\" + default_language_, true));
    if (requested != default_language_) {
        virtual_file_system_.mount_reference("/data/", kvr::normalize_path("\\local\\" + requested, true));
    }
}

const ContextSettings::ElementReader* ContextSettings::element_readers(std::size_t& count) {
    const auto& shared = shared_names();
    static const ElementReader readers[] = {
        {shared.script, &ContextSettings::read_script},
        {interned<"unit_ext_factory">(), &ContextSettings::read_unit_ext_factory},
        {shared.texture, &ContextSettings::read_texture},
        {shared.object, &ContextSettings::read_object},
        {interned<"effects">(), &ContextSettings::read_effects},
        {interned<"units">(), &ContextSettings::read_units},
        {shared.shaders, &ContextSettings::read_shaders},
        {interned<"default_shader_config">(), &ContextSettings::read_default_shader_config},
        {interned<"default_render_templates">(), &ContextSettings::read_default_render_templates},
        {shared.sound, &ContextSettings::read_sound},
        {interned<"network">(), &ContextSettings::read_network},
        {interned<"statsblock_templates">(), &ContextSettings::read_statsblock_templates},
        {interned<"animations">(), &ContextSettings::read_animations},
        {interned<"default_language">(), &ContextSettings::read_default_language},
        {shared.post_processor, &ContextSettings::read_post_processor},
        {interned<"ai_factory">(), &ContextSettings::read_ai_factory},
        {interned<"installer">(), &ContextSettings::read_installer},
        {interned<"bundler">(), &ContextSettings::read_bundler},
        {interned<"camera_shakes">(), &ContextSettings::read_camera_shakes},
        {shared.camera, &ContextSettings::read_camera_shakes},
        {interned<"levels">(), &ContextSettings::read_levels},
        {interned<"physics">(), &ContextSettings::read_physics},
        {interned<"decals">(), &ContextSettings::read_decals},
        {interned<"gui">(), &ContextSettings::read_gui},
        {interned<"layer_config">(), &ContextSettings::read_layer_config},
        {interned<"scene_config">(), &ContextSettings::read_scene_config},
        {interned<"instance_struct_config">(), &ContextSettings::read_instance_struct_config},
        {interned<"nls_lookup">(), &ContextSettings::read_nls_lookup},
        {interned<"global_materials">(), &ContextSettings::read_global_materials},
        {interned<"effect_light_pool">(), &ContextSettings::read_effect_light_pool},
        {interned<"compile">(), &ContextSettings::read_compile},
        {interned<"memory">(), &ContextSettings::read_memory},
        {interned<"keys">(), &ContextSettings::read_keys},
        {interned<"renderer_config">(), &ContextSettings::read_renderer_config},
        {interned<"default_to_fullscreen">(), &ContextSettings::read_default_to_fullscreen},
        {interned<"calc_video_mem_adjust">(), &ContextSettings::read_calc_video_mem_adjust},
        {interned<"force_video_mem">(), &ContextSettings::read_force_video_mem},
    };
    count = std::size(readers);
    return readers;
}

void ContextSettings::read_elements(const XMLNode& root) {
    std::size_t count = 0;
    const ElementReader* readers = element_readers(count);
    const kvr::XMLReadCheck check("ContextSettings");
    std::vector<idstring> names;
    for (std::size_t i = 0; i < count; ++i) names.push_back(readers[i].name);
    kvr::XMLReadCheck::know_children(root.name_id(), names);
    for (auto child = root.children_begin(XMLNode::element); child != root.children_end(); ++child) {
        const idstring name = child->name_id();
        for (std::size_t i = 0; i < count; ++i) {
            if (readers[i].name == name) {
                (this->*readers[i].read)(**child);
                break;
            }
        }
    }
    check.report(root);
}

void ContextSettings::read_script(const XMLNode& element) {
    const idstring editor_name = interned<"editor">();
    read_folder(element, interned<"base">(), data_folder_);
    read_path(element, interned<"exec">(), main_script_);
    bool has_mode = element.read_id(mode_, interned<"mode">());
    // A mode is the game's own word too (scripts read it back); a slip of
    // one the engine acts on is said, and the mode stays "normal".
    static const std::vector<std::string_view> engine_modes = {"normal", "editor", "lightmap_server",
                                                               "lightmap_slave", "keep_materials"};
    if (has_mode && std::find(engine_modes.begin(), engine_modes.end(), mode_.text()) == engine_modes.end() &&
        !kvr::nearest_name(mode_.text(), engine_modes).empty()) {
        warn_data_value("ContextSettings", element, interned<"mode">(),
                        "is no mode the engine knows; the mode stays \"normal\"", engine_modes);
        has_mode = false;
    }
    if (has_mode) {
        // Without its own attribute, the editor follows the mode.
        if (!element.read_bool(editor_, editor_name)) editor_ = mode_ == editor_name;
    } else {
        element.read_bool(editor_, editor_name);
        mode_ = editor_ ? editor_name : shared_names().normal;
    }
    element.read_bool(enforce_texture_sets_, interned<"enforce_texture_sets">());
    element.read_bool(override_allow_autoload_, interned<"override_allow_autoload">());
    element.read_id(language_, interned<"language">());
}

void ContextSettings::read_unit_ext_factory(const XMLNode& element) {
    read_path(element, shared_names().file, unit_ext_factory_);
}

void ContextSettings::read_texture(const XMLNode& element) {
    read_folder(element, interned<"base">(), texture_folder_);
}

void ContextSettings::read_object(const XMLNode& element) { read_path(element, interned<"base">(), object_folder_); }

void ContextSettings::read_effects(const XMLNode& element) {
    read_folder(element, interned<"base">(), effects_folder_);
}

void ContextSettings::read_units(const XMLNode& element) { read_folder(element, interned<"base">(), units_folder_); }

void ContextSettings::read_shaders(const XMLNode& element) {
    read_folder(element, interned<"base">(), shader_folder_);
}

void ContextSettings::read_default_shader_config(const XMLNode& element) {
    read_path(element, shared_names().file, default_shader_config_);
}

void ContextSettings::read_default_render_templates(const XMLNode& element) {
    read_path(element, shared_names().file, default_render_templates_);
}

void ContextSettings::read_sound(const XMLNode& element) {
    read_path(element, interned<"fxbin">(), fxbin_);
    read_text(element, interned<"settings">(), sound_settings_);
}

void ContextSettings::read_network(const XMLNode& element) {
    read_text(element, interned<"settings">(), network_settings_);
    // The socket holds each datagram for its simulated latency (in ms): a
    // latency without bound would hold every one for good while its queue
    // grows, so a latency lies within a minute and the loss is a percentage.
    constexpr kvr::NumberRange<float> latency_range{0.0f, 60000.0f};
    constexpr kvr::NumberRange<float> loss_range{0.0f, 100.0f};
    float latency = 0.0f;
    if (kvr::read_finite_float(element, latency, interned<"simulate_latency">(), latency_range)) {
        simulate_latency_min_ = latency;
        simulate_latency_max_ = latency;
    }
    kvr::read_finite_float(element, simulate_latency_min_, interned<"simulate_latency_min">(), latency_range);
    kvr::read_finite_float(element, simulate_latency_max_, interned<"simulate_latency_max">(), latency_range);
    kvr::read_finite_float(element, simulate_packet_loss_, interned<"simulate_packet_loss">(), loss_range);
    element.read_bool(simulate_out_of_order_, interned<"simulate_out_of_order">());
}

void ContextSettings::read_statsblock_templates(const XMLNode& element) {
    read_path(element, shared_names().file, statsblock_templates_);
}

void ContextSettings::read_animations(const XMLNode& element) {
    read_text(element, interned<"def">(), animation_definitions_);
    read_path(element, shared_names().state_machine, state_machines_);
    element.read_bool(compress_animations_, interned<"compress">());
}

void ContextSettings::read_default_language(const XMLNode& element) {
    read_text(element, interned<"language">(), default_language_);
}

void ContextSettings::read_post_processor(const XMLNode& element) {
    read_path(element, shared_names().file, post_processor_);
}

void ContextSettings::read_ai_factory(const XMLNode& element) {
    read_path(element, shared_names().file, ai_factory_);
}

void ContextSettings::read_installer(const XMLNode& element) {
    element.read_bool(use_installer_, interned<"use">());
}

void ContextSettings::read_bundler(const XMLNode& element) {
    element.read_bool(make_logs_, interned<"make_logs">());
}

void ContextSettings::read_camera_shakes(const XMLNode& element) {
    read_path(element, shared_names().file, camera_shakes_);
    read_path(element, interned<"shakes">(), camera_shakes_);
    read_path(element, interned<"cameras">(), cameras_);
}

void ContextSettings::read_levels(const XMLNode& element) {
    read_folder(element, interned<"base">(), levels_folder_);
}

void ContextSettings::read_physics(const XMLNode& element) {
    static const idstring modes[] = {interned<"disabled">(), interned<"hardware_or_disabled">(),
                                     interned<"hardware_or_software">(), interned<"software">(), idstring()};
    static const NovodexMode values[] = {NovodexMode::disabled, NovodexMode::hardware_or_disabled,
                                         NovodexMode::hardware_or_software, NovodexMode::software};
    read_path(element, interned<"settings">(), physics_settings_);
    // A step rate of none never steps; one past a thousand never finishes a frame.
    element.read_int(physics_fps_, interned<"fps">(), {1, 1000});
    element.read_enum(novodex_mode_, interned<"novodex">(), modes, values);
    element.read_bool(novodex_emulated_hardware_, interned<"emulated_hardware">());
}

void ContextSettings::read_decals(const XMLNode& element) { read_text(element, shared_names().file, decals_); }

void ContextSettings::read_gui(const XMLNode& element) {
    read_text(element, shared_names().file, gui_);
    read_text(element, shared_names().dir, gui_);
    element.read_string(gui_statistics_, interned<"statistics">());
}

void ContextSettings::read_layer_config(const XMLNode& element) {
    read_text(element, shared_names().file, layer_config_);
}

void ContextSettings::read_scene_config(const XMLNode& element) {
    read_text(element, shared_names().file, scene_config_);
}

void ContextSettings::read_instance_struct_config(const XMLNode& element) {
    read_text(element, shared_names().file, instance_struct_config_);
}

void ContextSettings::read_nls_lookup(const XMLNode& element) {
    element.read_int(nls_lookup_size_, shared_names().size);
}

void ContextSettings::read_global_materials(const XMLNode& element) {
    read_path(element, shared_names().file, global_materials_);
}

// Start-up makes every pooled light.
constexpr std::int32_t max_effect_light_pool_size = 1024;

void ContextSettings::read_effect_light_pool(const XMLNode& element) {
    std::int32_t size = 0;
    if (!element.read_int(size, shared_names().size)) return;
    // A mistyped size must not take the machine's memory.
    if (size < 0 || size > max_effect_light_pool_size) {
        const std::int32_t kept = size < 0 ? 0 : max_effect_light_pool_size;
        element.warn_unread(shared_names().size, *element.find_parameter(shared_names().size, nullptr),
                            "is no light count (0 to " + std::to_string(max_effect_light_pool_size) +
                                "); it reads as " + std::to_string(kept));
        size = kept;
    }
    effect_light_pool_size_ = size;
}

void ContextSettings::read_compile(const XMLNode& element) {
    element.read_bool(compile_mopps_, interned<"mopps">());
    element.read_bool(compile_scripts_, interned<"scripts">());
    element.read_bool(compile_xml_, interned<"xml">());
    element.read_bool(compile_texture_db_, interned<"texture_db">());
}

void ContextSettings::read_memory(const XMLNode& element) {
    element.read_int(memory_mb_, interned<"pretend_mb">());
}

void ContextSettings::read_keys(const XMLNode& element) {
    element.read_bool(disable_windows_key_, interned<"disable_windows_key">());
}

void ContextSettings::read_renderer_config(const XMLNode& element) {
    read_text(element, shared_names().file, renderer_config_);
}

void ContextSettings::read_default_to_fullscreen(const XMLNode& element) {
    element.read_bool(default_to_fullscreen_, shared_names().value);
}

void ContextSettings::read_calc_video_mem_adjust(const XMLNode& element) {
    element.read_bool(calc_video_mem_adjust_, shared_names().value);
}

void ContextSettings::read_force_video_mem(const XMLNode& element) {
    element.read_int(force_video_mem_, shared_names().value);
}
