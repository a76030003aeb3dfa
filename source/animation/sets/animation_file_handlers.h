// What the layers above offer animation files. Their libraries fill the
// table when they register (script/registry.h), in the registry they are
// given; animation files read the process's, animation_file_handlers(), and
// never name the classes above them.
//
// - model_data_classes: the class ids of model data (geometry, topologies,
//   bone sets...) that exporters write beside an animation; a load drops
//   the objects of these classes. Materials and material groups, which the
//   render core below owns, are dropped as well without being listed.
//
// The table is a value, so a test can keep a copy and put it back. Main
// thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace animation {

struct AnimationFileHandlers {
    std::vector<std::uint32_t> model_data_classes;
};

// The table of the process's registry, which loads read.
AnimationFileHandlers& animation_file_handlers();

}  // namespace animation
