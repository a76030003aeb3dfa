// The data directory of the run.
//
// The process entry chooses it (the -d option, the "data_directory" file
// beside the executable, the environment, the executable's folder) and
// stores it here before the application is created; the context settings
// copy it and root the data folder's file system there. A host path, '/'
// separated. Main thread; set once before use.
#pragma once

#include <string>

extern std::string data_directory;
