// Shared pieces of the scene tests: controllers whose value the test sets,
// the bytes of scene-node records and object archives, written out
// independently of the readers, and the scene handlers put back after a
// test that registered its own.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "animation/controller.h"
#include "animation/rotation_controllers.h"
#include "render/viewport.h"
#include "scene/scene_handlers.h"
#include "support/record_bytes.h"
#include "utility/math/math_types.h"

namespace kvr::test {

// Puts the process's scene handlers back as they were when it was made.
class KeptSceneHandlers {
public:
    KeptSceneHandlers() : saved_(scene_handlers()) {}
    KeptSceneHandlers(const KeptSceneHandlers&) = delete;
    KeptSceneHandlers& operator=(const KeptSceneHandlers&) = delete;
    ~KeptSceneHandlers() { scene_handlers() = saved_; }

private:
    SceneHandlers saved_;
};

// While it lives, "default" names the kind of its default_view (the
// culling manager's pass 1) and "faroptic" the kind of its faroptic_view
// (a SimpleViewPort, pass 2); the scene handlers are put back after.
class TestViewports {
public:
    class View final : public ViewPort {
    public:
        Camera* camera() override { return nullptr; }
    };

    TestViewports() {
        scene_handlers().viewport_kinds = [](const std::string& names) {
            std::vector<std::uint32_t> ids;
            if (names.find("default") != std::string::npos) ids.push_back(ViewPort::class_id);
            if (names.find("faroptic") != std::string::npos) ids.push_back(SimpleViewPort::class_id);
            return ids;
        };
    }

private:
    KeptSceneHandlers kept_;

public:
    View default_view;
    SimpleViewPort faroptic_view;
};

class TestPositionController : public Vector3Controller {
public:
    Vector3 value;
    void evaluate(const float& /*time*/, Vector3* out) const override { *out = value; }
    std::ostream& write_text(std::ostream& out) const override { return out; }
    int memory_size() const override { return 0; }
};

class TestFloatController : public FloatController {
public:
    float value = 0.0f;
    void evaluate(const float& /*time*/, float* out) const override { *out = value; }
    std::ostream& write_text(std::ostream& out) const override { return out; }
    int memory_size() const override { return 0; }
};

class TestRotationController : public RotationController {
public:
    GQuat value;
    void evaluate(const float& /*time*/, GQuat* out) const override { *out = value; }
    void evaluate_matrix(const float& /*time*/, Matrix4* /*out*/) const override {}
    std::ostream& write_text(std::ostream& out) const override { return out; }
    int memory_size() const override { return 0; }
};

// A scene node's record: name, channel reference ids (channel 0 first;
// written last to first), identity pivot, a translation as the local
// matrix, the same position, the empty text and the parent's id.
inline std::string node_record(const std::string& name, std::uint32_t parent, const Vector3& position = {},
                               const std::vector<std::uint32_t>& channels = {}) {
    RecordBytes r;
    r.text(name).u32(static_cast<std::uint32_t>(channels.size()));
    for (auto c = channels.rbegin(); c != channels.rend(); ++c) r.u32(*c).u32(0).u32(0);
    r.f32(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    r.f32(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0).f32(position.x, position.y, position.z, 1);
    r.f32(position.x, position.y, position.z);
    return r.text("").u32(parent);
}

// One archive record around an object's data.
inline std::string archive_record(std::uint32_t type, std::uint32_t id, const std::string& data) {
    return RecordBytes().u32(type).u32(id).u32(static_cast<std::uint32_t>(data.size())).bytes(data);
}

// The count and the records.
inline std::string archive_of(const std::vector<std::string>& records) {
    RecordBytes r;
    r.u32(static_cast<std::uint32_t>(records.size()));
    for (const std::string& record : records) r.bytes(record);
    return r;
}

}  // namespace kvr::test
