// A physics world of fixed boxes for the navigation and camera tests: each
// box blocks rays of the types "body" and "camera".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "physics/physic.h"
#include "physics/physics_test_support.h"
#include "physics/physics_world.h"

namespace kvr::test {

class CollisionWorld : public PhysicsTest {
protected:
    // A fixed box from centre - half to centre + half.
    Body& box(const std::string& name, const Vector3& centre, const Vector3& half) {
        model(name.c_str(), centre, half);
        BodyDescription* description = describe("<body name='" + name + "' fixed='true'><s name='" + name +
                                                "' collision_type='box'/></body>");
        EXPECT_NE(description, nullptr) << name;
        std::unique_ptr<Physic> made = description->create();
        auto* body = static_cast<Body*>(made.release());
        bodies.emplace_back(body);
        body->add_ray_type(script::idstring("camera"));
        body->set_in_world(true, false);
        return *body;
    }

    std::vector<std::unique_ptr<Body>> bodies;
    PhysicsWorld world{PhysicsWorldSettings{}};
};

}  // namespace kvr::test
