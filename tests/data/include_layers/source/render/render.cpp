// The DEPS name game, but render/ never includes game/.
#include "low/low.h"
#include "game/game.h"
