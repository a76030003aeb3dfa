// A kind of camera controller for the tests ("test"): its descriptions keep
// a position and a target ("position", "target" attributes), and its
// controllers write them, or what the test's step says, into the director
// each frame. TestCameraKind registers the kind into the process's camera
// handlers for its life and puts the table back afterwards.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "game/cameras/camera_controller.h"
#include "game/cameras/camera_handlers.h"
#include "script/libraries/timer.h"
#include "utility/text/idstring.h"
#include "xml/xml_node.h"

namespace kvr::test {

constexpr std::uint32_t test_camera_kind = 0x7e57ca3e;

struct TestCameraInfo : CameraControllerInfo {
    Vector3 position;
    Vector3 target;
    void load(const XMLNode& element) override {
        element.read_vector3(position, script::idstring("position"));
        element.read_vector3(target, script::idstring("target"));
    }
};

class TestCameraController : public CameraController {
public:
    TestCameraController(const CameraControllerContext& context, const TestCameraInfo& description)
        : CameraController(context), info(description) {}

    std::string type() const override { return "test"; }
    void update() override {
        ++updates;
        if (step) {
            step(*this);
        } else {
            position() = info.position;
            target_position() = info.target;
        }
    }
    void cut() override { ++cuts; }
    void input(float x, float y, bool snap) override { last_input = {x, y, snap ? 1.0f : 0.0f}; }
    Timer* timer() const override { return clock; }

    TestCameraInfo info;
    std::function<void(TestCameraController&)> step;
    Timer* clock = nullptr;
    int updates = 0;
    int cuts = 0;
    Vector3 last_input;
};

class TestCameraKind {
public:
    TestCameraKind() : saved_(camera_handlers()) {
        CameraKind kind;
        kind.kind = test_camera_kind;
        kind.make_description = [] { return std::make_unique<TestCameraInfo>(); };
        kind.make_controller = [](const CameraControllerContext& context, const CameraControllerInfo& info) {
            return new TestCameraController(context, static_cast<const TestCameraInfo&>(info));
        };
        camera_handlers().kinds[script::idstring("test")] = kind;
    }
    TestCameraKind(const TestCameraKind&) = delete;
    TestCameraKind& operator=(const TestCameraKind&) = delete;
    ~TestCameraKind() { camera_handlers() = saved_; }

private:
    CameraHandlers saved_;
};

}  // namespace kvr::test
