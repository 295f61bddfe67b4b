// The command line's jobs, made from the parsed options. Adding a job: a BatchJob class and
// one line in commandLineJobs (or textJobs when it needs no session).
#pragma once

#include "batchrun.h"

namespace bms {

struct CommandLine;
class AppContext;
class MainWindow;

// The jobs that need no display and no session (--export-candump); the run is these alone.
void addTextJobs(BatchRun& run, const CommandLine& line);
// The jobs that run on the session of the main window, in the order they start.
void addSessionJobs(BatchRun& run, const CommandLine& line, MainWindow& window, AppContext& context);

} // namespace bms
