// What --version prints: the program and the project's version (the one the
// top CMakeLists.txt's project() gives), then each library in use with the
// version it reports at run time, one a line:
//
//   intro (pcdemos) 0.1.0
//   libopenmpt 0.6.9
//   SDL 2.26.5
//
// Called by hostMain for --version.
#pragma once
#include <string>

#include "host/host.h"

namespace host {

std::string versionText(const Program& program);

}  // namespace host
