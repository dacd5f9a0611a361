/*
 * Finds a private folder, opens the lock file in it and takes a non-blocking flock() on it. The
 * open descriptor is the state: m_fd is -1 while nothing is held. lock() gets its file name
 * through path() and privateFolder(), and the reason for a failure travels back the same way into
 * m_error.
 */
#include "app/SingleInstanceLock.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString systemError(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// A folder is private when it is a real folder (not a link) of this user that nobody else may
// enter or write to.
bool isPrivate(const QByteArray& dir, struct stat* st) {
    // The mask 077 covers the group and other bits: mode 0700 passes, 0750 does not.
    return ::lstat(dir.constData(), st) == 0 && S_ISDIR(st->st_mode) && st->st_uid == ::geteuid() &&
           (st->st_mode & 077) == 0;
}

QString privateFolder(QString* error) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat st {};
    // A relative path would depend on the working directory, and two instances could then lock
    // different files.
    if (!runtime.isEmpty() && runtime.startsWith('/') && isPrivate(runtime, &st))
        return QFile::decodeName(runtime);
    // No usable runtime directory: a folder of the user's own data directory.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/Quarvel");
    const QString dir = base + QStringLiteral("/run");
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("папка ") + QDir::toNativeSeparators(dir) +
                     QStringLiteral(" ") + why;
        return QString();
    };
    // When no data location is known, base is just "/Quarvel", a folder at the file system root,
    // and is refused.
    if (base.startsWith(QStringLiteral("/Quarvel")) || !QDir().mkpath(base))
        return fail(QStringLiteral("не может быть создана"));
    const QByteArray d = QFile::encodeName(dir);
    // A folder left by an earlier run is fine (EEXIST); its type, owner and mode are checked next.
    if (::mkdir(d.constData(), 0700) != 0 && errno != EEXIST)
        return fail(QStringLiteral("не может быть создана (") + systemError(errno) +
                    QLatin1Char(')'));
    if (::lstat(d.constData(), &st) != 0)
        return fail(QStringLiteral("недоступна (") + systemError(errno) + QLatin1Char(')'));
    if (!S_ISDIR(st.st_mode))
        return fail(QStringLiteral("не является папкой"));
    if (st.st_uid != ::geteuid())
        return fail(QStringLiteral("принадлежит другому пользователю"));
    // Ours but opened up to others: closed again.
    if ((st.st_mode & 077) != 0 && ::chmod(d.constData(), 0700) != 0)
        return fail(QStringLiteral("доступна другим пользователям и её права не изменить (") +
                    systemError(errno) + QLatin1Char(')'));
    return dir;
}
} // namespace

SingleInstanceLock::SingleInstanceLock() = default;

SingleInstanceLock::~SingleInstanceLock() {
    unlock();
}

QString SingleInstanceLock::path(QString* error) {
    const QString dir = privateFolder(error);
    return dir.isEmpty() ? QString() : QDir(dir).filePath(QLatin1String(Name));
}

SingleInstanceLock::Result SingleInstanceLock::lock() {
    // flock() locks conflict between separate opens even within one process, so a second attempt
    // here would report our own marker as held elsewhere.
    if (m_fd >= 0)
        return Result::Taken;
    m_error.clear();
    QString why;
    const QString p = path(&why);
    if (p.isEmpty()) {
        m_error = why;
        return Result::Failed;
    }
    const QByteArray file = QFile::encodeName(p);
    // O_NOFOLLOW makes the open fail when the name is a symbolic link.
    const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_error = QStringLiteral("файл ") + QDir::toNativeSeparators(p) +
                  QStringLiteral(" не открывается (") + systemError(errno) + QLatin1Char(')');
        return Result::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        m_error = QStringLiteral("файл ") + QDir::toNativeSeparators(p) +
                  QStringLiteral(" не является файлом этого пользователя");
        return Result::Failed;
    }
    int rc;
    do {
        // LOCK_NB returns at once instead of waiting for the holder; only a call interrupted by a
        // signal is repeated.
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved first, since close() may change errno.
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return Result::HeldElsewhere;
        m_error = QStringLiteral("файл ") + QDir::toNativeSeparators(p) +
                  QStringLiteral(" не блокируется (") + systemError(err) + QLatin1Char(')');
        return Result::Failed;
    }
    m_fd = fd;
    return Result::Taken;
}

// The file itself stays: if it were removed, one process could hold the old file while another
// locks a new one of the same name.
void SingleInstanceLock::unlock() {
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

bool SingleInstanceLock::heldElsewhere() {
    if (m_fd >= 0)
        return false;
    // A free marker is taken and released again at once; a failure returns false but leaves its
    // text in m_error.
    const Result r = lock();
    if (r == Result::Taken)
        unlock();
    return r == Result::HeldElsewhere;
}
