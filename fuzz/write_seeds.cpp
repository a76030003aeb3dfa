// Writes the seed corpora of the binary formats with the engine's own
// writers, so that the fuzzer starts from files that reach deep into the
// readers:
//
//   fuzz_seed_writer <folder>     (e.g. fuzz/corpus)
//
// writes <folder>/<target>/<name>.bin for the bundle, XML cache, object
// archive, controller archive, model record, animation record, animation
// file, mesh cache, navigation-graph, ambient-cube, halo-archive,
// sound-source, clip and save-game targets, the grid images of the boxed-font target (as .tga),
// and the datagrams of the connection target; WAV headers, which the engine only
// reads, are laid out here and kept once its reader takes them. Objects that have no
// setters in code are made by loading records laid out by hand; what is
// written is always what the writer saves.
// Each file is read back the way its target reads it before it is kept; the
// tool fails (non-zero) when one does not read back.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "animation/animatable.h"
#include "animation/animation_data.h"
#include "animation/animation_types.h"
#include "animation/packed_rotation.h"
#include "animation/rotation_controllers.h"
#include "animation/step_bezier_controllers.h"
#include "animation/value_controllers.h"
#include "application/start_up.h"
#include "game/navigation/nav_graph.h"
#include "game/world/keyed_script_data.h"
#include "game/world/save/save.h"
#include "game/world/save/save_stream.h"
#include "gui/framework/boxed_font.h"
#include "network/connection.h"
#include "network/control_packets.h"
#include "network/game_packets.h"
#include "network/reference_counted.h"
#include "network/rpc_definitions.h"
#include "network/rpc_packets.h"
#include "network/state_packets.h"
#include "online/stats_block.h"
#include "physics/effects/memory_streams.h"
#include "physics/mopp_cache.h"
#include "platform/effect_physics/bullet_kit.h"
#include "platform/rigid_body/kit_mopp.h"
#include "platform/rigid_body/kit_shapes.h"
#include "platform/rigid_body/kit_world.h"
#include "platform/system/install_system.h"
#include "platform/video/clip_writer.h"
#include "platform/video/ffmpeg_video.h"
#include "render/general_image_parser.h"
#include "render/image_files.h"
#include "render/material.h"
#include "render/model/billboard_group.h"
#include "render/model/bone_blending_gp.h"
#include "render/model/bones.h"
#include "render/model/geometry.h"
#include "render/model/halo.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/normal_producers.h"
#include "render/model/topology.h"
#include "render/model/topology_ip.h"
#include "render/model/triangle_normals.h"
#include "render/texture.h"
#include "scene/camera.h"
#include "scene/custom_sp_animator.h"
#include "scene/light.h"
#include "scene/light_set.h"
#include "scene/object_3d.h"
#include "scene/object_database.h"
#include "scene/scene_manager.h"
#include "scene/scene_test_support.h"
#include "script/libraries/script_vector.h"
#include "sound/sound_source_3d.h"
#include "sound/wav_format.h"
#include "support/record_bytes.h"
#include "utility/files/Archive.h"
#include "utility/files/bundle_file_system.h"
#include "utility/files/virtual_file_system.h"
#include "utility/objects/reference_map.h"
#include "xml/xml_parser.h"

namespace {

namespace fs = std::filesystem;
using kvr::test::archive_of;
using kvr::test::archive_record;
using kvr::test::node_record;
using kvr::test::RecordBytes;

fs::path corpus;
int written = 0;

std::string bytes_of(Archive& archive) {
    std::string bytes(static_cast<std::size_t>(archive.size()), '\0');
    archive.set_position(0, 0);
    if (!bytes.empty()) archive.checked_read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

Archive growable() { return Archive("seed", new kvr::MemoryDataStore, 0, 0, true); }

Archive over(const std::string& bytes, const char* name = "seed") {
    return Archive(name, new kvr::ConstMemoryDataStore(bytes.data(), bytes.size()), 0,
                   static_cast<std::int64_t>(bytes.size()), false);
}

void keep(const std::string& target, const std::string& name, const std::string& bytes) {
    const fs::path folder = corpus / target;
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + (folder / name).string());
    ++written;
}

void require(bool condition, const std::string& what) {
    if (!condition) throw std::runtime_error(what + " does not read back");
}

// Bundles: a tree of two levels with a hidden entry, in both versions,
// followed by the files' bytes.
void bundles() {
    for (const std::int32_t version : {1, 2}) {
        kvr::BundleIndex index;
        index.header().version = version;
        const std::vector<std::pair<std::string, std::string>> files = {
            {"levels\\town\\main.tsf", "print(\"town\")\n"},
            {"levels\\town\\town.xml", "<level name=\"town\"/>\n"},
            {"readme.txt", "bundled"},
        };
        kvr::BundleIndex::Directory& root = index.root();
        auto directory = [](kvr::BundleIndex::Directory & parent, const std::string& name) -> auto& {
            kvr::BundleIndex::Entry& entry = parent[name];
            entry.present = true;
            if (!entry.children)
                entry.children = kvr::SharedPtr<kvr::BundleIndex::Directory>(new kvr::BundleIndex::Directory);
            return *entry.children;
        };
        kvr::BundleIndex::Directory& town = directory(directory(root, "levels"), "town");
        std::string data;
        auto add = [&](kvr::BundleIndex::Directory& where, const std::string& name, const std::string& text) {
            kvr::BundleIndex::Entry& entry = where[name];
            entry.present = true;
            entry.offset = static_cast<std::int64_t>(data.size());
            entry.size = static_cast<std::uint32_t>(text.size());
            data += text;
        };
        add(town, "main.tsf", files[0].second);
        add(town, "town.xml", files[1].second);
        add(root, "readme.txt", files[2].second);
        root["gone.xml"].present = false;

        // The index's size first, then the same index with offsets past it.
        Archive sized = growable();
        index.write_directory(sized, index.root(), 0);
        const std::int64_t base = static_cast<std::int64_t>(sizeof(kvr::BundleIndex::Header)) + sized.size();
        Archive out = growable();
        out.checked_write(&index.header(), sizeof(kvr::BundleIndex::Header));
        index.write_directory(out, index.root(), base);
        const std::string bytes = bytes_of(out) + data;

        kvr::BundleIndex again;
        again.load(over(bytes));
        for (const auto& [path, text] : files) {
            Archive file = again.open_entry(path);
            std::string read(static_cast<std::size_t>(file.size()), '\0');
            file.checked_read(read.data(), static_cast<std::uint32_t>(read.size()));
            require(read == text, "bundle entry " + path);
        }
        keep("bundle", "version" + std::to_string(version) + ".bin", bytes);
    }
}

// XML caches of a few documents: attributes, nesting, text, entities and
// non-ASCII text.
void xml_caches() {
    const std::vector<std::pair<std::string, std::string>> documents = {
        {"small", "<root/>"},
        {"level",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<level name=\"town\" start=\"main.tsf\" gravity=\"0 0 -9.81\">\n"
         "  <scene file=\"town.xml\" visible=\"true\"/>\n"
         "  <units>\n"
         "    <unit type=\"guard\" position=\"1 2 3\" health=\"100\"/>\n"
         "    <unit type=\"guard\" position=\"4 5 6\" health=\"75.5\"/>\n"
         "  </units>\n"
         "  <text>Caf\xc3\xa9 &amp; bar &lt;open&gt;</text>\n"
         "  <!-- a comment -->\n"
         "  <empty></empty>\n"
         "</level>\n"},
        {"mixed", "<a x=\"1\">one<b y=\"2\">two</b>three<c/><![CDATA[<raw>]]></a>"},
    };
    for (const auto& [name, text] : documents) {
        kvr::XMLParser document;
        document.set_file_name(name + ".xml");
        if (!document.parse_memory(text)) throw std::runtime_error("XML seed " + name + " does not parse");
        Archive out = growable();
        document.write_cache(out);
        const std::string bytes = bytes_of(out);
        kvr::XMLParser again;
        again.set_file_name(name + ".xml");
        Archive in = over(bytes);
        require(again.read_cache(in), "XML cache " + name);
        keep("xml_cache", name + ".bin", bytes);
    }
}

std::string save(const kvr::ObjectDatabase& db) {
    Archive out = growable();
    db.save_content(out);
    return bytes_of(out);
}

void load(kvr::ObjectDatabase& db, const std::string& bytes) {
    Archive in = over(bytes, "seed.torvan");
    db.load_content(in);
}

// Saves what loads from hand-laid records, checking that it loads back.
std::string resaved(const std::string& records) {
    kvr::ObjectDatabase db;
    load(db, records);
    const std::string bytes = save(db);
    kvr::ObjectDatabase again;
    load(again, bytes);
    require(save(again) == bytes, "object archive");
    return bytes;
}

// Scene files: a hierarchy with an animated channel, lights of two kinds,
// a light set and cameras.
void object_archives() {
    kvr::start_up<kvr::StartUpLibrary::scene>();
    {
        kvr::ObjectDatabase db;
        auto* root = new kvr::Object3D;
        root->set_name(kvr::script::idstring("root"));
        auto* arm = new kvr::Object3D;
        arm->set_name(kvr::script::idstring("arm"));
        arm->set_parent(root);
        arm->set_local_position({1, 2, 3});
        arm->set_local_rotation(kvr::GQuat::from_axis_angle({0, 0, 1}, 0.5f));
        auto* height = new kvr::LinearVector3Controller;
        height->set_key(0.0f, {0, 0, 0});
        height->set_key(2.0f, {0, 0, 4});
        arm->set_controller(0, height);
        auto* sun = new kvr::Light;
        sun->set_name(kvr::script::idstring("sun"));
        sun->set_kind(kvr::Light::directional);
        sun->set_color({1.0f, 0.9f, 0.8f});
        sun->set_parent(root);
        auto* lamp = new kvr::Light;
        lamp->set_name(kvr::script::idstring("lamp"));
        lamp->set_kind(kvr::Light::spot);
        lamp->set_far_range(25.0f);
        lamp->set_spot_angle_start(20.0f);
        lamp->set_spot_angle_end(35.0f);
        lamp->set_property_flags(1);
        auto* set = new kvr::LightSet;
        set->set_name(kvr::script::idstring("LightSet:All Lights"));
        set->lights = {sun, nullptr, lamp};
        auto* eye = new kvr::Camera;
        eye->set_name(kvr::script::idstring("eye"));
        eye->set_fov(60.0f);
        eye->set_near_range(0.5f);
        eye->set_far_range(500.0f);
        eye->set_local_position({0, -10, 2});
        auto* map = new kvr::Camera;
        map->set_name(kvr::script::idstring("map"));
        map->set_projection_type(kvr::script::idstring("orthographic"));
        map->set_orthographic_screen(-10, 10, -5, 5);
        for (kvr::PersistentObject* object :
             std::vector<kvr::PersistentObject*>{root, height, arm, sun, lamp, set, eye, map})
            db.add(object);
        keep("object_archive", "scene.bin", resaved(save(db)));
    }
    keep("object_archive", "nodes.bin",
         resaved(archive_of({archive_record(kvr::Object3D::class_id, 1, node_record("a", 0)),
                             archive_record(kvr::Object3D::class_id, 2, node_record("b", 1, {0, 1, 0})),
                             archive_record(kvr::Object3D::class_id, 3, node_record("c", 2, {0, 0, 1}))})));
    keep("object_archive", "no_objects.bin", resaved(archive_of({})));
    // Refused: a node placed at a number that is not finite.
    keep("object_archive", "not_finite.bin",
         archive_of({archive_record(kvr::Object3D::class_id, 1,
                                    node_record("a", 0, {std::numeric_limits<float>::quiet_NaN(), 0, 0}))}));
    // A shader-parameter animator from its scene element, saved; and a
    // record laid out by hand that lists channels, which loading skips.
    {
        kvr::ObjectDatabase db;
        auto* animator = new kvr::CustomSPAnimator;
        animator->set_name(kvr::script::idstring("panel"));
        kvr::XMLParser element;
        require(element.parse_memory("<sp_animator name='panel' speed='2'>"
                                     "<variable name='glow' type='linear_float_controller'>"
                                     "<key t='0' value='0'/><key t='1' value='1'/></variable>"
                                     "<variable name='tint' type='const_vector3_controller' value='1 0.5 0'/>"
                                     "</sp_animator>") &&
                    animator->parse(element.root),
                "shader-parameter animator");
        db.add(animator);
        keep("object_archive", "sp_animator.bin", resaved(save(db)));
    }
    const std::string listed = archive_of(
        {archive_record(kvr::CustomSPAnimator::class_id, 1,
                        RecordBytes().text("pulse").u32(2).u32(0).u32(0).u32(0).u32(7).u32(1).u32(2)),
         archive_record(kvr::Object3D::class_id, 2, node_record("lit", 0))});
    kvr::ObjectDatabase listed_db;
    load(listed_db, listed);
    require(listed_db.size() == 2, "shader-parameter animator record");
    keep("object_archive", "sp_animator_channels.bin", listed);
}

// Halos and billboard groups over a texture of the archive.
void halo_archives() {
    kvr::start_up<kvr::StartUpLibrary::render_model>();
    kvr::ObjectDatabase db;
    auto* parser = new kvr::GeneralImageParser("glow.tga");
    auto* texture = new kvr::SimpleTexture(parser);
    auto* halo = new kvr::Halo;
    halo->set_name(kvr::script::idstring("lamp_glow"));
    halo->texture = texture;
    halo->size = 25.0f;
    halo->reserved = 7;
    halo->set_local_position({1, 2, 3});
    auto* group = new kvr::BillboardGroup;
    group->set_name(kvr::script::idstring("grass"));
    group->texture = texture;
    group->set_blend_mode(3);
    group->set_parent(halo);
    for (kvr::PersistentObject* object : std::vector<kvr::PersistentObject*>{parser, texture, halo, group})
        db.add(object);
    keep("halo_archive", "halos.bin", resaved(save(db)));
}

// Every archive kind of the animation, references forward and backward,
// and a linear rotation of several keys for the packed controller.
std::vector<std::string> controller_records() {
    return {
        archive_record(543189374, 1, RecordBytes().text("roll").f32(1.5f)),
        archive_record(1992252262, 2,
                       RecordBytes().text("x").u32(0).f32(2.0f).f32(0.0f).u32(2).f32(0, 1, 2, 3)),
        archive_record(
            695481680, 3,
            RecordBytes().text("z").u32(2).f32(1.0f).f32(0.0f).u32(2).f32(0, 0, 0, 1).f32(1, 1, 1, 0)),
        archive_record(1526819024, 4, RecordBytes().text("c3").f32(1, 2, 3)),
        archive_record(648352396, 5,
                       RecordBytes().text("l3").u32(0).f32(1.0f).f32(1.0f).u32(1).f32(1, 4, 5, 6)),
        archive_record(
            685466522, 6,
            RecordBytes().text("b3").u32(0).f32(0.0f).f32(0.0f).u32(1).f32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9)),
        archive_record(869928900, 7, RecordBytes().text("xyz").u32(2).u32(0).u32(3)),
        archive_record(777260860, 8, RecordBytes().text("const").f32(0.5f, 0.5f, 0.5f, 0.5f)),
        archive_record(53872360, 9, RecordBytes().text("euler").u32(1).u32(2).u32(3)),
        archive_record(1686773868, 10,
                       RecordBytes()
                           .text("ql")
                           .u32(0)
                           .f32(3.0f)
                           .f32(0.0f)
                           .u32(4)
                           .f32(0, 0, 0, 0, 1)
                           .f32(1, 0, 0, 0.38268343f, 0.92387953f)
                           .f32(2, 0, 0, 0.70710678f, 0.70710678f)
                           .f32(3, 0.5f, 0.5f, 0.5f, 0.5f)),
        archive_record(426984869, 11,
                       RecordBytes().text("qb").u32(0).f32(0.0f).f32(0.0f).u32(1).f32(0, 0, 0, 0, 1, 0, 0, 0,
                                                                                      1, 0, 0, 0, 1)),
        archive_record(571633088, 12, RecordBytes().text("aim").u32(1).u32(14).u32(15)),
        archive_record(1738369371, 13, RecordBytes().text("constr").u32(0x1a5).u32(14).u32(15).u32(16)),
        archive_record(kvr::Object3D::class_id, 14, node_record("target", 0, {0, 10, 0})),
        archive_record(kvr::Object3D::class_id, 15, node_record("object", 0, {}, {7, 12})),
        archive_record(kvr::Object3D::class_id, 16, node_record("up", 0)),
        archive_record(kvr::Animatable::class_id, 17,
                       RecordBytes().text("spinner").u32(1).u32(10).u32(0).u32(0)),
        archive_record(kvr::AnimationData::class_id, 18,
                       RecordBytes().text("clip").f32(0.0f).f32(3.0f).u32(2).u32(15).u32(17)),
    };
}

// A linear rotation whose keys the packed controller reduces: a run along
// one turn (dropped but the ends), then keys off the unit sphere, the last
// at the largest float.
std::string packed_rotation_record() {
    RecordBytes keys;
    constexpr int along = 12;
    for (int k = 0; k < along; ++k) {
        const kvr::GQuat q = kvr::GQuat::from_axis_angle({0, 0, 1}, 0.25f * static_cast<float>(k));
        keys.f32(static_cast<float>(k), q.x, q.y, q.z, q.w);
    }
    keys.f32(12.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    keys.f32(13.0f, 3.0f, -4.0f, 0.0f, 0.0f);
    keys.f32(14.0f, std::numeric_limits<float>::max(), 0.0f, 0.0f, 1.0f);
    return archive_record(1686773868, 1,
                          RecordBytes().text("packed").u32(0).f32(14.0f).f32(0.0f).u32(along + 3).str() + keys.str());
}

void controller_archives() {
    kvr::start_up<kvr::StartUpLibrary::scene>();
    const std::vector<std::string> records = controller_records();
    keep("controller_archive", "every_kind.bin", resaved(archive_of(records)));
    keep("controller_archive", "packed_keys.bin",
         resaved(archive_of({packed_rotation_record(),
                             archive_record(kvr::Object3D::class_id, 2, node_record("turning", 0, {}, {0, 1}))})));
    // A node turned by a packed-worthy rotation, on its own.
    keep("controller_archive", "rotation.bin",
         resaved(archive_of({records[9], archive_record(kvr::Object3D::class_id, 14,
                                                        node_record("turning", 0, {}, {0, 10}))})));
}

// Animation files for the animation-file target (a flags byte, then the
// file): a walk whose bones have keyed, constant and missing channels, as
// a loop that packs and eases its rotations and as a plain file; and the
// archive of every controller kind.
void animation_files() {
    kvr::start_up<kvr::StartUpLibrary::scene>();
    kvr::ObjectDatabase db;
    auto* data = new kvr::AnimationData;
    data->end_time = 2.0f;
    db.add(data);
    const auto node = [&](const char* name) {
        auto* made = new kvr::Object3D;
        made->set_name(kvr::script::idstring(name));
        db.add(made);
        data->objects.push_back(made);
        return made;
    };
    auto* travel = new kvr::LinearVector3Controller;
    travel->set_key(0.0f, {0, 0, 0});
    travel->set_key(2.0f, {0, 200, 0});
    db.add(travel);
    node("root")->set_controller(0, travel);
    auto* turn = new kvr::QuatLinearRotationController;
    turn->keys().set_key(0.0f, kvr::GQuat{});
    turn->keys().set_key(1.0f, kvr::GQuat::from_axis_angle({0, 0, 1}, 1.5707964f));
    turn->keys().set_key(2.0f, kvr::GQuat{});
    db.add(turn);
    kvr::Object3D* pelvis = node("pelvis");
    pelvis->set_controller(1, turn);
    pelvis->set_local_position({0, 0, 10});
    node("spine")->set_local_rotation(kvr::GQuat::from_axis_angle({1, 0, 0}, 0.5f));
    const std::string walk = resaved(save(db));
    keep("animation_file", "walk_plain.bin", std::string(1, '\0') + walk);
    keep("animation_file", "walk_loop_packed.bin", std::string(1, '\x33') + walk);
    keep("animation_file", "every_kind.bin",
         std::string(1, '\x13') + resaved(archive_of(controller_records())));
}

// One record per class the animation-record target picks by its first
// byte; references 1 and 2 are the target's controller and animatable.
void animation_records() {
    kvr::ConstFloatController controller(1.0f);
    kvr::Animatable animatable;
    kvr::Registry animation;
    kvr::register_animation_types(animation);
    const auto classes = animation.entries();
    const std::vector<std::pair<std::uint32_t, std::string>> records = {
        {kvr::Animatable::class_id,
         RecordBytes().text("spinner").u32(2).u32(1).u32(0).u32(0).u32(0).u32(0).u32(0)},
        {kvr::AnimationData::class_id, RecordBytes().text("clip").f32(0.0f).f32(2.0f).u32(2).u32(2).u32(0)},
        {543189374, RecordBytes().text("roll").f32(1.5f)},
        {1992252262, RecordBytes().text("x").u32(0).f32(2.0f).f32(0.0f).u32(3).f32(0, 1, 1, 3, 2, 0)},
        {1526819024, RecordBytes().text("c3").f32(1, 2, 3)},
        {648352396,
         RecordBytes().text("l3").u32(0).f32(1.0f).f32(0.0f).u32(2).f32(0, 1, 2, 3).f32(1, 4, 5, 6)},
        {695481680,
         RecordBytes().text("z").u32(2).f32(1.0f).f32(0.0f).u32(2).f32(0, 0, 0, 1).f32(1, 1, 1, 0)},
        {685466522,
         RecordBytes().text("b3").u32(0).f32(0.0f).f32(0.0f).u32(1).f32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9)},
        {869928900, RecordBytes().text("xyz").u32(1).u32(0).u32(1)},
        {777260860, RecordBytes().text("const").f32(0.5f, 0.5f, 0.5f, 0.5f)},
        {53872360, RecordBytes().text("euler").u32(1).u32(1).u32(0)},
        {1686773868, RecordBytes()
                         .text("ql")
                         .u32(0)
                         .f32(2.0f)
                         .f32(0.0f)
                         .u32(3)
                         .f32(0, 0, 0, 0, 1)
                         .f32(1, 0, 0, 0.38268343f, 0.92387953f)
                         .f32(2, 0, 0, 0.70710678f, 0.70710678f)},
        {426984869, RecordBytes().text("qb").u32(0).f32(0.0f).f32(0.0f).u32(1).f32(0, 0, 0, 0, 1, 0, 0, 0, 1,
                                                                                   0, 0, 0, 1)},
        {571633088, RecordBytes().text("aim").u32(1).u32(0).u32(0)},
        {1738369371, RecordBytes().text("constr").u32(0x1a5).u32(0).u32(0).u32(0)},
    };
    for (const auto& [id, record] : records) {
        std::size_t pick = 0;
        while (pick < classes.size() && classes[pick].class_id != id) ++pick;
        if (pick == classes.size()) throw std::runtime_error("no animation class " + std::to_string(id));
        const std::unique_ptr<kvr::PersistentObject> object(classes[pick].create());
        Archive in = over(record, "seed.anim");
        kvr::ReferenceMap loading;
        loading.register_ref(1, &controller);
        loading.register_ref(2, &animatable);
        try {
            object->load(in, loading);
        } catch (const std::exception& e) {
            throw std::runtime_error("animation record " + std::to_string(id) + ": " + e.what());
        }
        require(in.position() == in.size(), "animation record " + std::to_string(id));
        loading.check_unresolved();
        Archive out = growable();
        kvr::ReferenceMap saving;
        saving.id_of(&controller, true);
        saving.id_of(&animatable, true);
        object->save(out, saving);
        const std::string saved = bytes_of(out);
        require(saved == record, "animation record " + std::to_string(id));
        keep("animation_record", "class_" + std::to_string(pick) + ".bin",
             std::string(1, static_cast<char>(pick)) + saved);
    }

    // The classes that archives cannot make follow, in the target's order.
    std::size_t pick = classes.size();
    auto keep_extra = [&](kvr::PersistentObject& object) {
        Archive out = growable();
        kvr::ReferenceMap saving;
        object.save(out, saving);
        const std::string saved = bytes_of(out);
        keep("animation_record", "class_" + std::to_string(pick) + ".bin",
             std::string(1, static_cast<char>(pick)) + saved);
        ++pick;
    };
    kvr::ConstVector2Controller const2({1.0f, 2.0f});
    keep_extra(const2);
    kvr::LinearVector2Controller linear2;
    linear2.set_key(0.0f, {0.0f, 1.0f});
    linear2.set_key(1.5f, {2.0f, 3.0f});
    keep_extra(linear2);
    kvr::StepFloatController step1;
    step1.set_key(0.0f, 1.0f);
    step1.set_key(1.0f, 2.0f);
    step1.set_key(2.0f, -1.0f);
    keep_extra(step1);
    kvr::StepVector2Controller step2;
    step2.set_key(0.5f, {1.0f, 0.0f});
    step2.set_key(1.0f, {0.0f, 1.0f});
    keep_extra(step2);
    kvr::StepVector3Controller step3;
    step3.set_key(0.0f, {1.0f, 2.0f, 3.0f});
    step3.set_key(4.0f, {3.0f, 2.0f, 1.0f});
    keep_extra(step3);
    kvr::QuatLinearRotationControllerPacked packed;
    Archive in = over(records[11].second, "seed.anim");
    kvr::ReferenceMap loading;
    packed.load(in, loading);
    keep_extra(packed);
}

// A translation matrix.
void matrix_floats(RecordBytes& r, float x, float y, float z) {
    r.f32(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0).f32(x, y, z, 1);
}

// Model files: planar geometry with its topology and producer, streamed
// vertices and indices with face normals, and both kinds of bone set over
// a small skeleton; saved without a render device, which keeps the data.
void model_records() {
    kvr::start_up<kvr::StartUpLibrary::render_model>();

    RecordBytes geometry;
    geometry.u32(kvr::Geometry::record_version).u32(2).u32(4).u32(3).u32(1).u32(2).u32(7);
    geometry.f32(0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0).f32(0, 0, 1, 0, 1, 1, 0, 1).text("quad");
    RecordBytes topology;
    topology.u32(3).u32(6).u16(0).u16(1).u16(2).u16(0).u16(2).u16(3).u32(4).u8(0).u8(0).u8(1).u8(1).text(
        "quad");
    RecordBytes interleaved;
    interleaved.text("mesh").u32(3).u32(2).u32(3).u32(1).u32(3).u32(2);
    interleaved.f32(0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1);
    RecordBytes indices;
    indices.text("mesh_ip").u32(3).u32(3).u16(0).u16(1).u16(2);

    RecordBytes skin;
    skin.u32(2).u32(2).u32(0).u32(1).u32(1).u32(0).u32(2).u32(8).u32(9).u32(10);
    matrix_floats(skin, -1, 0, 0);
    matrix_floats(skin, 0, -2, 0);
    matrix_floats(skin, 0, 0, 0);
    RecordBytes physique;
    physique.u32(1).u32(2).u32(1).u32(0).u32(0).u32(2).u32(9).u32(10);
    matrix_floats(physique, 0, 0, 1);
    matrix_floats(physique, 0, 0, 0);

    keep("model_records", "model.bin",
         resaved(archive_of({
             archive_record(kvr::Geometry::class_id, 1, geometry),
             archive_record(kvr::Topology::class_id, 2, topology),
             archive_record(kvr::TopologyIP::class_id, 3, RecordBytes().u32(2)),
             archive_record(kvr::InterleavedArchiveGP::class_id, 4, interleaved),
             archive_record(kvr::TopologyArchiveIP::class_id, 5, indices),
             archive_record(kvr::TriangleNormals::class_id, 6, RecordBytes().u32(4).u32(5)),
             archive_record(kvr::Object3D::class_id, 7, node_record("root", 0)),
             archive_record(kvr::Object3D::class_id, 8, node_record("b0", 7, {1, 0, 0})),
             archive_record(kvr::Object3D::class_id, 9, node_record("b1", 7, {0, 2, 0})),
             archive_record(kvr::Object3D::class_id, 10, node_record("b2", 9, {0, 0, 3})),
             archive_record(kvr::SkinBones::class_id, 11, skin),
             archive_record(kvr::PhysiqueBones::class_id, 12, physique),
         })));
    {
        // A model of two groups, drawn with a textured and a plain material.
        kvr::ObjectDatabase db;
        auto* parser = new kvr::GeneralImageParser("wood");
        auto* texture = new kvr::SimpleTexture(parser);
        texture->Texture::name = kvr::script::idstring("wood");
        texture->PersistentObject::set_name(kvr::script::idstring("wood"));
        auto* wood = new kvr::Material(kvr::script::idstring("wood"));
        wood->render_template = kvr::script::idstring("GOURAUD");
        wood->textures[kvr::Material::diffuse_texture] = texture;
        auto* slate = new kvr::Material(kvr::script::idstring("slate"));
        slate->unique = true;
        auto* group = new kvr::MaterialGroup;
        group->materials = {wood, slate};
        const float positions[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        auto* vertices = new kvr::InterleavedArchiveGP;
        vertices->set_vertices({{kvr::StreamFormat::float3, kvr::StreamUsage::position}}, 4, positions);
        auto* triangles = new kvr::TopologyArchiveIP;
        triangles->set_indices(3, {0, 1, 2, 0, 2, 3});
        auto* model = new kvr::Model;
        model->set_name(kvr::script::idstring("quad"));
        std::vector<kvr::IndexedRenderAtom> atoms(2);
        for (int g = 0; g < 2; ++g) {
            kvr::IndexedRenderAtom& atom = atoms[static_cast<std::size_t>(g)];
            atom.render_layer = 1;
            atom.geometry = {vertices};
            atom.indices = triangles;
            atom.primitive_count = 1;
            atom.first_index = 3 * g;
            atom.vertex_count = 4;
        }
        model->set_groups(atoms, group, {0, 1});
        for (kvr::PersistentObject* object : std::initializer_list<kvr::PersistentObject*>{
                 parser, texture, wood, slate, group, vertices, triangles, model})
            db.add(object);
        keep("model_records", "materials.bin", resaved(save(db)));
    }
    keep("model_records", "normals.bin",
         resaved(
             archive_of({archive_record(kvr::InterleavedArchiveGP::class_id, 1, interleaved),
                         archive_record(kvr::Topology::class_id, 2,
                                        RecordBytes().u32(3).u32(3).u16(0).u16(1).u16(2).u32(0).text("t")),
                         archive_record(kvr::TopologyIP::class_id, 3, RecordBytes().u32(2)),
                         archive_record(kvr::TriangleNormals::class_id, 4, RecordBytes().u32(1).u32(3))})));

    // A skinned quad with texture coordinates: normals, frames and skinned
    // vertices derived from it; the skin bones of model.bin.
    RecordBytes skinned;
    skinned.u32(kvr::Geometry::record_version).u32(4).u32(4);
    skinned.u32(3).u32(1).u32(5).u32(15).u32(2).u32(17).u32(2).u32(8);
    skinned.f32(0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0);
    for (const std::uint8_t bone : {0, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0}) skinned.u8(bone);
    skinned.f32(1, 0, 0.5f, 0.5f, 0.25f, 0.75f, 1, 0).f32(0, 0, 1, 0, 1, 1, 0, 1).text("skinned");
    RecordBytes frames;
    frames.u32(kvr::TextureSpaceGP::format_word_1)
        .u32(kvr::TextureSpaceGP::format_word_2)
        .u32(1)
        .u32(2)
        .u8(1);
    keep("model_records", "derived.bin",
         resaved(archive_of({
             archive_record(kvr::Geometry::class_id, 1, skinned),
             archive_record(kvr::Topology::class_id, 2, topology),
             archive_record(kvr::NormalManagingGP::class_id, 3, RecordBytes().u32(1).u32(2)),
             archive_record(kvr::TextureSpaceGP::class_id, 4, frames),
             archive_record(kvr::Object3D::class_id, 7, node_record("root", 0)),
             archive_record(kvr::Object3D::class_id, 8, node_record("b0", 7, {1, 0, 0})),
             archive_record(kvr::Object3D::class_id, 9, node_record("b1", 7, {0, 2, 0})),
             archive_record(kvr::Object3D::class_id, 10, node_record("b2", 9, {0, 0, 3})),
             archive_record(kvr::SkinBones::class_id, 11, skin),
             archive_record(kvr::BoneBlendingGP::class_id, 12,
                            RecordBytes().text("skin").u32(1).u32(2).u32(11)),
             archive_record(kvr::BoneBlendingTSGP::class_id, 13,
                            RecordBytes().text("skin_ts").u32(1).u32(2).u32(11).u8(1)),
         })));
    {
        // Three groups of two materials over a derived-normal mesh: the
        // draw merges them.
        kvr::ObjectDatabase db;
        auto* wood = new kvr::Material(kvr::script::idstring("wood"));
        auto* slate = new kvr::Material(kvr::script::idstring("slate"));
        slate->render_template = kvr::script::idstring("GOURAUD");
        auto* group = new kvr::MaterialGroup;
        group->materials = {wood, slate};
        auto* mesh = new kvr::Geometry;
        mesh->set_layout(6, {{kvr::StreamFormat::float3, kvr::StreamUsage::position},
                             {kvr::StreamFormat::float2, kvr::StreamUsage::texcoord0}});
        for (std::uint32_t i = 0; i < mesh->vertex_count() * mesh->vertex_size(); i += 4) {
            const float value = static_cast<float>(i % 7);
            std::memcpy(mesh->vertex_block() + i, &value, 4);
        }
        auto* triangles = new kvr::Topology(3, 9);
        triangles->indices = {0, 1, 2, 1, 2, 3, 3, 4, 5};
        triangles->smoothing_flags = {0, 0, 1, 1, 0, 0};
        auto* normals = new kvr::NormalManagingGP(mesh, triangles);
        auto* strip_indices = new kvr::TopologyIP(triangles);
        auto* model = new kvr::Model;
        model->set_name(kvr::script::idstring("strip"));
        std::vector<kvr::IndexedRenderAtom> atoms(3);
        for (int g = 0; g < 3; ++g) {
            kvr::IndexedRenderAtom& atom = atoms[static_cast<std::size_t>(g)];
            atom.render_layer = 1;
            atom.geometry = {normals};
            atom.indices = strip_indices;
            atom.primitive_count = 1;
            atom.first_index = 3 * g;
            atom.vertex_count = 6;
        }
        model->set_groups(atoms, group, {0, 1, 0});
        for (kvr::PersistentObject* object : std::initializer_list<kvr::PersistentObject*>{
                 wood, slate, group, mesh, triangles, normals, strip_indices, model})
            db.add(object);
        keep("model_records", "merged.bin", resaved(save(db)));
    }
}

// The mesh of the mesh-cache target: 3 x 3 quads of 1 m on z = 0.
kvr::rigid_body::TriangleMeshShape* target_mesh() {
    using kvr::rigid_body::Vector4;
    std::vector<Vector4> vertices;
    std::vector<std::int32_t> triangles;
    for (int j = 0; j <= 3; ++j) {
        for (int i = 0; i <= 3; ++i)
            vertices.push_back({static_cast<float>(i), static_cast<float>(j), 0.0f, 0.0f});
    }
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            const int v = j * 4 + i;
            triangles.insert(triangles.end(), {v, v + 1, v + 5, v, v + 5, v + 4});
        }
    }
    return kvr::rigid_body::TriangleMeshShape::create(vertices, triangles, {1, 1, 1, 0}, 0.0f);
}

void mesh_caches() {
    namespace rb = kvr::rigid_body;
    rb::start();
    rb::TriangleMeshShape* mesh = target_mesh();
    const fs::path folder = corpus / "mopp_cache";
    fs::create_directories(folder);
    {
        kvr::VirtualFileSystem files;
        files.mount_disk("/", folder.string());
        kvr::MoppCache request("grid.xml", "ground", mesh);
        rb::MoppCode* code = rb::MoppCode::build(*mesh);
        if (code == nullptr) throw std::runtime_error("the mesh builds no tree");
        request.write_cache(*code);
        rb::release(code);
        rb::MoppCode* read = request.read_cache();
        require(read != nullptr, "mesh cache");
        rb::release(read);
    }
    ++written;
    rb::release(mesh);
    rb::stop();
}

// Navigation graphs: empty; one of every node kind and link flag, saved
// after removals so that it is compacted; and a version 1 file.
void nav_graphs() {
    const auto save = [](kvr::NavGraph& graph, const std::string& name) {
        Archive out = growable();
        graph.save_nav_graph(out);
        const std::string bytes = bytes_of(out);
        kvr::NavGraph loaded;
        Archive in = over(bytes);
        loaded.load_nav_graph(in, {0, 0, 0});
        require(loaded.nodes().size() == graph.nodes().size(), "navigation graph " + name);
        keep("nav_graph_file", name + ".bin", bytes);
    };
    kvr::NavGraph empty;
    save(empty, "empty");

    kvr::NavGraph graph;
    const kvr::Vector3 ring[] = {{0, 0, 0}, {400, 0, 0}, {400, 400, 0}, {0, 400, 0}, {200, 200, 50}};
    for (int i = 0; i < 5; ++i) graph.add_link(ring[i], ring[(i + 1) % 5]);
    graph.add_node(kvr::NavGraph::static_node, {200, 200, 50});
    graph.add_node(kvr::NavGraph::dynamic, {-100, 50, 0});
    graph.add_link({-100, 50, 0}, {0, 0, 0});
    graph.add_link({900, 900, 0}, {0, 400, 0});
    graph.set_one_way(ring[0], ring[1]);
    graph.disable_temporary(ring[2], ring[3], 5.0f);
    graph.remove_node({900, 900, 0});
    graph.settings().slam_up = 100.0f;
    graph.settings().slot_mask = kvr::SlotMask{0x5, 0x80000000u};
    save(graph, "rooms");
    {
        // The same with a step length of no number, which the reader refuses.
        Archive out = growable();
        graph.save_nav_graph(out);
        std::string bytes = bytes_of(out);
        bytes.replace(bytes.size() - 4, 4, RecordBytes().u32(0x7fc00000).str());
        keep("nav_graph_file", "nan_step.bin", bytes);
    }

    keep("nav_graph_file", "version1.bin",
         RecordBytes()
             .u32(1)
             .u32(1)
             .u8(2)
             .u8(0)
             .f32(5, 6, 7)
             .u32(1)
             .f32(5, 6, 7)
             .u32(0)
             .u32(1)
             .f32(0, 0, 0, 1, 1, 1)
             .u32(1)
             .u32(1)
             .u32(1)
             .u32(1)
             .f32(5, 6, 7)
             .u32(0)
             .f32(5, 6, 7, 5, 6, 7)
             .u32(0xffffffff)
             .u32(0xffffffff)
             .u32(1)
             .u32(0)
             .f32(0, 0, 1600, 0.8f, 0, 0, 60, 25, 30, 100, 20));
}

// Ambient-cube files: none, one and three lights, saved by the scene into a
// scratch folder mounted as the file system.
void ambient_cube_files() {
    kvr::start_up<kvr::StartUpLibrary::scene>();
    const fs::path scratch = corpus / "ambient_cubes.scratch";
    fs::create_directories(scratch);
    {
        kvr::VirtualFileSystem files;
        files.mount_disk("/", scratch.string());
        for (const int count : {0, 1, 3}) {
            ::SceneManager scene("");
            std::vector<kvr::script::ScriptValue> lights;
            for (int i = 0; i < count; ++i) {
                kvr::Light* light = scene.create_light({kvr::script::ScriptValue::from_string("ambient_cube")});
                light->set_far_range(50.0f * static_cast<float>(i + 1));
                light->set_local_position({static_cast<float>(i) * 10.0f, -4.0f, 2.5f});
                light->apply_animation();
                for (int side = 0; side < kvr::Light::ambient_cube_side_count; ++side)
                    light->set_ambient_cube_color(side, {0.125f * static_cast<float>(side), 0.5f, 1.0f, 0.75f});
                lights.push_back(light->make_value());
            }
            kvr::script::ScriptVector vector(lights, false);
            const std::string name = "cubes" + std::to_string(count) + ".bin";
            scene.save_ambient_cubes({vector.make_value(), kvr::script::ScriptValue::from_string(name)});
            std::ifstream in(scratch / name, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ::SceneManager loaded("");
            loaded.load_ambient_cubes({kvr::script::ScriptValue::from_string(name)});
            require(loaded.ambient_cube_light_set().lights.size() == static_cast<std::size_t>(count),
                    "ambient cubes " + name);
            keep("ambient_cubes", name, bytes);
        }
    }
    fs::remove_all(scratch);
}

// Connection datagrams: what a connection sends for control packets, for
// reliable ones and for ordered texts, each datagram behind its length byte
// as the connection target reads them. An ordered run is made odd-sized
// (the target then opens the ordered channel) with an empty datagram.
class DatagramHost : public kvr::ConnectionHost {
public:
    void queue_datagram(const kvr::NetworkAddress&, const std::uint8_t* bytes, std::int32_t length) override {
        datagrams.emplace_back(bytes, bytes + length);
    }
    kvr::Connection& loopback_connection() override { throw std::runtime_error("no loopback while writing seeds"); }

    std::vector<std::vector<std::uint8_t>> datagrams;
};

void connection_datagrams() {
    const auto run = [](const std::string& name, bool ordered, const std::function<void(kvr::Connection&)>& send) {
        DatagramHost host;
        {
            kvr::Connection sender(host, kvr::NetworkAddress::make(10, 0, 0, 1, 7000));
            if (ordered) sender.allow_ordered_sending();
            send(sender);
            sender.flush();
        }
        DatagramHost peer_host;
        kvr::Connection peer(peer_host, kvr::NetworkAddress::make(10, 0, 0, 9, 7000));
        if (ordered) peer.reset_ordered_receiver();
        std::string bytes;
        for (const auto& datagram : host.datagrams) {
            require(datagram.size() < 255, "connection datagram " + name);
            require(peer.receive(datagram.data(), datagram.size()), "connection datagram " + name);
            bytes.push_back(static_cast<char>(datagram.size()));
            bytes.append(datagram.begin(), datagram.end());
        }
        if (ordered && bytes.size() % 2 == 0) bytes.push_back('\0');
        auto& deferred = kvr::ReferenceCounted::deferred_release_list();
        while (!deferred.empty()) kvr::ReferenceCounted::release_all(deferred);
        keep("connection_receive", name + ".bin", bytes);
    };
    run("control", false, [](kvr::Connection& c) {
        c.send(new kvr::PingPacket);
        c.send(new kvr::IAmServerPacket);
        c.send(new kvr::WantsToSendOrderedPacket);
    });
    run("reliable", false, [](kvr::Connection& c) {
        c.send(new kvr::SaveGameReceivedPacket);
        c.send(new kvr::CannotReceiveOrderedPacket);
        c.send(new kvr::AcknowledgePacket(7));
    });
    run("ordered", true, [](kvr::Connection& c) {
        c.send(new kvr::DebugStringPacket("first"));
        c.send(new kvr::UnspawnUnitPacket(12));
        c.send(new kvr::DebugStringPacket("second line"));
        c.send(new kvr::SaveGameReceivedPacket);
    });
}

// Unit packets (unit_packets_fuzz.cpp): the case byte (1 a client, 2 a
// server), then each packet as its index among the target's types, its
// body's length and the body, for the units with network id 1 and 2.
void unit_packets() {
    kvr::RPCDefinitions definitions;
    kvr::XMLParser document;
    document.parse_memory("<rpc><statsblock name='score'><var name='kills' type='int' min='0' max='255'/>"
                          "<var name='speed' type='float' step='0'/></statsblock></rpc>");
    definitions.load(document.root);
    kvr::PacketDefinitions::install(&definitions);
    kvr::StatsBlock block;
    block.set_name(kvr::script::idstring("score"));
    block.set_value(block.add_value(kvr::script::idstring("kills"), kvr::StatsBlock::kind_number),
                    kvr::script::ScriptValue::from_int(3));
    block.set_value(block.add_value(kvr::script::idstring("speed"), kvr::StatsBlock::kind_number),
                    kvr::script::ScriptValue::from_number(2.5f));
    const auto packet = [](std::uint8_t index, const kvr::Packet& p) {
        p.serialize();
        std::string bytes{static_cast<char>(index), static_cast<char>(p.serialized_size())};
        bytes.append(reinterpret_cast<const char*>(p.serialized_bytes()), static_cast<std::size_t>(p.serialized_size()));
        return bytes;
    };
    const auto states = [&](float time, float x) {
        auto* unit = new kvr::UnitPacket;
        unit->game_time = time;
        unit->entries.push_back({1, {x, 0, 100}, kvr::GQuat{}});
        auto* position = new kvr::UnitPositionPacket;
        position->game_time = time;
        position->entries.push_back({2, {x, 10, 100}});
        auto* bodies = new kvr::BodyPacket;
        bodies->current_unit = 2;
        bodies->add_body(0, {x, 10, 100}, kvr::GQuat{}, {100, 0, 0}, {0, 0, 1});
        return packet(1, *unit) + packet(4, *position) + packet(0, *bodies);
    };
    std::string client{'\x01'};
    for (int i = 1; i <= 4; ++i) client += states(static_cast<float>(i) * 0.1f, static_cast<float>(i) * 20.0f);
    client += packet(3, *new kvr::ServerStatsblockPacket(0, {1, -1}, &block));
    client += packet(5, *new kvr::SaveGameReceivedPacket);
    client += packet(6, *new kvr::UnitSpawnedPacket(1));
    keep("unit_packets", "client_states.bin", client);
    std::string server{'\x02'};
    for (int i = 1; i <= 4; ++i) {
        auto* unit = new kvr::UnitPacket;
        unit->game_time = static_cast<float>(i) * 0.1f;
        unit->entries.push_back({0, {static_cast<float>(i) * 50.0f, 0, 100}, kvr::GQuat{}});
        server += packet(1, *unit);
    }
    server += packet(2, *new kvr::ClientStatsblockPacket(0, {0, -1}, &block));
    keep("unit_packets", "server_states.bin", server);
    // The world's own save game, whole and with two bytes changed.
    keep("unit_packets", "save_game.bin", std::string{'\x00'});
    keep("unit_packets", "save_game_patched.bin", std::string("\x00\x10\x00\xff\x40\x00\x00", 7));
    kvr::PacketDefinitions::install(nullptr);
    auto& deferred = kvr::ReferenceCounted::deferred_release_list();
    while (!deferred.empty()) kvr::ReferenceCounted::release_all(deferred);
}

// WAV files: the engine writes none, so the headers are laid out here and
// kept once the reader takes them: IMA ADPCM with a fact chunk, extensible
// headers of both kinds, a padded odd-sized chunk before the format, and a
// data chunk that claims more than the file holds.
std::string wav_chunk(std::string_view id, std::string_view content, std::uint32_t declared) {
    RecordBytes r;
    r.bytes(id).u32(declared).bytes(content);
    if (content.size() % 2) r.u8(0);
    return r.str();
}

std::string wav_chunk(std::string_view id, std::string_view content) {
    return wav_chunk(id, content, static_cast<std::uint32_t>(content.size()));
}

std::string wav_fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                    std::uint16_t block_align, std::string_view extension = {}) {
    RecordBytes r;
    r.u16(tag).u16(channels).u32(rate).u32(rate * block_align).u16(block_align).u16(bits).bytes(extension);
    return wav_chunk("fmt ", r.str());
}

std::string extensible(std::uint16_t valid_bits, std::uint32_t mask, const std::uint8_t (&subformat)[16]) {
    RecordBytes r;
    r.u16(22).u16(valid_bits).u32(mask).bytes(std::string_view(reinterpret_cast<const char*>(subformat), 16));
    return r.str();
}

void wav_headers() {
    openal::mono_ima4_format = 0x1300;
    openal::stereo_ima4_format = 0x1301;
    const std::uint8_t pcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                  0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    const std::uint8_t ima[16] = {0x54, 0x64, 0x89, 0x89, 0x8A, 0xA3, 0x32, 0x4B,
                                  0x95, 0x16, 0xD8, 0xD8, 0x25, 0x15, 0xBA, 0x1C};
    const std::string fact = wav_chunk("fact", RecordBytes().u32(130).str());
    const std::vector<std::pair<std::string, std::string>> files = {
        {"ima_mono", wav_fmt(0x11, 1, 22050, 4, 36, RecordBytes().u16(2).u16(65).str()) + fact +
                         wav_chunk("data", std::string(72, '\x11'))},
        {"ima_stereo", wav_fmt(0x11, 2, 44100, 4, 72) + wav_chunk("data", std::string(144, '\x22'))},
        {"extensible_pcm", wav_fmt(0xFFFE, 2, 48000, 16, 4, extensible(16, 3, pcm)) +
                               wav_chunk("data", std::string(64, '\x01'))},
        {"extensible_ima", wav_fmt(0xFFFE, 1, 11025, 4, 36, extensible(4, 4, ima)) +
                               wav_chunk("data", std::string(36, '\x33'))},
        {"padded_list", wav_chunk("LIST", "INFOtorvan!") + wav_fmt(1, 1, 8000, 8, 1) +
                            wav_chunk("data", "abcde")},
        {"data_claims_more", wav_fmt(1, 1, 8000, 16, 2) + wav_chunk("data", std::string(32, '\x7f'), 100000)},
    };
    for (const auto& [name, chunks] : files) {
        const std::string bytes = RecordBytes().bytes("RIFF").u32(static_cast<std::uint32_t>(chunks.size() + 4))
                                      .bytes("WAVE").bytes(chunks).str();
        try {
            (void)openal::read_wav_header(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), name);
        } catch (const openal::WAVFileError& error) {
            throw std::runtime_error("WAV " + name + ": " + error.what());
        }
        keep("wav_header", name + ".wav", bytes);
    }
}

}  // namespace

// Cooked streams of the effect-physics kit's stand-in, each behind the
// byte that picks its kind: a square's triangle mesh, a cube's hull and a
// fluid mesh of one triangle.
void cooked_streams() {
    namespace kit = kvr::effect_kit;
    kit::Kit& effects = kvr::platform::bullet_effect_kit();
    const float square[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const std::uint32_t triangles[] = {0, 1, 2, 0, 2, 3};
    kit::TriangleMeshDesc mesh;
    mesh.vertex_count = 4;
    mesh.triangle_count = 2;
    mesh.points = square;
    mesh.triangles = triangles;
    kvr::MemoryWriteBuffer cooked_mesh;
    require(effects.cook_triangle_mesh(mesh, cooked_mesh), "a cooked triangle mesh");
    std::vector<float> cube;
    for (int i = 0; i < 8; ++i) cube.insert(cube.end(), {i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f});
    kit::ConvexMeshDesc hull;
    hull.vertex_count = 8;
    hull.points = cube.data();
    kvr::MemoryWriteBuffer cooked_hull;
    require(effects.cook_convex_mesh(hull, cooked_hull), "a cooked hull");
    const kvr::Vector3 points[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    kvr::MemoryWriteBuffer cooked_fluid;
    require(effects.cook_fluid_hardware_triangles(50.0f, 1.2f, 3.6f, 256, points, 1, cooked_fluid), "a fluid mesh");
    const auto seed = [](char kind, const kvr::MemoryWriteBuffer& bytes) {
        return std::string(1, kind) + std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size);
    };
    keep("cooked_stream", "square.bin", seed(0, cooked_mesh));
    keep("cooked_stream", "cube.bin", seed(1, cooked_hull));
    keep("cooked_stream", "fluid.bin", seed(2, cooked_fluid));
}

// Fonts cut from a grid: images in the key colour's separators, written as
// the TGA writer writes them: two bands of three cells, and one band whose
// last separator row is missing.
void grid_fonts() {
    struct Grid {
        const char* name;
        std::int32_t width, height;
        std::vector<std::int32_t> rows;     // separator rows
        std::vector<std::int32_t> columns;  // separator columns, marked on the row below each separator row
    };
    const Grid grids[] = {
        {"two_bands", 13, 11, {0, 5, 10}, {0, 4, 8, 12}},
        {"open_band", 9, 6, {0, 3}, {0, 4, 8}},
    };
    constexpr std::uint32_t key = 0xFF00FF00;
    constexpr std::uint32_t paper = 0xFF202020;
    for (const Grid& grid : grids) {
        kvr::Image image;
        image.format = {kvr::format_a8r8g8b8, grid.width, grid.height};
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(grid.width * grid.height), paper);
        for (const std::int32_t y : grid.rows) {
            for (std::int32_t x = 0; x < grid.width; ++x)
                pixels[static_cast<std::size_t>(y * grid.width + x)] = key;
            if (y + 1 >= grid.height) continue;
            for (const std::int32_t x : grid.columns)
                pixels[static_cast<std::size_t>((y + 1) * grid.width + x)] = key;
        }
        image.bytes.resize(pixels.size() * 4);
        std::memcpy(image.bytes.data(), pixels.data(), image.bytes.size());
        Archive out = growable();
        require(kvr::write_tga_image(out, image), std::string("grid font ") + grid.name);
        const std::string bytes = bytes_of(out);
        kvr::ImageDataProducer read(kvr::read_tga_image(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                        bytes.size(), "seed.tga"));
        const kvr::BoxedTabledFont font(&read, "ABCDEF");
        require(!font.cells().empty(), std::string("grid font ") + grid.name);
        keep("boxed_font", std::string(grid.name) + ".tga", bytes);
    }
}

// Object files with 3D sound sources among the scene's nodes.
void sound_sources() {
    kvr::start_up<kvr::StartUpLibrary::sound>();
    kvr::ObjectDatabase db;
    auto* root = new kvr::Object3D;
    root->set_name(kvr::script::idstring("root"));
    auto* engine = new kvr::SoundSource3D;
    engine->set_name(kvr::script::idstring("engine_sound"));
    engine->set_parent(root);
    engine->set_local_position({0, 2, 1});
    auto* horn = new kvr::SoundSource3D;
    horn->set_name(kvr::script::idstring("horn"));
    horn->set_parent(engine);
    for (kvr::PersistentObject* object : std::vector<kvr::PersistentObject*>{root, engine, horn})
        db.add(object);
    keep("sound_source_records", "sources.bin", resaved(save(db)));
    keep("sound_source_records", "lone_source.bin",
         resaved(archive_of({archive_record(kvr::SoundSource3D::class_id, 1,
                                            node_record("alone", 0) + std::string(72, '\0'))})));
}

// Movie files: a lossless clip with a sound track and lossy ones (MPEG-4
// in AVI, H.264 in an MPEG transport stream, MPEG-1 in a program stream),
// all tiny, so that the fuzzer reaches the frames.
void clips() {
    const fs::path folder = corpus / "clip";
    fs::create_directories(folder);
    const auto draw = [](std::int32_t index, std::uint8_t* pixels, std::int32_t pitch) {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                for (int c = 0; c < 3; ++c)
                    pixels[y * pitch + x * 4 + c] = static_cast<std::uint8_t>(index * 30 + x * 8 + c);
    };
    kvr::platform::ClipSpec spec;
    spec.width = 16;
    spec.height = 8;
    spec.frames = 4;
    spec.sound_tracks = 1;
    kvr::platform::write_clip((folder / "lossless.mkv").string(), spec, draw);
    spec.sound_tracks = 0;
    spec.codec = kvr::platform::ClipSpec::Codec::mpeg4;
    kvr::platform::write_clip((folder / "mpeg4.avi").string(), spec, draw);
    spec.rate_numerator = 25;
    spec.encoder = "libx264";
    kvr::platform::write_clip((folder / "h264.ts").string(), spec, draw);
    spec.encoder = "mpeg1video";
    kvr::platform::write_clip((folder / "mpeg1.mpg").string(), spec, draw);
    kvr::platform::FfmpegVideoLibrary library;
    for (const char* name : {"lossless.mkv", "mpeg4.avi", "h264.ts", "mpeg1.mpg"}) {
        require(library.open((folder / name).string(), {}) != nullptr, name);
        ++written;
    }
}

// Save games for the save-game target: barrels and a crate of the
// target's unit file, with bodies, constraints and script data of every
// encoding but units, the world's script data and the info trailer, as
// earlier builds wrote them and sealed as this one does; and a stream
// alone, without the trailer, which is also the world a client receives.
void save_games() {
    kvr::start_up<kvr::StartUpLibrary::game_world>();
    kvr::Save save;
    kvr::SaveStream stream;
    const auto add = [&stream](const char* type, std::uint32_t key, const kvr::Vector3& at) -> kvr::SavedUnit& {
        stream.units.push_back(std::make_unique<kvr::SavedUnit>());
        kvr::SavedUnit& unit = *stream.units.back();
        unit.stream_key = key;
        unit.type_name = kvr::script::idstring(type);
        unit.position = at;
        return unit;
    };
    kvr::SavedBody moving;
    moving.in_world = true;
    moving.active = true;
    moving.motion_type = 1;
    moving.position = {0, 0, 60};
    moving.linear_velocity = {10, 0, 0};
    kvr::SavedUnit& barrel = add("barrel", 1, {0, 0, 50});
    barrel.editor_id = 12;
    barrel.bodies = {moving};
    barrel.constraint_flags = {true, false};
    auto* list = new kvr::script::ScriptVector(true);
    const kvr::script::ScriptValue list_value = list->make_value();
    list->push_back(kvr::script::ScriptValue::from_vector3({1, 2, 3}));
    list->push_back(kvr::script::ScriptValue::from_string("red"));
    list->push_back(kvr::script::ScriptValue::from_rotation({0, 0, 0.6f, 0.8f}));
    barrel.script_data.save(kvr::script::idstring("things"), list_value);
    barrel.script_data.save(kvr::script::idstring("count"), kvr::script::ScriptValue::from_number(3));
    kvr::SavedUnit& parked = add("barrel", 2, {100, 0, 50});
    parked.enabled = false;
    kvr::SavedBody asleep = moving;
    asleep.active = false;
    parked.bodies = {asleep};
    add("crate", 3, {0, 200, 50}).bodies = {kvr::SavedBody{}};
    add("nothing_known", 4, {0, 0, 0});
    stream.world_script_data.save(kvr::script::idstring("level"), kvr::script::ScriptValue::from_number(4));
    Archive out = growable();
    stream.write(out, save.serializer());
    const std::string plain = bytes_of(out);
    out.set_position(0, 2);
    const auto info_offset = static_cast<std::uint32_t>(out.position());
    kvr::KeyedScriptData info;
    info.save(kvr::script::idstring("info"), kvr::script::ScriptValue::from_number(7));
    info.write(out, save.serializer());
    const std::string with_info = bytes_of(out) + RecordBytes().u32(info_offset).u32(kvr::Save::info_marker).str();
    for (const std::string* bytes : {&plain, &with_info}) {
        kvr::SaveStream read;
        Archive in = over(*bytes);
        read.read(in, save.serializer());
        require(read.units.size() == stream.units.size(), "save game");
    }
    keep("save_game", "barrels.sav", with_info);
    keep("save_game", "stream_only.sav", plain);
    // As "save" writes it now: the stream and the info block sealed with
    // their check sum, then the trailer.
    const std::string body = with_info.substr(0, with_info.size() - 8);
    const std::uint32_t crc =
        kvr::save_checksum(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
    keep("save_game", "sealed.sav",
         body + RecordBytes()
                    .u32(crc)
                    .u32(kvr::Save::seal_marker)
                    .u32(info_offset)
                    .u32(kvr::Save::info_marker)
                    .str());
    keep("world_apply", "barrels.bin", plain);
}

int main(int argc, char** argv) {
    kvr::platform::install_system();
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    corpus = argv[1];
    const std::vector<std::function<void()>> writers = {
        bundles,           xml_caches,         object_archives,      controller_archives,
        animation_records, animation_files,    model_records,        mesh_caches,
        nav_graphs,        ambient_cube_files, connection_datagrams, wav_headers,
        cooked_streams,    halo_archives,      grid_fonts,           sound_sources,
        clips,             unit_packets,       save_games};
    try {
        for (const auto& write : writers) write();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("%d seed files written under %s\n", written, corpus.c_str());
    return 0;
}
