// The verbs run on a command line as read (cli/arguments.h): the options checked together, the
// filter module bound, and the verb's entry point (verbs/verbs.h) called with its settings.
#pragma once

#include "cli/arguments.h"

// Returns the process's exit status; a usage error that the options make together is 2.
int runCommand(const CommandLine& line);
