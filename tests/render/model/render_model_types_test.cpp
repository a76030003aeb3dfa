#include "render/model/render_model_types.h"

#include <gtest/gtest.h>

#include <memory>

#include "render/object_factory_registry.h"
#include "script/registry.h"

namespace kvr {
namespace {

TEST(RenderModelTypes, EveryArchiveClassIsMadeByItsId) {
    const std::uint32_t ids[] = {0x7ab072d3, 0x4c507a13, 0x003b15e1, 0x32741afd,
                                 0x45367e67, 0x03b634bd, 0x65cc1825, 0x72d27441};
    Registry models;
    register_render_model_types(models);
    const ObjectFactoryRegistry registry(models);
    EXPECT_EQ(registry.size(), std::size(ids));
    for (const std::uint32_t id : ids) {
        const std::unique_ptr<PersistentObject> object(registry.create(id));
        ASSERT_NE(object, nullptr) << id;
        EXPECT_EQ(object->type_id(), id);
    }
    EXPECT_FALSE(registry.has_factory(0x57892a08));  // the abstract bone set has none
}

}  // namespace
}  // namespace kvr
