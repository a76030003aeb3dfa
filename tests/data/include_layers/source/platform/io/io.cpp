#include <unistd.h>

#include "low/low.h"
