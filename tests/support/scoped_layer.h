// Installs a platform layer of the test's own (or, given null, none) for its
// scope and puts back the one it replaced:
//   ScopedLayer displays(platform::install_display_layer, &fake);
#pragma once

namespace kvr::test {

template <class Layer>
class ScopedLayer {
public:
    using Install = Layer* (*)(Layer*);

    ScopedLayer(Install install, Layer* layer) : install_(install), previous_(install(layer)) {}
    ScopedLayer(const ScopedLayer&) = delete;
    ScopedLayer& operator=(const ScopedLayer&) = delete;
    ~ScopedLayer() { install_(previous_); }

private:
    Install install_;
    Layer* previous_;
};

}  // namespace kvr::test
