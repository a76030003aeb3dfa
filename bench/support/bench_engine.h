// The engine started up to a library, with a render system on a memory
// device, the physics base and a data folder mounted at the root: what the
// game benchmarks share before they add their own members and files.
#pragma once

#include "application/start_up.h"
#include "physics/body_template_database.h"
#include "physics/havok_base_system.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "support/data_tree.h"
#include "utility/files/virtual_file_system.h"

namespace kvr::bench {

// Started up before the members: the render system's object factory takes
// the classes registered when it is made.
template <StartUpLibrary Last>
struct StartedUp {
    StartedUp() { start_up<Last>(); }
};

template <StartUpLibrary Last>
struct BenchEngine : StartedUp<Last> {
    BenchEngine() {
        system.set_device(&device);
        init_havok_base_system();
        files.mount_disk("/", data.root());
    }
    ~BenchEngine() { shutdown_havok_base_system(); }

    test::DataTree data;
    VirtualFileSystem files;
    RenderingEnvironment environment;
    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    BodyTemplateDatabase templates;
};

}  // namespace kvr::bench
