#pragma once

#include "low/low.h"
#include "mid/sub/sub.h"
