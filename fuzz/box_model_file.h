// The model file of the fuzz targets' unit "box": a root and a box model of
// 40 units a side under it (one triangle; its bounds give the body's shape),
// as a tool writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/material.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/topology_ip.h"
#include "scene/object_3d.h"
#include "scene/object_database.h"
#include "utility/files/Archive.h"
#include "utility/text/idstring.h"

namespace fuzz {

inline std::string box_model_file() {
    using kvr::script::idstring;
    kvr::ObjectDatabase database;
    auto* paint = new kvr::Material(idstring("paint"));
    auto* group = new kvr::MaterialGroup;
    group->materials = {paint};
    auto* root = new kvr::Object3D;
    root->set_name(idstring("root"));
    const float positions[9] = {-20, -20, 0, 20, -20, 0, 0, 20, 20};
    auto* source = new kvr::InterleavedArchiveGP;
    source->set_name(idstring("box_vertices"));
    source->set_vertices({{kvr::StreamFormat::float3, kvr::StreamUsage::position}}, 3, positions);
    auto* list = new kvr::TopologyArchiveIP;
    list->set_name(idstring("box_indices"));
    list->set_indices(3, {0, 1, 2});
    auto* model = new kvr::Model;
    model->set_name(idstring("box"));
    kvr::IndexedRenderAtom atom;
    atom.geometry = {source};
    atom.indices = list;
    atom.primitive_count = 1;
    atom.vertex_count = 3;
    model->set_groups({atom}, group, {0});
    kvr::BoundingVolume volume;
    volume.min = {-20, -20, -20};
    volume.max = {20, 20, 20};
    volume.radius = volume.max.length();
    volume.flags = kvr::BoundingVolume::box_valid | kvr::BoundingVolume::sphere_valid;
    model->set_bounding_volume(volume);
    model->set_parent(root);
    for (kvr::PersistentObject* object : std::vector<kvr::PersistentObject*>{paint, group, root, source, list, model})
        database.add(object);
    Archive out("box.mdl", new kvr::MemoryDataStore, 0, 0, true);
    database.save_content(out);
    std::string bytes(static_cast<std::size_t>(out.size()), '\0');
    out.set_position(0, 0);
    out.checked_read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

}  // namespace fuzz
