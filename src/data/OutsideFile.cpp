/*
 * Reads and writes files by path, turning what goes wrong into a Russian message. A stat result or
 * an errno becomes a Problem, problemText words it, and a Check carries both. inspect judges the
 * path alone, while Reader judges it, opens it and judges the open descriptor again before readAll
 * or take may use it. ReplacingWriter has to be driven in the order open, write, commit: the bytes
 * go to a temporary file, and only the rename in commit gives them the final name. In both classes
 * m_fd is the state, -1 meaning there is nothing to use or close.
 */
#include "data/OutsideFile.h"

#include "db/DatabaseFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace OutsideFile {

namespace {

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Only TooLarge uses the two sizes and only Unreadable uses err, so callers pass 0 for whatever
// does not apply.
QString problemText(Problem p, const QString& path, qint64 size, qint64 maxBytes, int err) {
    switch (p) {
    case Problem::None:
        return QString();
    case Problem::NotFound:
        return QStringLiteral("Файл \"%1\" не найден.").arg(shown(path));
    case Problem::Folder:
        return QStringLiteral("\"%1\" — это папка, а не файл.").arg(shown(path));
    case Problem::NotRegular:
        return QStringLiteral("\"%1\" не является обычным файлом (это канал, устройство или "
                              "сокет) и не может быть прочитан.")
            .arg(shown(path));
    case Problem::Empty:
        return QStringLiteral("Файл \"%1\" пуст.").arg(shown(path));
    case Problem::TooLarge:
        return QStringLiteral("Файл \"%1\" слишком большой (%2); допускается не более %3.")
            .arg(shown(path), sizeText(size), sizeText(maxBytes));
    case Problem::Unreadable:
        return QStringLiteral("Файл \"%1\" не читается: %2.")
            .arg(shown(path), systemErrorText(err));
    case Problem::HeldDatabase:
        return DatabaseFiles::refusalText(path);
    }
    return QString();
}

// The type is tested before the size, because st_size says nothing useful about a folder or a
// pipe. A file of exactly maxBytes still passes.
Problem statProblem(const struct stat& st, qint64 maxBytes, bool emptyAllowed) {
    if (S_ISDIR(st.st_mode))
        return Problem::Folder;
    if (!S_ISREG(st.st_mode))
        return Problem::NotRegular;
    if (st.st_size == 0 && !emptyAllowed)
        return Problem::Empty;
    if (maxBytes >= 0 && st.st_size > maxBytes)
        return Problem::TooLarge;
    return Problem::None;
}

Problem errnoProblem(int err) {
    // ENOTDIR arises when a middle part of the path is a file, as in "a.txt/b": nothing can exist
    // there, so it counts as not found.
    return err == ENOENT || err == ENOTDIR ? Problem::NotFound : Problem::Unreadable;
}

} // namespace

// Units step by 1024: 13107200 bytes is below 1 GB and is divided by 1048576, giving 12.5 with the
// default locale's decimal separator.
QString sizeText(qint64 bytes) {
    const QLocale loc;
    if (bytes < 1024)
        return QStringLiteral("%1 байт").arg(bytes);
    if (bytes < 1024 * 1024)
        return loc.toString(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" КБ");
    if (bytes < 1024LL * 1024 * 1024)
        return loc.toString(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" МБ");
    return loc.toString(double(bytes) / (1024.0 * 1024.0 * 1024.0), 'f', 1) + QStringLiteral(" ГБ");
}

// The phrases have no capital or full stop because the callers put them after a colon inside a
// longer sentence.
QString systemErrorText(int err) {
    switch (err) {
    case ENOENT:
        return QStringLiteral("файл или папка не найдены");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав доступа");
    case ENOSPC:
        return QStringLiteral("недостаточно места на диске");
    case EDQUOT:
        return QStringLiteral("превышена квота на диске");
    case EROFS:
        return QStringLiteral("диск доступен только для чтения");
    case EISDIR:
        return QStringLiteral("это папка, а не файл");
    case ENOTDIR:
        return QStringLiteral("часть пути не является папкой");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя файла");
    case ELOOP:
        return QStringLiteral("слишком много символьных ссылок в пути");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода, проверьте диск");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    case EFBIG:
        return QStringLiteral("файл слишком велик для этого диска");
    case EEXIST:
        return QStringLiteral("файл уже существует");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("файл занят другой программой");
    case ENOMEM:
        return QStringLiteral("недостаточно памяти");
    default:
        return QStringLiteral("системная ошибка № %1").arg(err);
    }
}

Check inspect(const QString& path, qint64 maxBytes, bool emptyAllowed) {
    Check c;
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) {
        // An empty path skips stat, so errno would be left over from some earlier call; ENOENT
        // stands in for it.
        const int err = path.isEmpty() ? ENOENT : errno;
        c.problem = errnoProblem(err);
        c.message = problemText(c.problem, path, 0, maxBytes, err);
        return c;
    }
    c.size = qint64(st.st_size);
    c.problem = statProblem(st, maxBytes, emptyAllowed);
    c.message = problemText(c.problem, path, c.size, maxBytes, 0);
    return c;
}

// Ends either ok with m_fd open, or with the problem in m_check and m_fd at -1.
Reader::Reader(const QString& path, qint64 maxBytes, bool emptyAllowed)
    : m_path(path), m_maxBytes(maxBytes) {
    // Looked at before the open: opening some devices has effects of its own, and closing a
    // descriptor of the database's own files would drop the engine's locks.
    if (DatabaseFiles::isHeld(path)) {
        fail(Problem::HeldDatabase, DatabaseFiles::refusalText(path));
        return;
    }
    m_check = inspect(path, maxBytes, emptyAllowed);
    if (!m_check.ok())
        return;
    // Non-blocking, so that a file swapped for a pipe meanwhile cannot hang the open.
    m_fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (m_fd < 0) {
        // Saved at once, since building the message may make calls that change errno.
        const int err = errno;
        fail(errnoProblem(err), problemText(errnoProblem(err), path, 0, maxBytes, err));
        return;
    }
    // fstat describes the file really opened, whereas the name may have come to mean another one
    // since inspect.
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        const int err = errno;
        fail(Problem::Unreadable, problemText(Problem::Unreadable, path, 0, maxBytes, err));
        return;
    }
    const Problem p = statProblem(st, maxBytes, emptyAllowed);
    if (p != Problem::None) {
        fail(p, problemText(p, path, qint64(st.st_size), maxBytes, 0));
        return;
    }
    m_check.size = qint64(st.st_size);
    // Non-blocking mode was needed only for the open; whoever receives the descriptor from take
    // gets an ordinary blocking one.
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK);
}

Reader::~Reader() {
    if (m_fd >= 0)
        ::close(m_fd);
}

// Closing here makes readAll return nothing and take return -1 after any failure.
void Reader::fail(Problem p, const QString& message) {
    m_check.problem = p;
    m_check.message = message;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// Reads from the descriptor's current position, so a second call finds the end and returns an
// empty array. An empty result may also mean failure; only the check tells them apart.
QByteArray Reader::readAll() {
    if (m_fd < 0)
        return QByteArray();
    // The 1 subtracted leaves room for the 1 added in the reserve below, which could otherwise
    // overflow.
    const qint64 cap = m_maxBytes < 0 ? std::numeric_limits<qsizetype>::max() - 1 : m_maxBytes;
    QByteArray out;
    out.reserve(qsizetype(qMin(cap, m_check.size) + 1));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            fail(Problem::Unreadable, problemText(Problem::Unreadable, m_path, 0, m_maxBytes, err));
            return QByteArray();
        }
        if (n == 0)
            break;
        // Tested before appending, so out never exceeds the cap. With a cap of 100000 and a file
        // that has grown to 150000, the first 65536 bytes fit and the second block would make
        // 131072, which is refused; the message gives that figure, not the file's full size.
        if (qint64(out.size()) + n > cap) {
            fail(Problem::TooLarge,
                 problemText(Problem::TooLarge, m_path, qint64(out.size()) + n, m_maxBytes, 0));
            return QByteArray();
        }
        out.append(buf, qsizetype(n));
    }
    return out;
}

// The caller must close the returned descriptor. ok() stays true, but readAll returns nothing from
// now on.
int Reader::take() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

Contents read(const QString& path, qint64 maxBytes, bool emptyAllowed) {
    Contents out;
    Reader r(path, maxBytes, emptyAllowed);
    if (r.ok())
        out.bytes = r.readAll();
    // Asked again because readAll can turn a good Reader into a failed one.
    if (!r.ok())
        out.message = r.check().message;
    return out;
}

ReplacingWriter::ReplacingWriter(const QString& path) : m_path(path) {}

// Covers a failed write, a failed commit and a writer simply abandoned.
ReplacingWriter::~ReplacingWriter() {
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temp.isEmpty() && !m_committed)
        ::unlink(m_temp.constData());
}

// Keeps the first error only. what is a Russian infinitive completing the sentence; the
// three-argument arg substitutes in one pass, so a "%1" within the file name stays as it is.
void ReplacingWriter::fail(int err, const char* what) {
    if (m_error.isEmpty())
        m_error = QStringLiteral("Не удалось %1 файл \"%2\": %3.")
                      .arg(QString::fromUtf8(what), shown(m_path), systemErrorText(err));
}

bool ReplacingWriter::open() {
    // Renaming over the database's own files would replace the live database.
    if (DatabaseFiles::isHeld(m_path)) {
        m_error = DatabaseFiles::refusalText(m_path);
        return false;
    }
    const QFileInfo info(m_path);
    struct stat st {};
    // A folder of that name is not replaced.
    if (::stat(QFile::encodeName(m_path).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        fail(EISDIR, "записать");
        return false;
    }
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    const QByteArray base = QFile::encodeName(info.fileName());
    for (int attempt = 0; attempt < 100; ++attempt) {
        // "report.csv" becomes something like ".report.csv.3fa91c07.tmp". Cutting the base to 200
        // bytes keeps the name at 214 at most, under the usual limit of 255.
        m_temp = dir + "/." + base.left(200) + '.' +
                 QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".tmp";
        // O_EXCL | O_NOFOLLOW: a name planted in the folder meanwhile is never written through.
        m_fd = ::open(m_temp.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (m_fd >= 0)
            break;
        if (errno != EEXIST) {
            fail(errno, "создать");
            // Cleared so that the destructor does not unlink a file this object never created.
            m_temp.clear();
            return false;
        }
    }
    if (m_fd < 0) {
        fail(EEXIST, "создать");
        m_temp.clear();
        return false;
    }
    // A regular file being replaced keeps its permissions.
    struct stat old {};
    // lstat does not follow a link, so a link's target does not lend its mode. fchmod ignores the
    // umask, unlike the 0666 given to open.
    if (::lstat(QFile::encodeName(m_path).constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(m_fd, old.st_mode & 07777);
    return true;
}

// May be called repeatedly, each call continuing after the last. One system write may take fewer
// bytes than asked, hence the loop.
bool ReplacingWriter::write(const QByteArray& bytes) {
    if (m_fd < 0)
        return false;
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, "записать");
            return false;
        }
        p += n;
        left -= qsizetype(n);
    }
    return true;
}

// Does not look at earlier errors: call it only when every write returned true, or a partial file
// takes the final name.
bool ReplacingWriter::commit() {
    if (m_fd < 0)
        return false;
    const int fd = m_fd;
    // Reset before closing, so the destructor cannot close the same number again even if close
    // reports an error.
    m_fd = -1;
    // Some file systems report a failed write only at close, so this must succeed before the old
    // file is replaced.
    if (::close(fd) != 0) {
        fail(errno, "записать");
        return false;
    }
    // rename replaces the name itself: a link of that name is replaced, its target untouched.
    if (::rename(m_temp.constData(), QFile::encodeName(m_path).constData()) != 0) {
        fail(errno, "записать");
        return false;
    }
    m_committed = true;
    return true;
}

QString writeReplacing(const QString& path, const QByteArray& bytes) {
    ReplacingWriter w(path);
    // The result of commit can be dropped because its failures are recorded in error().
    if (w.open() && w.write(bytes))
        w.commit();
    return w.error();
}

// Creates one level only, with mode 0777 reduced by the umask.
QString createFolder(const QString& path) {
    if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0)
        return QString();
    return QStringLiteral("Не удалось создать папку \"%1\": %2.")
        .arg(shown(path), systemErrorText(errno));
}

} // namespace OutsideFile
