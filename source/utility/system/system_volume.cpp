#include "utility/system/system_volume.h"

#include "utility/system/platform_layer.h"

namespace kvr::platform {

namespace {

constinit InstalledLayer<VolumeLayer> layer("volume layer");

}  // namespace

VolumeLayer* install_volume_layer(VolumeLayer* installed) { return layer.install(installed); }

float system_volume() { return layer->system_volume(); }
void set_system_volume(float volume) { layer->set_system_volume(volume); }
void use_memory_volume(bool on) { layer->use_memory_volume(on); }

}  // namespace kvr::platform
