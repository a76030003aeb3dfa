#include "utility/system/system_volume.h"

#include "utility/system/platform_layer.h"

namespace kvr::platform {

namespace {

constinit InstalledLayer<VolumeLayer> volume_layer("volume layer");

}  // namespace

VolumeLayer* install_volume_layer(VolumeLayer* installed) { return volume_layer.install(installed); }

float system_volume() { return volume_layer->system_volume(); }
void set_system_volume(float volume) { volume_layer->set_system_volume(volume); }
void use_memory_volume(bool on) { volume_layer->use_memory_volume(on); }

}  // namespace kvr::platform
