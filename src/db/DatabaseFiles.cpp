/*
 * Keeps a process-wide list of open database paths, each with a count, and tells whether a given
 * path leads to one of them or to a companion file. Holding and releasing change the list under
 * one mutex; a query copies it under that mutex and does its file system checks on the copy. The
 * query compares spellings first, then inodes, and refusing a path is that query turned into an
 * exception.
 */
#include "db/DatabaseFiles.h"

#include "db/DbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <sys/stat.h>
#include <vector>

namespace {
struct Entry {
    QString path;      // as registered, made absolute
    QString canonical; // with links resolved, while the file exists
    int count = 0;
};

QMutex& registryLock() {
    static QMutex m;
    return m;
}
std::vector<Entry>& registry() {
    static std::vector<Entry> r;
    return r;
}

const char* const kCompanions[] = {"", "-wal", "-shm", "-journal"};

QString absoluteOf(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The path with its folder's links resolved: a file that does not exist yet (a save target) is
// still recognised through another spelling of its folder.
QString throughFolder(const QString& path) {
    // Only the folder is resolved: a link in the last name stays as it is, and the inode
    // comparison in isHeld() catches it. Empty when the folder does not exist.
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + info.fileName();
}

// stat() only looks at the inode; it opens nothing.
bool sameInode(const QByteArray& a, const struct stat& sb) {
    struct stat sa {};
    return ::stat(a.constData(), &sa) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
} // namespace

namespace DatabaseFiles {

Held::Held(const QString& path) : m_path(path) {
    hold(m_path);
}
Held::~Held() {
    release(m_path);
}

void hold(const QString& path) {
    if (path.isEmpty())
        return;
    const QString abs = absoluteOf(path);
    QMutexLocker lock(&registryLock());
    for (Entry& e : registry())
        if (e.path == abs) {
            ++e.count;
            return;
        }
    registry().push_back({abs, throughFolder(abs), 1});
}

void release(const QString& path) {
    if (path.isEmpty())
        return;
    // The path is made absolute anew here, so a relative one must meet the same current directory
    // as in hold() to find its entry.
    const QString abs = absoluteOf(path);
    QMutexLocker lock(&registryLock());
    auto& r = registry();
    for (auto it = r.begin(); it != r.end(); ++it)
        if (it->path == abs) {
            // Held twice, the count goes 2, 1 and the entry stays; at 0 it goes. Erasing
            // invalidates the iterator, hence the return right after.
            if (--it->count == 0)
                r.erase(it);
            return;
        }
}

bool isHeld(const QString& path) {
    if (path.isEmpty())
        return false;
    const QString abs = absoluteOf(path);
    const QString folded = throughFolder(abs);
    std::vector<Entry> held;
    {
        QMutexLocker lock(&registryLock());
        held = registry();
    }
    // With /d/a.db held, /d/a.db-wal matches here even before that file exists.
    for (const Entry& e : held)
        for (const char* suffix : kCompanions) {
            const QLatin1String s(suffix);
            if (abs == e.path + s || (!folded.isEmpty() && folded == e.canonical + s))
                return true;
        }
    // stat() follows links, so symbolic and hard links both end at the held file's inode. A path
    // that cannot be examined has no inode to compare.
    struct stat sp {};
    if (::stat(QFile::encodeName(abs).constData(), &sp) != 0)
        return false;
    for (const Entry& e : held)
        for (const char* suffix : kCompanions)
            if (sameInode(QFile::encodeName(e.path + QLatin1String(suffix)), sp))
                return true;
    return false;
}

QString refusalText(const QString& path) {
    return QStringLiteral("Файл \"%1\" принадлежит открытой базе данных программы. Его нельзя "
                          "открыть или перезаписать: выберите другой файл.")
        .arg(QDir::toNativeSeparators(path));
}

void refuse(const QString& path) {
    if (isHeld(path))
        throw DbError(refusalText(path));
}

} // namespace DatabaseFiles
