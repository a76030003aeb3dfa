#include <AL/al.h>
#include <alsa/asoundlib.h>
