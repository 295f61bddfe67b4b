// Whether a path will take what the tool writes, asked before anything is written: a report,
// a parameter set or a candump log replaces its file as a whole (a new file renamed over the
// old one), so only a regular file or a new name in a writable folder will do. A link is
// followed to what it names; a device node, a folder or a link to nothing is refused, so that
// no save turns a device into a file. A recording is written in place, to a regular file or a
// new name (Written for a regular file that is there, Replaced for anything else).
#pragma once

#include <QString>

namespace bms {

enum class FileTarget {
    Replaced,   // saved whole: a regular file or a new path
    Written,    // written in place: anything writable, a device too
};

// Why `path` will not take a file of the kind ("a folder", "the folder /x does not exist"), or
// empty when it will.
QString fileTargetProblem(const QString& path, FileTarget kind);

// Why `path` cannot be read as a file ("does not exist", "a folder", "not a regular file (a
// device, pipe or socket)", "not readable"), or empty when it can. Asked before a file is
// opened for reading: opening a pipe or a device blocks until a writer comes, and reading one
// never ends, so only a regular file is read. A link is followed to what it names.
QString fileSourceProblem(const QString& path);

} // namespace bms
