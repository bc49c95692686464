#pragma once
// The name a save dialog gives back when it appends the chosen filter's
// ending, as the Windows dialog does and Qt's own dialog does not.

#include <QString>

// path with ending appended unless it already ends in it, compared without
// regard to case as Windows compares file names ("a.vodez" keeps its name).
// Any other ending the operator typed stays in front of the appended one, so
// that the file is one the open dialog and a drop onto the window take. An
// empty path (a cancelled dialog) stays empty.
QString WithFileEnding(const QString& path, const QString& ending);
