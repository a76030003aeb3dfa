#include "top/top.h"

#include <vector>
  #  include <unistd.h>
#include <ctime>

#include "low/low.h"  // only through mid
#include "mid/mid.h"
#include "top_local.h"
#include "mid/mid.h"
#include <sys/stat.h>
