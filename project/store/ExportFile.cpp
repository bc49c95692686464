#include "ExportFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <limits>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

namespace {

ExportTemporaryFileGate s_temporaryFileGate;
ExportTargetWrite s_targetWrite;
ExportTargetSync s_targetSync;
qint64 s_bufferLimit = 0;

// What one byte array can hold, with room for its header.
const qint64 kDefaultBufferLimit = std::numeric_limits<int>::max() - 1024;

bool failWith(ExportStatus* status, const ExportStatus& why)
{
    if (status)
        *status = why;
    return false;
}

// Sends what was written to a file on to the disk. Some file systems only
// find at this point that there is no room; a file system that cannot sync
// is not a failure.
ExportStatus syncToDisk(QFileDevice& file)
{
#ifdef Q_OS_WIN
    const bool synced = _commit(file.handle()) == 0;
#else
    const bool synced = ::fsync(file.handle()) == 0;
#endif
    if (synced)
        return ExportStatus();
    const int error = errno;
#ifdef EDQUOT
    if (error == EDQUOT)
        return ExportStatus::failed(ExportFailure::DiskFull, qt_error_string(error));
#endif
    if (error == ENOSPC)
        return ExportStatus::failed(ExportFailure::DiskFull, qt_error_string(error));
    if (error == EIO)
        return ExportStatus::failed(ExportFailure::WriteFailed, qt_error_string(error));
    return ExportStatus();
}

// An existing file that this process may write: one a folder without room
// for a temporary file still lets it overwrite.
bool writableInPlace(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile() && info.isWritable();
}

// Files are copied a piece of this size at a time, so that none of them has
// to fit in memory.
const qint64 kPiece = 1 << 20;

// All of size bytes into file at its position, through the tests' write
// where they give one and the file is the export's (`target`). A short
// write is followed by another, as a disk that fills up part way says why
// only then.
ExportStatus writeAll(QFileDevice& file, const char* data, qint64 size, bool target)
{
    while (size > 0) {
        ExportStatus why;
        const qint64 n = target && s_targetWrite ? s_targetWrite(file, data, size, &why) : file.write(data, size);
        if (n <= 0)
            return why.ok() ? ExportWriteFailure(file) : why;
        data += n;
        size -= n;
    }
    return ExportStatus();
}

// Bytes from..to of source into file at the same offsets; into the export's
// target (`target`) through the tests' write where they give one. *reached
// (when given) is moved to the end of each piece before it is written, so
// that it covers every byte a failed write may have changed.
ExportStatus copyRange(QFile& source, qint64 from, qint64 to, QFile& file, qint64* reached = nullptr,
                       bool target = true)
{
    if (!source.seek(from))
        return ExportStatus::failed(ExportFailure::WriteFailed, source.errorString());
    if (!file.seek(from))
        return ExportWriteFailure(file);
    QByteArray chunk;
    for (qint64 at = from; at < to; at += chunk.size()) {
        chunk = source.read(std::min(kPiece, to - at));
        if (chunk.isEmpty())
            return ExportStatus::failed(ExportFailure::WriteFailed, source.errorString());
        if (reached)
            *reached = std::max(*reached, at + chunk.size());
        const ExportStatus written = writeAll(file, chunk.constData(), chunk.size(), target);
        if (!written.ok())
            return written;
    }
    return ExportStatus();
}

ExportStatus syncTarget(QFileDevice& file)
{
    return s_targetSync ? s_targetSync(file) : syncToDisk(file);
}

// The first size bytes of file, from its start, into copy.
ExportStatus keepCopy(QFile& file, qint64 size, QFile& copy)
{
    return copyRange(file, 0, size, copy, nullptr, false);
}

// A temporary file in the system's temporary folder, opened without Qt's
// buffer: a buffered file that meets a short write reports a failure with
// no cause, where the write after it would have told a full disk.
class UnbufferedTemporaryFile : public QTemporaryFile
{
public:
    explicit UnbufferedTemporaryFile(const QString& name)
        : QTemporaryFile(QDir(QDir::tempPath()).filePath(name))
    {
    }
    bool openUnbuffered() { return open(QIODevice::ReadWrite | QIODevice::Unbuffered); }
};

// The export's text on its way into its file (opened without Qt's buffer):
// gathered into pieces, each written whole, so that a write that fails
// leaves its own cause here. Neither a text stream nor a buffered file says
// why a short write fell short, and the write after it, which would, is
// never made. The sink is in text mode, so that the platform's line ends
// are written; the file below it takes the bytes as they come.
class TextSink : public QIODevice
{
public:
    // target: the file is the export's, written through the tests' write
    // where they give one; sendOn: what is written is sent on its way to
    // the disk as it goes, so the sync before the file is put in place
    // finds most of it there already.
    TextSink(QFileDevice& file, bool target, bool sendOn) : m_file(file), m_target(target), m_sendOn(sendOn)
    {
        open(QIODevice::WriteOnly | QIODevice::Text);
    }

    bool isSequential() const override { return true; }

    // What is gathered into the file; not ok when a write failed, for the
    // reason it gave.
    ExportStatus finish()
    {
        push();
        return m_status;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (m_pending.size() + size > kPiece)
            push();
        if (m_status.ok()) {
            if (size >= kPiece)
                write(data, size);
            else
                m_pending.append(data, int(size));
        }
        return m_status.ok() ? size : -1;
    }

private:
    void push()
    {
        write(m_pending.constData(), m_pending.size());
        m_pending.resize(0);   // the room taken stays
    }
    void write(const char* data, qint64 size)
    {
        if (!m_status.ok() || size == 0)
            return;
        m_status = writeAll(m_file, data, size, m_target);
#ifdef Q_OS_LINUX
        const qint64 end = m_file.pos();
        if (m_status.ok() && m_sendOn && m_file.handle() >= 0 && end - m_sentOn >= kPiece) {
            ::sync_file_range(m_file.handle(), m_sentOn, end - m_sentOn, SYNC_FILE_RANGE_WRITE);
            m_sentOn = end;
        }
#endif
    }

    QFileDevice& m_file;
    const bool m_target;
    const bool m_sendOn;
    QByteArray m_pending;
    ExportStatus m_status;
    qint64 m_sentOn = 0;   // bytes of the file sent on their way to the disk
};

// Runs writer on a UTF-8 text stream into file, through a sink as above.
// Not ok when the text could not be made or written.
ExportStatus makeText(QFileDevice& file, const ExportWriter& writer, bool target, bool sendOn)
{
    TextSink sink(file, target, sendOn);
    QTextStream out(&sink);
    out.setCodec("UTF-8");
    const ExportStatus made = writer ? writer(out) : ExportStatus();
    if (!made.ok())
        return made;
    out.flush();
    const ExportStatus written = sink.finish();
    if (!written.ok())
        return written;
    if (out.status() != QTextStream::Ok)
        return ExportStatus::failed(ExportFailure::WriteFailed, QStringLiteral("the text stream failed"));
    return ExportStatus();
}

// Whether the file at path holds the older file, byte for byte: the first
// older bytes of kept and nothing more.
bool holdsOlder(const QString& path, QFile& kept, qint64 older)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || file.size() != older || !kept.seek(0))
        return false;
    for (qint64 at = 0; at < older;) {
        const QByteArray held = file.read(std::min(kPiece, older - at));
        if (held.isEmpty() || held != kept.read(held.size()))
            return false;
        at += held.size();
    }
    return true;
}

// After failure, a failed write over the older file: the kept older bytes
// over the part the write may have changed (from the start up to changed),
// the file cut to the older length, and all of it sent on to the disk. Each
// step is tried even where the one before failed: a cut needs no free
// block, and alone restores an older file that only gained the new text's
// tail. The file is then judged by what it holds, not by how the steps
// went: the older file is called lost only where the file differs from it.
ExportStatus putBack(QFile& file, QFile& kept, qint64 changed, qint64 older, const ExportStatus& failure)
{
    ExportStatus back;
    if (file.isOpen() || file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        back = copyRange(kept, 0, changed, file);
        if (!file.resize(older) && back.ok())
            back = ExportWriteFailure(file);
        const ExportStatus synced = syncTarget(file);
        if (back.ok())
            back = synced;
        file.close();
        if (back.ok() && file.error() != QFileDevice::NoError)
            back = ExportWriteFailure(file);
    } else {
        back = ExportStatus::failed(ExportFailure::WriteFailed, file.errorString());
        QFile::resize(file.fileName(), older);
    }
    if (holdsOlder(file.fileName(), kept, older))
        return failure;
    return ExportStatus::failed(ExportFailure::OlderFileDamaged,
                                back.ok() ? QStringLiteral("the file differs from the older one") : back.detail);
}

bool writeInPlace(const QString& path, const ExportWriter& writer, ExportStatus* status)
{
    // The whole text is made in the system's temporary folder before the
    // target is touched, so a writer that fails leaves the older file as it
    // was, and a season's export never has to fit in memory. The text goes
    // through text mode, as on the other road; it is copied as it was
    // written.
    UnbufferedTemporaryFile text(QStringLiteral("vodez-export-XXXXXX"));
    if (!text.openUnbuffered())
        return failWith(status, ExportStatus::failed(ExportFailure::CannotOpen, text.errorString()));
    const ExportStatus made = makeText(text, writer, false, false);
    if (!made.ok())
        return failWith(status, made);
    const qint64 size = text.size();

    QFile file(path);
    // Opened for reading too, so that it is not cut on opening; unbuffered,
    // so that a write that fails leaves nothing behind to go out later.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return failWith(status, ExportStatus::failed(ExportFailure::CannotOpen, file.errorString()));
    const qint64 older = file.size();
    // The older file is copied into the system's temporary folder too,
    // before the target is touched, and for the same reason as the text not
    // held in memory: a write that fails over the older text (an I/O error,
    // a stick pulled, a copy-on-write disk that is full) has the older file
    // put back from that copy. All of it is kept, as a shorter text cuts off
    // the rest.
    UnbufferedTemporaryFile kept(QStringLiteral("vodez-older-XXXXXX"));
    if (!kept.openUnbuffered())
        return failWith(status, ExportStatus::failed(ExportFailure::CannotOpen, kept.errorString()));
    const ExportStatus keptWhole = keepCopy(file, older, kept);
    if (!keptWhole.ok())
        return failWith(status, keptWhole);
    // First the room the new text needs beyond the older one, with the end
    // of the new text written into it and sent on to the disk; where it does
    // not fit, the file is cut back to the older length, below which it
    // still holds the older text unchanged.
    if (size > older) {
        ExportStatus grown = copyRange(text, older, size, file);
        if (grown.ok())
            grown = syncTarget(file);
        if (!grown.ok())
            return failWith(status, putBack(file, kept, 0, older, grown));
    }
    // Then over the older text, from the start, on disk space the file
    // holds already.
    qint64 changed = 0;
    ExportStatus written = copyRange(text, 0, std::min(size, older), file, &changed);
    if (written.ok() && size < older) {
        changed = older;
        if (!file.resize(size))
            written = ExportWriteFailure(file);
    }
    if (written.ok())
        written = syncTarget(file);
    if (written.ok()) {
        file.close();
        if (file.error() != QFileDevice::NoError)
            written = ExportWriteFailure(file);
    }
    if (written.ok())
        return true;
    return failWith(status, putBack(file, kept, changed, older, written));
}

} // namespace

void SetExportTemporaryFileGate(ExportTemporaryFileGate gate)
{
    s_temporaryFileGate = std::move(gate);
}

void SetExportTargetWrite(ExportTargetWrite write)
{
    s_targetWrite = std::move(write);
}

void SetExportTargetSync(ExportTargetSync sync)
{
    s_targetSync = std::move(sync);
}

// Qt reports a full disk as a resource error; on Windows every failed write
// is a write error, and only the system's text tells a full disk.
ExportStatus ExportWriteFailure(const QFileDevice& file)
{
    bool full = file.error() == QFileDevice::ResourceError;
#ifdef Q_OS_WIN
    full = full || (file.error() == QFileDevice::WriteError
                    && (file.errorString() == qt_error_string(ERROR_DISK_FULL)
                        || file.errorString() == qt_error_string(ERROR_HANDLE_DISK_FULL)));
#endif
    return ExportStatus::failed(full ? ExportFailure::DiskFull : ExportFailure::WriteFailed, file.errorString());
}

qint64 ExportBufferLimit()
{
    return s_bufferLimit > 0 ? s_bufferLimit : kDefaultBufferLimit;
}

void SetExportBufferLimit(qint64 bytes)
{
    s_bufferLimit = std::min(std::max<qint64>(bytes, 0), kDefaultBufferLimit);
}

bool WriteExportFile(const QString& path, const ExportWriter& writer, ExportStatus* status)
{
    QSaveFile file(path);
    const QString folder = QFileInfo(path).absolutePath();
    const bool temporaryAllowed = !s_temporaryFileGate || s_temporaryFileGate(folder);
    // Unbuffered: the text comes in pieces through the export's own writes,
    // which go on after a short write; the text mode is the sink's.
    if (!temporaryAllowed || !file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // Only a folder that refuses new files sends the text straight into
        // the target; any other failure to make the temporary file (a folder
        // gone, no space) keeps the older file whole.
        const bool folderRefusesNewFiles = !temporaryAllowed || !QFileInfo(folder).isWritable();
        if (folderRefusesNewFiles && writableInPlace(path))
            return writeInPlace(path, writer, status);
        return failWith(status, ExportStatus::failed(ExportFailure::CannotOpen,
                                                     temporaryAllowed
                                                         ? file.errorString()
                                                         : QStringLiteral("no temporary file may be made in %1")
                                                               .arg(folder)));
    }

    // The new file reaches the disk before it replaces the older one: the
    // commit syncs it too, but goes on to put it in place whatever the sync
    // said, and some file systems find only at the sync that a write
    // failed or had no room.
    ExportStatus made = makeText(file, writer, true, true);
    if (made.ok())
        made = syncTarget(file);
    if (!made.ok()) {
        file.cancelWriting();
        file.commit();   // only removes the temporary file
        return failWith(status, made);
    }
    if (!file.commit())
        return failWith(status, ExportWriteFailure(file));
    return true;
}
