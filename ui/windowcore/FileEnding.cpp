/*
 * Appends an ending to a path that lacks it, so "a" becomes "a.usf" while "A.USF" stays as it is.
 */
#include "FileEnding.h"

QString WithFileEnding(const QString& path, const QString& ending)
{
    if (path.isEmpty() || path.endsWith(ending, Qt::CaseInsensitive))
        return path;
    return path + ending;
}
