#include "application/context/data_directory.h"

std::string data_directory;
