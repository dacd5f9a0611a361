/*
 * Keeps the state of each database instance in one JSON registration file and caches nothing
 * between calls. An operation that changes the registration loads the whole object, edits the copy
 * in memory and writes it all back through save. When load fails, the simple operations answer
 * with false or a default, while attaching and detaching throw DbError. Paths are built through
 * folderOf, which refuses names that validName rejects. The attach history is a separate log
 * beside the instance folders, and only its size is ever read back here.
 */
#include "data/LocalInstance.h"

#include "data/AppPaths.h"
#include "data/OutsideFile.h"
#include "data/Schema.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/PgLogin.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

namespace {
// The names below are the file name and the JSON keys on disk, so changing one makes existing
// registrations unreadable under it. "running" and "counter" sit at the top level; "databases"
// maps each database name to an object with "data" and "log".
const QString kRegistration = QStringLiteral("instance.json");
const QLatin1String kDatabases("databases");
const QLatin1String kRunning("running");
const QLatin1String kData("data");
const QLatin1String kLog("log");
const QLatin1String kCounter("counter");

// Instance names become folder names: letters, digits and a few separators only, so a name can
// never point outside the instances folder.
bool validName(const QString& name) {
    // The first character may not be a dot or a hyphen, so "." and ".." fail; slashes and
    // backslashes are in neither set.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.\\-]{0,127}$"));
    return re.match(name).hasMatch();
}

QString registrationPath(const QString& instance) {
    const QString folder = LocalInstance::folderOf(instance);
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + kRegistration;
}

// Reads the registration; false when the instance does not exist (no folder, no readable file).
bool load(const QString& instance, QJsonObject* out) {
    const QString path = registrationPath(instance);
    if (path.isEmpty())
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    // A damaged file counts as no instance, just like a missing one. On every failure `out` keeps
    // its old content.
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    // `out` may be null when the caller only asks whether the instance exists.
    if (out)
        *out = doc.object();
    return true;
}

// Writes the registration as a whole: a crash mid-write leaves the previous version in place.
bool save(const QString& instance, const QJsonObject& reg) {
    const QString folder = LocalInstance::folderOf(instance);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    QSaveFile f(folder + QLatin1Char('/') + kRegistration);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = QJsonDocument(reg).toJson(QJsonDocument::Indented);
    // Returning before commit drops the temporary file QSaveFile writes to, so a short write never
    // replaces the old registration.
    if (f.write(bytes) != bytes.size())
        return false;
    return f.commit();
}

// The InstanceMissing kind lets a caller tell this case from the other errors thrown here.
DbError missing(const QString& instance) {
    return DbError(QStringLiteral("Экземпляр базы данных \"") + instance +
                       QStringLiteral("\" не существует."),
                   DbError::InstanceMissing);
}

// Registered database entry by case-insensitive name; returns the stored key or empty.
QString findKey(const QJsonObject& dbs, const QString& database) {
    // QJsonObject looks keys up case-sensitively, hence the scan. Callers need the stored spelling
    // to read or remove the entry: "shop" may return "Shop".
    for (auto it = dbs.begin(); it != dbs.end(); ++it)
        if (it.key().compare(database, Qt::CaseInsensitive) == 0)
            return it.key();
    return QString();
}

// Makes a relative path independent of the later working directory. The file need not exist, and
// symbolic links are not resolved.
QString absolute(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool samePath(const QString& a, const QString& b) {
    const QFileInfo fa(a), fb(b);
    // The canonical path resolves symbolic links, so a link and its target compare equal. It is
    // empty for a file that does not exist; then the cleaned absolute paths are compared as text.
    const QString ca = fa.canonicalFilePath(), cb = fb.canonicalFilePath();
    if (!ca.isEmpty() && !cb.isEmpty())
        return ca == cb;
    return absolute(a) == absolute(b);
}

void addHistory(const QString& instance, const QString& database, const QString& data) {
    QFile history(LocalInstance::historyFile());
    // A history that cannot be opened is skipped without an error, so it does not fail an attach
    // that is already saved.
    if (history.open(QIODevice::WriteOnly | QIODevice::Append))
        history.write((QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char('\t') +
                       instance + QLatin1Char('\t') + database + QLatin1Char('\t') + data +
                       QLatin1Char('\n'))
                          .toUtf8());
}
} // namespace

QString LocalInstance::instanceNameOf(const QString& server) {
    static const QLatin1String prefix("(localdb)\\");
    const QString s = server.trimmed();
    if (!s.startsWith(prefix, Qt::CaseInsensitive))
        return QString();
    const QString name = s.mid(prefix.size());
    // "(localdb)\a/b" gives an empty name, the same answer as for a server without the prefix.
    return validName(name) ? name : QString();
}

QString LocalInstance::folderOf(const QString& instance) {
    if (!validName(instance))
        return QString();
    // One folder per instance whatever the spelling of its name.
    return AppPaths::instancesRoot() + QLatin1Char('/') + instance.toUpper();
}

// A folder without a readable registration is not an instance.
bool LocalInstance::exists(const QString& instance) {
    return load(instance, nullptr);
}

bool LocalInstance::create(const QString& instance) {
    QJsonObject reg;
    // An existing registration keeps its databases and counter; only the running flag is set
    // below. An invalid name fails in load and again in save, which gives false.
    if (!load(instance, &reg)) {
        reg = QJsonObject();
        reg.insert(QStringLiteral("name"), instance);
        reg.insert(QStringLiteral("created"), QDateTime::currentDateTime().toString(Qt::ISODate));
        reg.insert(kDatabases, QJsonObject());
    }
    reg.insert(kRunning, true);
    return save(instance, reg);
}

int LocalInstance::counter(const QString& instance) {
    QJsonObject reg;
    if (!load(instance, &reg))
        return 1;
    // A missing or non-numeric value becomes 1 here; a stored 0 or negative number becomes 1 on
    // the next line.
    const int n = reg.value(kCounter).toInt(1);
    return n >= 1 ? n : 1;
}

bool LocalInstance::setCounter(const QString& instance, int counter) {
    QJsonObject reg;
    if (counter < 1 || !load(instance, &reg))
        return false;
    reg.insert(kCounter, counter);
    return save(instance, reg);
}

bool LocalInstance::stop(const QString& instance) {
    QJsonObject reg;
    if (!load(instance, &reg))
        return false;
    reg.insert(kRunning, false);
    return save(instance, reg);
}

bool LocalInstance::start(const QString& instance) {
    QJsonObject reg;
    if (!load(instance, &reg))
        return false;
    // An instance that already runs is not written again, which spares the disk a write on
    // repeated starts.
    if (reg.value(kRunning).toBool())
        return true;
    reg.insert(kRunning, true);
    return save(instance, reg);
}

bool LocalInstance::isRunning(const QString& instance) {
    QJsonObject reg;
    return load(instance, &reg) && reg.value(kRunning).toBool();
}

bool LocalInstance::remove(const QString& instance) {
    const QString path = registrationPath(instance);
    // Tests for the file instead of calling load, so a registration that no longer parses can be
    // removed too.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    if (!QFile::remove(path))
        return false;
    // Only the folder itself goes, and only when nothing else was put into it.
    QDir().rmdir(folderOf(instance));
    // True even if the folder stays: without its registration the instance no longer exists.
    return true;
}

// Every check runs before save, so a refused attach leaves the registration on disk as it was.
void LocalInstance::attach(const QString& instance, const QString& database,
                           const QString& dataFile, const QString& logFile) {
    QJsonObject reg;
    if (!load(instance, &reg))
        throw missing(instance);
    if (database.trimmed().isEmpty())
        throw DbError(QStringLiteral("Не указано имя базы данных."));
    const QString data = absolute(dataFile);
    // Tests the argument as passed, because absolute() turns a string of blanks into a non-empty
    // path.
    if (dataFile.trimmed().isEmpty())
        throw DbError(QStringLiteral("Файл базы данных не найден: ") + dataFile);
    const OutsideFile::Check found = OutsideFile::inspect(data, -1);
    if (!found.ok())
        throw DbError(found.message);
    QString why;
    if (!Schema::isShopDatabase(data, &why))
        throw DbError(QStringLiteral("Файл ") + data +
                      QStringLiteral(" нельзя подключить как базу данных \"") + database +
                      QStringLiteral("\": ") + why);

    // This is a copy: changes to it count only once it is inserted back into `reg` below.
    QJsonObject dbs = reg.value(kDatabases).toObject();
    const QString key = findKey(dbs, database);
    if (!key.isEmpty()) {
        // For an entry made by attachServer this is a connection string, which normally names no
        // file, so the new file replaces it.
        const QString current = dbs.value(key).toObject().value(kData).toString();
        // A registration whose file is gone serves nothing; keeping it would lock the name
        // forever, so it gives way to the new file.
        if (QFileInfo(current).isFile())
            throw DbError(QStringLiteral("База данных \"") + database +
                          QStringLiteral("\" уже существует в экземпляре. Файл: ") + current);
        // Removed under its stored spelling; otherwise attaching "shop" over "Shop" would leave
        // two entries for one case-insensitive name.
        dbs.remove(key);
    }
    // One file may serve only one name, even when it is reached through a symbolic link.
    for (auto it = dbs.begin(); it != dbs.end(); ++it) {
        const QString other = it.value().toObject().value(kData).toString();
        if (samePath(other, data))
            throw DbError(QStringLiteral("Файл ") + data +
                          QStringLiteral(" уже подключен как база данных \"") + it.key() +
                          QStringLiteral("\"."));
    }

    QJsonObject entry;
    entry.insert(kData, data);
    // With no log given, "/d/shop.mdf" gets "/d/shop_log.ldf".
    entry.insert(kLog, absolute(logFile.isEmpty() ? logFileFor(data) : logFile));
    entry.insert(QStringLiteral("attached"), QDateTime::currentDateTime().toString(Qt::ISODate));
    dbs.insert(database, entry);
    reg.insert(kDatabases, dbs);
    if (!save(instance, reg))
        throw DbError(
            QStringLiteral("Не удалось записать регистрацию базы данных в папку экземпляра: ") +
            folderOf(instance));
    // Comes after save, so an attach that failed leaves no line in the history.
    addHistory(instance, database, data);
}

void LocalInstance::rememberInUse(const QString& instance, const QString& database,
                                  const QString& dataFile) {
    // Once the history has a line, further calls add nothing, so this can be called repeatedly.
    if (!anyAttachedBefore())
        addHistory(instance, database, absolute(dataFile));
}

QString LocalInstance::historyFile() {
    return AppPaths::instancesRoot() + QStringLiteral("/attach-history.log");
}

bool LocalInstance::anyAttachedBefore() {
    // The size is 0 for a missing file as well as for an empty one.
    return QFileInfo(historyFile()).size() > 0;
}

void LocalInstance::detach(const QString& instance, const QString& database) {
    QJsonObject reg;
    if (!load(instance, &reg))
        throw missing(instance);
    QJsonObject dbs = reg.value(kDatabases).toObject();
    const QString key = findKey(dbs, database);
    if (key.isEmpty())
        throw DbError(QStringLiteral("База данных \"") + database +
                      QStringLiteral("\" не подключена."));
    // Only the registration entry goes; the line in the attach history stays.
    dbs.remove(key);
    reg.insert(kDatabases, dbs);
    if (!save(instance, reg))
        throw DbError(
            QStringLiteral("Не удалось записать регистрацию базы данных в папку экземпляра: ") +
            folderOf(instance));
}

void LocalInstance::attachServer(const QString& instance, const QString& database,
                                 const QString& conninfo) {
    QJsonObject reg;
    if (!load(instance, &reg))
        throw missing(instance);
    if (database.trimmed().isEmpty())
        throw DbError(QStringLiteral("Не указано имя базы данных."));
    // Read as libpq reads it: a quoted value that merely contains "password=" is a value.
    if (!DbConnection::isServerAddress(conninfo) || !ServerLogin::readable(conninfo))
        throw DbError(QStringLiteral("Адрес сервера базы данных не распознан: ") + conninfo);
    // Reached only when the string could be parsed. The message leaves out the connection string,
    // since it holds a password.
    if (ServerLogin::carriesPassword(conninfo))
        throw DbError(QStringLiteral("Пароль не хранится в настройках подключения: укажите его "
                                     "в файле паролей PostgreSQL (~/.pgpass, права 0600)."));
    QJsonObject dbs = reg.value(kDatabases).toObject();
    const QString key = findKey(dbs, database);
    // Unlike attach, this replaces the entry even when its data file is still there.
    if (!key.isEmpty())
        dbs.remove(key);
    // No log is stored, so attachedLogFile returns an empty string for a server database.
    QJsonObject entry;
    entry.insert(kData, conninfo.trimmed());
    entry.insert(QStringLiteral("attached"), QDateTime::currentDateTime().toString(Qt::ISODate));
    dbs.insert(database, entry);
    reg.insert(kDatabases, dbs);
    if (!save(instance, reg))
        throw DbError(
            QStringLiteral("Не удалось записать регистрацию базы данных в папку экземпляра: ") +
            folderOf(instance));
}

// Returns what was registered without checking that the file is still there. Empty stands for an
// unknown instance as well as an unknown database.
QString LocalInstance::attachedFile(const QString& instance, const QString& database) {
    QJsonObject reg;
    if (!load(instance, &reg))
        return QString();
    const QJsonObject dbs = reg.value(kDatabases).toObject();
    const QString key = findKey(dbs, database);
    return key.isEmpty() ? QString() : dbs.value(key).toObject().value(kData).toString();
}

QString LocalInstance::attachedLogFile(const QString& instance, const QString& database) {
    QJsonObject reg;
    if (!load(instance, &reg))
        return QString();
    const QJsonObject dbs = reg.value(kDatabases).toObject();
    const QString key = findKey(dbs, database);
    return key.isEmpty() ? QString() : dbs.value(key).toObject().value(kLog).toString();
}

QString LocalInstance::logFileFor(const QString& dataFile) {
    QString log = dataFile;
    // The match is case-sensitive: "shop.mdf" becomes "shop_log.ldf", while "SHOP.MDF" is left
    // alone here and ends up as "SHOP.MDF_log.ldf".
    log.replace(QStringLiteral(".mdf"), QStringLiteral("_log.ldf"));
    // A name without ".mdf" must not give the data file itself as its log.
    if (log == dataFile)
        log += QStringLiteral("_log.ldf");
    return log;
}
