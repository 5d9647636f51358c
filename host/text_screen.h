// The text screen as a person reads it: what --text writes after the run,
// the closing lines hostMain leaves in the terminal, and the web page's
// closing text. Free of files and libraries.
#pragma once
#include <string>

#include "machine/machine.h"

namespace host {

// The 80 x 25 text screen in machine memory, one line a row, code page 437
// turned into UTF-8, without the blanks at the end of each row (text
// memory alone cannot tell a blank printed there from the screen's own).
// With all_rows false, the empty rows at the bottom are left out.
// Called once the run is over (by Outputs::finish and hostMain).
std::string textScreen(machine::Machine& machine, bool all_rows);

}  // namespace host
