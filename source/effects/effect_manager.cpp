#include "effects/effect_manager.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "application/context/context_settings.h"
#include "effects/particles/light_visualizer.h"
#include "effects/particles/particle_effect.h"
#include "render/general_image_parser.h"
#include "render/model/billboard_group.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/texture.h"
#include "scene/camera.h"
#include "script/interned_name.h"
#include "script/libraries/timer.h"
#include "script/libraries/timer_manager.h"
#include "script/script_warning.h"
#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"
#include "xml/data_mistakes.h"
#include "xml/xml_file_reader.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

namespace kvr {

using EffectClasses::EffectInstance;
using EffectClasses::EffectProducer;
using script::idstring;
using script::interned;

bool operator<(const BillboardKey& a, const BillboardKey& b) {
    const auto address = [](const SimpleTexture* t) { return reinterpret_cast<std::uintptr_t>(t); };
    return std::tuple(address(a.texture), a.blend, a.alignment, a.render_template.id()) <
           std::tuple(address(b.texture), b.blend, b.alignment, b.render_template.id());
}

std::int32_t billboard_blend(const XMLNode& element) {
    static const char* const names[] = {"normal", "premultiplied", "add", "add_no_alpha", ""};
    static const std::int32_t values[] = {0, 1, 2, 3, 2};
    std::int32_t blend = 2;
    element.read_choice(blend, interned<"blend">(), names, values);
    return blend;
}

std::int32_t billboard_alignment(const XMLNode& element, script::idstring attribute, bool screen_aligned) {
    static const char* const names[] = {"axial_z",       "axialz_locked",  "normal", "normal_locked",
                                        "normal_facing", "screen_aligned", ""};
    static const char* const halo_names[] = {"axial_z",       "axialz_locked", "normal",
                                             "normal_locked", "normal_facing", ""};
    static const std::int32_t values[] = {1, 1, 2, 2, 3, 4, 0};
    static const std::int32_t halo_values[] = {1, 1, 2, 2, 3, 0};
    std::int32_t alignment = 0;
    element.read_choice(alignment, attribute, screen_aligned ? names : halo_names,
                        screen_aligned ? values : halo_values);
    return alignment;
}

EffectManager::EffectManager(SceneManager* scene) : scene_(scene) {
    const ContextSettings* context = Singleton<ContextSettings>::instance();
    texture_directories_.add_directory(context != nullptr ? context->texture_folder() : "\\data\\textures\\");
    texture_directories_.add_directory("data//effects//textures");
    texture_directories_.set_owner("the effects");
}

EffectManager::~EffectManager() {
    kill_all_effects();
    effects_.clear();
    billboard_groups_.clear();
    light_pool_.reset();
}

// --- Loading.

void EffectManager::load(const std::string& folder) {
    order_samples_.clear();
    std::string start = folder;
    if (start.empty() || !is_path_separator(start.back())) start += '\\';
    std::vector<std::string> folders{start};
    std::vector<std::string> sub_folders;
    VirtualFileSystem::list_files(sub_folders, start, "*.*", true);
    for (const std::string& name : sub_folders) folders.push_back(start + name + '\\');
    for (const std::string& path : folders) {
        std::vector<std::string> files;
        VirtualFileSystem::list_files(files, path, "e_*.xml", false);
        for (const std::string& name : files) load_file(path + name);
        // Effects in a file of another name are never read: said, since they
        // then "do not exist" far from the reason. (p_*.xml are the physics
        // effects'.)
        std::vector<std::string> others;
        VirtualFileSystem::list_files(others, path, "*.xml", false);
        for (const std::string& name : others) {
            if (name.starts_with("e_") || name.starts_with("p_") ||
                XMLFileReader::root_element_name(path + name) != "effects")
                continue;
            script::warn("Effects",
                         path + name +
                             " holds effects but is not read: only files named e_*.xml (effects) and "
                             "p_*.xml (physics effects) are (rename it e_" +
                             name + ")");
        }
    }
}

void EffectManager::load_file(const std::string& path) {
    XMLParser document;
    // The parser's reason, with the file and line, is said.
    std::string reason;
    if (!XMLFileReader::try_load(document, path, &reason)) {
        script::warn("Effects",
                     "Cannot read the effect file " + path + ": " + reason + "; none of its effects is made");
        return;
    }
    std::map<idstring, std::unique_ptr<EffectProducer>> made;
    std::set<idstring> seen;
    const XMLNode& root = document.root;
    const XMLReadCheck check("Effects");
    for (auto it = root.children_begin(XMLNode::element); it != root.children_end(); ++it) {
        const XMLNode& element = **it;
        idstring name;
        if (element.name_id() != interned<"effect">()) continue;
        if (!element.read_id(name, interned<"name">())) {
            element.mark_tree_read();
            script::warn("Effects", "an <effect> without a name is not read", element.location_text());
            continue;
        }
        const auto earlier = effect_places_.find(name);
        if (!seen.insert(name).second) {
            element.mark_tree_read();
            warn_named_twice("Effects", element, interned<"name">(), "effect of the file",
                             earlier != effect_places_.end() ? earlier->second : std::string(),
                             "this later one is not read");
            continue;
        }
        // A later file's effect takes the name, as it always has.
        if (earlier != effect_places_.end()) {
            warn_named_twice("Effects", element, interned<"name">(), "effect of the effect files",
                             earlier->second, "this later one takes the name");
        }
        effect_places_[name] = element.location_text();
        std::unique_ptr<EffectProducer> producer;
        try {
            producer = EffectClasses::parse_effect_element(element, *this);
        } catch (const ErrorWithCStack& error) {
            // The kinds' own message passes on as it stands; where it came
            // from is told here, since it names neither file nor line.
            script::warn("Effects", error.what(), element.location_text());
            throw;
        }
        if (producer) made[name] = std::move(producer);
    }
    check.report(root);
    // Ascending name ids: the map's order.
    for (auto& [name, producer] : made) {
        effect_ids_[name] = static_cast<std::int32_t>(effects_.size());
        effects_.push_back(std::move(producer));
        effect_names_.push_back(name);
    }
}

std::int32_t EffectManager::find_effect_id(idstring name) const {
    const auto found = effect_ids_.find(name);
    return found != effect_ids_.end() ? found->second : -1;
}

idstring EffectManager::effect_name(std::int32_t id) const {
    return id >= 0 && id < effect_count() ? effect_names_[static_cast<std::size_t>(id)] : idstring();
}

EffectProducer* EffectManager::effect(std::int32_t id) const {
    return id >= 0 && id < effect_count() ? effects_[static_cast<std::size_t>(id)].get() : nullptr;
}

// --- Starting and stopping.

std::int32_t EffectManager::spawn_effect(idstring name, const EffectSpawnParameters& params,
                                         const EffectPoints& points, float start_time, std::int32_t mode,
                                         ViewPort* viewport, Timer* timer) {
    const std::int32_t id = find_effect_id(name);
    return id < 0 ? -1 : spawn(id, params, points, start_time, mode, viewport, timer, 0);
}

std::int32_t EffectManager::spawn_effect_by_id(std::int32_t id, const EffectSpawnParameters& params,
                                               const EffectPoints& points, float start_time, std::int32_t mode,
                                               ViewPort* viewport, Timer* timer) {
    return spawn(id, params, points, start_time, mode, viewport, timer, 0);
}

EffectInstanceList& EffectManager::list_for(std::int32_t mode, ViewPort* viewport) {
    if (mode == every_viewport) return main_list_;
    for (auto& [list, updated] : viewport_lists_) {
        if (list->mode == mode && list->viewport == viewport) return *list;
    }
    return *viewport_lists_.emplace_back(std::make_unique<EffectInstanceList>(mode, viewport), false).first;
}

std::int32_t EffectManager::spawn(std::int32_t id, const EffectSpawnParameters& params, const EffectPoints& points,
                                  float start_time, std::int32_t mode, ViewPort* viewport, Timer* timer,
                                  std::int32_t depth) {
    EffectProducer* producer = effect(id);
    if (producer == nullptr) return -1;
    if (timer == nullptr) timer = &TimerManager::instance().game;
    // Making an instance can run scripts (a model visualizer's template
    // unit), which may start effects in other lists or stop them all: the
    // spawn in progress keeps its list, found again by mode and viewport
    // when a kill forgot it, and an outer spawn gets its own back.
    struct Outer {
        EffectManager& manager;
        std::int32_t spawning;
        std::int32_t mode;
        ViewPort* viewport;
        ~Outer() {
            manager.spawning_ = spawning;
            manager.spawn_mode_ = mode;
            manager.spawn_viewport_ = viewport;
            if (spawning > 0) manager.current_list_ = &manager.list_for(mode, viewport);
        }
    } outer{*this, spawning_, spawn_mode_, spawn_viewport_};
    ++spawning_;
    spawn_mode_ = mode;
    spawn_viewport_ = viewport;
    current_list_ = &list_for(mode, viewport);
    EffectInstance* instance = producer->create_instance(params, points, start_time, timer, viewport);
    if (instance == nullptr) return -1;
    current_list_ = &list_for(mode, viewport);
    if (const idstring next = instance->next_effect(); !next.empty()) {
        instance->release();
        const std::int32_t next_id = find_effect_id(next);
        if (next_id < 0 || depth >= max_redirections) return -1;
        return spawn(next_id, params, points, start_time, mode, viewport, timer, depth + 1);
    }
    if (!instance->is_alive()) {
        instance->release();
        return -1;
    }
    const std::int32_t instance_id = ++last_instance_id_;
    if (const std::int32_t limit = producer->max_nr_instances; limit > 0) {
        std::set<std::int32_t>& recent = recent_instances_[producer];
        if (static_cast<std::int32_t>(recent.size()) >= limit) {
            const std::int32_t oldest = *recent.begin();
            recent.erase(recent.begin());
            stop_effect(oldest);
        }
        recent_instances_[producer].insert(instance_id);
    }
    current_list_->entries.push_back(
        {instance, params.enabled, script::ScriptValue::from_object(timer), instance_id, 0.0f});
    return instance_id;
}

void EffectManager::release(EffectInstance* instance) {
    if (instance == updating_) {
        updating_stopped_ = true;
        instance->set_ended(true);
        return;
    }
    instance->release();
}

bool EffectManager::stop_effect(std::int32_t id) {
    const auto stop_in = [this, id](EffectInstanceList& list) {
        for (auto& entry : list.entries) {
            if (entry.id != id) continue;
            EffectInstance* const instance = entry.instance;
            entry = std::move(list.entries.back());
            list.entries.pop_back();
            release(instance);
            return true;
        }
        return false;
    };
    if (stop_in(main_list_)) return true;
    for (auto& [list, updated] : viewport_lists_) {
        if (stop_in(*list)) return true;
    }
    return false;
}

void EffectManager::stop_effects_enabled_by(const bool* flag) {
    const auto stop_in = [this, flag](EffectInstanceList& list) {
        for (std::size_t i = 0; i < list.entries.size();) {
            if (list.entries[i].enabled != flag) {
                ++i;
                continue;
            }
            EffectClasses::EffectInstance* const instance = list.entries[i].instance;
            list.entries[i] = std::move(list.entries.back());
            list.entries.pop_back();
            release(instance);
        }
    };
    stop_in(main_list_);
    for (auto& [list, updated] : viewport_lists_) stop_in(*list);
}

void EffectManager::release_all(EffectInstanceList& list) {
    // Moved out first: a release that starts or stops effects meets an
    // empty list.
    std::vector<EffectInstanceList::Entry> entries = std::move(list.entries);
    list.entries.clear();
    for (auto& entry : entries) release(entry.instance);
}

void EffectManager::kill_all_effects() {
    for (auto& [list, updated] : viewport_lists_) release_all(*list);
    if (drawing_ > 0) {
        for (auto& [list, updated] : viewport_lists_) forgotten_lists_.push_back(std::move(list));
    }
    viewport_lists_.clear();
    recent_instances_.clear();
    release_all(main_list_);
    current_list_ = spawning_ > 0 ? &list_for(spawn_mode_, spawn_viewport_) : &main_list_;
    unit_pool_.clear();
}

// --- The frame.

void EffectManager::update() {
    update_list(main_list_);
    for (auto& [list, updated] : viewport_lists_) updated = false;
}

void EffectManager::update_list(EffectInstanceList& list) {
    for (std::size_t i = 0; i < list.entries.size();) {
        EffectInstanceList::Entry& entry = list.entries[i];
        const bool timer_alive = entry.timer_handle.cast_to(Timer::class_id) != nullptr;
        const bool enabled = entry.enabled == nullptr || *entry.enabled;
        if (timer_alive && enabled) {
            EffectInstance* const instance = entry.instance;
            EffectInstance* const outer = std::exchange(updating_, instance);
            const bool outer_stopped = std::exchange(updating_stopped_, false);
            instance->follow_timer();
            instance->update();
            const bool stopped = std::exchange(updating_stopped_, outer_stopped);
            updating_ = outer;
            // Stopped by what its update called: its entry went, and
            // whatever took its place is visited next.
            if (stopped) {
                // A pooled instance starts its next life afresh.
                instance->set_ended(false);
                instance->release();
                continue;
            }
        }
        if (i >= list.entries.size()) break;
        EffectInstanceList::Entry& now = list.entries[i];
        if (timer_alive && now.instance->is_alive()) {
            ++i;
            continue;
        }
        EffectInstance* finished = now.instance;
        now = std::move(list.entries.back());
        list.entries.pop_back();
        finished->release();
    }
}

void EffectManager::render(RenderDevice* device) {
    if (!visible) return;
    render_list(main_list_, device);
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    ViewPort* const drawn = environment != nullptr ? environment->viewport : nullptr;
    // A list's update may call out (units made for its particles): their
    // scripts may add lists or stop every effect. The lists are walked by
    // index, and a kill meanwhile keeps the lists it forgets until the walk
    // ends.
    struct Drawing {
        EffectManager& manager;
        explicit Drawing(EffectManager& m) : manager(m) { ++manager.drawing_; }
        ~Drawing() {
            if (--manager.drawing_ == 0) manager.forgotten_lists_.clear();
        }
    } drawing{*this};
    for (std::size_t k = 0; k < viewport_lists_.size(); ++k) {
        EffectInstanceList* const list = viewport_lists_[k].first.get();
        const bool belongs = list->mode == only_viewport ? list->viewport == drawn : list->viewport != drawn;
        if (!belongs) continue;
        if (!viewport_lists_[k].second) {
            viewport_lists_[k].second = true;
            update_list(*list);
            if (k >= viewport_lists_.size() || viewport_lists_[k].first.get() != list) break;
        }
        render_list(*list, device);
    }
}

void EffectManager::render_list(EffectInstanceList& list, RenderDevice* device) {
    for (auto& [key, group] : list.groups) group->clear_drawn();
    sort_buffer_.clear();
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    const Camera* camera = environment != nullptr ? environment->camera : nullptr;
    Vector3 eye, view;
    if (camera != nullptr) {
        eye = camera->world_position();
        // The view matrix's depth column: view depth grows along it.
        const Matrix4& v = camera->view_matrix();
        view = {v.m[0][2], v.m[1][2], v.m[2][2]};
    }
    for (auto& entry : list.entries) {
        if (entry.enabled != nullptr && !*entry.enabled) continue;
        // Its timer went since the last update (the next removes it): its
        // clock would read the timer's memory.
        if (entry.timer_handle.cast_to(Timer::class_id) == nullptr || !entry.instance->is_alive()) continue;
        if (entry.instance->is_kind_of(EffectClasses::ParticleEffect::Instance::class_id)) {
            const auto* particles = static_cast<const EffectClasses::ParticleEffect::Instance*>(entry.instance);
            entry.depth = Vector3::dot(view, particles->spawn_position() - eye);
            sort_buffer_.push_back(&entry);
        } else {
            entry.instance->render(device);
        }
    }
    std::stable_sort(sort_buffer_.begin(), sort_buffer_.end(),
                     [](const auto* a, const auto* b) { return a->depth > b->depth; });
    for (auto* entry : sort_buffer_) entry->instance->render(device);
    for (auto& [key, group] : list.groups) group->render(device);
}

// --- Services.

SimpleTexture* EffectManager::texture(idstring name, const std::string& requester) {
    SimpleTexture*& cached = textures_[name];
    if (cached != nullptr) return cached;
    RenderSystem* const system = RenderSystem::instance();
    if (system == nullptr) return nullptr;
    auto parser = std::make_unique<GeneralImageParser>(name.text(), &texture_directories_);
    if (!requester.empty()) parser->set_requester(requester);
    auto made = std::make_unique<SimpleTexture>(parser.get());
    cached = made.get();
    image_parsers_.push_back(std::move(parser));
    owned_textures_.push_back(std::move(made));
    system->acquire_texture(cached);
    return cached;
}

BillboardKey EffectManager::billboard_key(idstring texture_name, std::int32_t blend, std::int32_t alignment,
                                          idstring render_template, const std::string& requester) {
    return {texture(texture_name, requester), blend, alignment,
            render_template.empty() ? interned<"Halo">() : render_template};
}

void EffectManager::push_order_weight(float weight) { order_weights_.push_back({0, weight}); }

void EffectManager::pop_order_weight() {
    if (!order_weights_.empty()) order_weights_.pop_back();
}

void EffectManager::add_billboard_order_sample(const BillboardKey& key) {
    OrderSample& sample = order_samples_[key];
    sample.count += 1;
    std::int32_t n = 0;
    float w = 0.0f;
    if (!order_weights_.empty()) {
        n = order_weights_.back().sample_count++;
        w = order_weights_.back().weight;
    }
    n = std::min(n, 2000);
    w = std::max(w, 0.01f);
    sample.sum += 150.0f - 50.0f * w + 0.05f * w * static_cast<float>(n);
}

std::int32_t EffectManager::billboard_order(const BillboardKey& key) const {
    const auto found = order_samples_.find(key);
    if (found == order_samples_.end() || found->second.count == 0) return 0;
    // Truncated toward zero; a finite weight can still take the mean past
    // any integer, where the order saturates.
    const float mean = found->second.sum / static_cast<float>(found->second.count);
    if (!(mean > -2147483648.0f)) return INT32_MIN;
    if (!(mean < 2147483648.0f)) return INT32_MAX;
    return static_cast<std::int32_t>(mean);
}

BillboardGroup* EffectManager::billboard_group(const BillboardKey& key) {
    BillboardGroup*& group = current_list_->groups[key];
    if (group != nullptr) return group;
    auto made = std::make_unique<BillboardGroup>(key.alignment);
    // In 64 bits: an order saturated at the bottom of its range leaves 32.
    made->sort_depth = static_cast<float>(300 - std::int64_t{billboard_order(key)});
    made->set_blend_mode(key.blend);
    made->texture = key.texture;
    const RenderSystem* system = RenderSystem::instance();
    made->atom().render_template = system != nullptr ? system->find_render_template(key.render_template) : nullptr;
    group = made.get();
    billboard_groups_.push_back(std::move(made));
    return group;
}

StatsBlock* EffectManager::stats_block(idstring name) const {
    if (name == interned<"render_settings">()) {
        const RenderingEnvironment* environment = RenderingEnvironment::instance();
        return environment != nullptr ? environment->render_settings : nullptr;
    }
    return stats_blocks ? stats_blocks(name) : nullptr;
}

EffectLightPool& EffectManager::light_pool() {
    if (!light_pool_) {
        const ContextSettings* context = Singleton<ContextSettings>::instance();
        light_pool_ = std::make_unique<EffectLightPool>(context != nullptr ? context->effect_light_pool_size() : 10,
                                                        scene_);
    }
    return *light_pool_;
}

}  // namespace kvr
