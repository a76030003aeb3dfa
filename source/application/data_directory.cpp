#include "application/data_directory.h"

std::string data_directory;
