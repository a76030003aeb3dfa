// Shared pieces of the physics tests: the kit started, a body-template
// database, a render device for models' collision meshes, models with a
// given box or mesh, and XML elements from text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "physics/body_description.h"
#include "physics/body_template_database.h"
#include "physics/havok_base_system.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/model/collision_mesh_db.h"
#include "render/model/model.h"
#include "render/render_system.h"
#include "render/render_test_support.h"
#include "support/started_up.h"
#include "xml/xml_parser.h"

namespace kvr::test {

class PhysicsTest : public ::testing::Test, private StartedUp<StartUpLibrary::physics> {
protected:
    PhysicsTest() {
        system.set_device(&device);
        init_havok_base_system();
    }
    ~PhysicsTest() override {
        CollisionMeshDB::instance().clear();
        shutdown_havok_base_system();
    }

    // A model named so, at the position, whose box reaches from -half to
    // +half around `centre`, with the box's corners as its mesh.
    Model& model(const char* name, const Vector3& position, const Vector3& half, const Vector3& centre = {}) {
        auto made = std::make_unique<Model>();
        made->set_name(script::idstring(name));
        BoundingVolume volume;
        volume.min = centre - half;
        volume.max = centre + half;
        volume.radius = std::sqrt(Vector3::dot(half, half));
        volume.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
        made->set_bounding_volume(volume);
        std::vector<Vector3> corners;
        for (int k = 0; k < 8; ++k) corners.push_back(volume.corner(k));
        auto& geometry = geometries.emplace_back(std::make_unique<PointGeometry>(corners));
        // Two triangles per face of the box.
        auto& indices = index_lists.emplace_back(std::make_unique<ListIndices>(std::vector<std::uint16_t>{
            0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4, 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5,
            3, 7, 5}));
        IndexedRenderAtom atom;
        atom.geometry = {geometry.get()};
        atom.indices = indices.get();
        made->set_render_groups({atom}, {});
        made->set_local_position(position);
        made->update_world_transform();
        objects[made->name()] = made.get();
        models.push_back(std::move(made));
        return *models.back();
    }

    // The document element of the text.
    const XMLNode& element(const std::string& text) {
        auto& parser = documents.emplace_back(std::make_unique<XMLParser>());
        EXPECT_TRUE(parser->parse_memory(text)) << text;
        return parser->root;
    }

    // Reads the element into the set; answers its first new description.
    BodyDescription* describe(const std::string& text) {
        const std::int32_t first = set.load_element(element(text), objects);
        return static_cast<std::size_t>(first) < set.size() ? &set[static_cast<std::size_t>(first)] : nullptr;
    }

    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    BodyTemplateDatabase database;
    std::vector<std::unique_ptr<PointGeometry>> geometries;
    std::vector<std::unique_ptr<ListIndices>> index_lists;
    std::vector<std::unique_ptr<Model>> models;
    std::vector<std::unique_ptr<XMLParser>> documents;
    BodyDescription::ObjectTable objects;
    BodyDescriptionSet set;
};

}  // namespace kvr::test
