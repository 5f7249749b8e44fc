#include "SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

// Both platforms this program runs on are POSIX; the checks below need what QFile does not offer
// (the type of a path before opening it, opening without blocking, replacing with rename).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bk {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The rename is only durable once the folder's entry is on disk too.
void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Reads a regular file's bytes, at most `limit` + 1 of them so that an overlong file shows.
bool readAll(int fd, qint64 limit, QByteArray &bytes)
{
    char buffer[64 * 1024];
    while (bytes.size() <= limit) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.append(buffer, got);
    }
    return true;
}

} // namespace

SettingsFile::SettingsFile(QString path) : m_path(std::move(path)) {}

QString SettingsFile::asidePath() const
{
    return m_path + QStringLiteral(".unreadable");
}

SettingsFile::Contents SettingsFile::read()
{
    removeLeftoverSaves();
    Contents contents;
    const QByteArray native = QFile::encodeName(m_path);
    struct stat info;
    if (::stat(native.constData(), &info) != 0) {
        // A missing file is a first start; a path that cannot even be looked at is a defect.
        contents.state = (errno == ENOENT || errno == ENOTDIR) ? State::Missing : State::Unreadable;
        m_keepAside = contents.state == State::Unreadable;
        return contents;
    }
    contents.state = State::Unreadable;
    m_keepAside = true;
    // Opening a pipe waits for a writer, and opening a device may do something; neither is opened.
    if (!S_ISREG(info.st_mode) || info.st_size > maxSize)
        return contents;
    // Should the path have changed into something else since, opening it still does not wait.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return contents;
    QByteArray bytes;
    const bool whole = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && readAll(fd, maxSize, bytes);
    ::close(fd);
    if (!whole || bytes.size() > maxSize)
        return contents;
    contents.state = State::Read;
    contents.bytes = std::move(bytes);
    m_keepAside = false;
    return contents;
}

// A save writes a temporary file named after the settings file and six letters or digits (the form
// QSaveFile gives it) and renames it over the file. A process killed between the two leaves it.
// Only regular files of exactly that form in this folder are ours to remove.
void SettingsFile::removeLeftoverSaves() const
{
    const QFileInfo file(m_path);
    const QRegularExpression form(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(file.fileName()) + QStringLiteral("\\.[A-Za-z0-9]{6}")));
    const QDir folder = file.absoluteDir();
    const QStringList names =
        folder.entryList({file.fileName() + QStringLiteral(".??????")}, QDir::Files | QDir::NoSymLinks);
    for (const QString &name : names) {
        if (form.match(name).hasMatch())
            QFile::remove(folder.filePath(name));
    }
}

// Moves whatever is at the path to the aside path, replacing an older copy. When that fails the save
// fails too, so the unreadable file is never overwritten.
QString SettingsFile::keepAside()
{
    const QString aside = asidePath();
    const QByteArray from = QFile::encodeName(m_path);
    const QByteArray to = QFile::encodeName(aside);
    if (std::rename(from.constData(), to.constData()) != 0 && errno != ENOENT) {
        // rename() puts a file over a file and a folder over an empty folder only; an older copy of
        // the other kind goes first.
        if (!QFile::remove(aside))
            QDir().rmdir(aside);
        if (std::rename(from.constData(), to.constData()) != 0 && errno != ENOENT) {
            const int error = errno;
            return QStringLiteral("Could not move the unreadable %1 aside to %2: %3")
                .arg(m_path, aside, systemError(error));
        }
    }
    m_keepAside = false;
    return {};
}

QString SettingsFile::write(const QByteArray &bytes)
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("Could not create the folder %1").arg(folder);
    // Moved aside before anything else: QSaveFile would write through a link to wherever it points,
    // and a crash after this step costs nothing, as the unreadable file gave the defaults anyway.
    if (m_keepAside) {
        const QString error = keepAside();
        if (!error.isEmpty())
            return error;
    }
    // QSaveFile writes a temporary file in the same folder, flushes it to disk and renames it over
    // the old file on commit.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Could not write %1: %2").arg(m_path, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        const QString error = QStringLiteral("Could not write %1: %2").arg(m_path, file.errorString());
        file.cancelWriting();
        return error;
    }
    syncFolder(folder);
    return {};
}

} // namespace bk
