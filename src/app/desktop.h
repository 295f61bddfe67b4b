// The tool with its windows: the settings folder (or the demo's), the stored password's key,
// the link and the main window, the command line's start-up choices (language, CAN adapter,
// windows to open, replay, connect, screenshot) and its jobs. Returns the exit code.
#pragma once

namespace bms {

struct CommandLine;
class WindowCatalog;

int runDesktop(const CommandLine& line, const WindowCatalog& catalog);

} // namespace bms
