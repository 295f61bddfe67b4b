/*
 * Judges whether a path can be written or read by asking the file system, without opening or
 * creating anything. Both functions return the first obstacle they meet as a phrase, or an empty
 * string when they find none, so the order of the tests decides which reason the user sees.
 */
#include "filetarget.h"

#include <QDir>
#include <QFileInfo>

namespace bms {

QString fileTargetProblem(const QString& path, FileTarget kind)
{
    if (path.isEmpty())
        return QStringLiteral("no file named");
    const QFileInfo info(path);
    // exists() follows links, so a link to nothing would otherwise pass for a new name.
    if (info.isSymLink() && !info.exists())
        return QStringLiteral("a link to %1, which does not exist").arg(info.symLinkTarget());
    if (info.exists()) {
        if (info.isDir())
            return QStringLiteral("a folder");
        if (kind == FileTarget::Replaced && !info.isFile())
            return QStringLiteral("not a regular file (a device, pipe or socket); only a regular file or a new name "
                                  "is written");
        if (!info.isWritable())
            return QStringLiteral("not writable");
        // Writing in place creates no file, so the folder does not matter. A replaced file goes on
        // to the folder tests, because its successor is created there.
        if (kind == FileTarget::Written)
            return {};
    }
    // A new file, or a replaced one: the new file is made in the folder of what the link names.
    const QFileInfo folder(info.exists() ? QFileInfo(info.canonicalFilePath()).absolutePath() : info.absolutePath());
    if (!folder.exists())
        return QStringLiteral("the folder %1 does not exist").arg(QDir::toNativeSeparators(folder.filePath()));
    if (!folder.isDir())
        return QStringLiteral("%1 is no folder").arg(QDir::toNativeSeparators(folder.filePath()));
    if (!folder.isWritable())
        return QStringLiteral("the folder %1 is not writable").arg(QDir::toNativeSeparators(folder.filePath()));
    return {};
}

QString fileSourceProblem(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("no file named");
    const QFileInfo info(path);
    if (info.isSymLink() && !info.exists())
        return QStringLiteral("a link to %1, which does not exist").arg(info.symLinkTarget());
    if (!info.exists())
        return QStringLiteral("does not exist");
    // Tested before isFile, which is false for a folder too, so that a folder gets its own reason.
    if (info.isDir())
        return QStringLiteral("a folder");
    if (!info.isFile())
        return QStringLiteral("not a regular file (a device, pipe or socket); only a regular file is read");
    if (!info.isReadable())
        return QStringLiteral("not readable");
    return {};
}

} // namespace bms
