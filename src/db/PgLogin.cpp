/*
 * Turns connection strings into maps of libpq keywords and back, keeps typed passwords for the
 * run, and opens connections through libpq's step-by-step interface. Strings are read by parts and
 * written by build, so a URI and a keyword string come out in one form, without a password. Typed
 * passwords share one map behind one mutex; connect looks there when its caller passes none. It
 * then drives libpq to success or failure and sorts a failure into a password request or a
 * DbError, which tryLogin reduces to a yes or no.
 */
#include "db/PgLogin.h"

#include "db/DbError.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>

#include <libpq-fe.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace ServerLogin {

namespace {

QString quoted(const QString& value) {
    QString v = value;
    // Backslashes go first: a'b becomes 'a\'b', while the other order would double the backslash
    // put before the quote and end the value there.
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    v.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    // An empty value needs its quotes too, or libpq would take the next word as the value.
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

// The parts of a connection string, as libpq reads it; empty when it cannot.
QHash<QString, QString> parts(const QString& conninfo) {
    QHash<QString, QString> out;
    char* err = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.toUtf8().constData(), &err);
    if (err)
        PQfreemem(err);
    if (!options)
        return out;
    // The array ends at a null keyword. Parameters the string leaves out have a null value and are
    // skipped, so callers can tell them by the missing key and apply their own defaults.
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val)
            out.insert(QString::fromUtf8(o->keyword), QString::fromUtf8(o->val));
    PQconninfoFree(options);
    return out;
}

QString build(const QHash<QString, QString>& p) {
    // A fixed order keeps the registration readable and stable.
    static const char* order[] = {"host", "hostaddr", "port", "dbname", "user", "sslmode", nullptr};
    QStringList out;
    QHash<QString, QString> rest = p;
    // Dropped even when the map came from a string that carried one, as in withDatabase.
    rest.remove(QStringLiteral("password"));
    for (const char** k = order; *k; ++k) {
        const QString key = QLatin1String(*k);
        if (rest.contains(key))
            out << key + QLatin1Char('=') + quoted(rest.take(key));
    }
    // What the fixed order did not take is sorted, because a QHash may iterate differently from
    // run to run.
    QStringList others = rest.keys();
    others.sort();
    for (const QString& key : others)
        out << key + QLatin1Char('=') + quoted(rest.value(key));
    return out.join(QLatin1Char(' '));
}

// Whose password a typed one is: the server and the user (any database of that server).
QString loginKey(const QString& conninfo) {
    const QHash<QString, QString> p = parts(conninfo);
    // A missing port counts as 5432, so "host=db user=ann" and the same with port=5432 share the
    // key "db\n\n5432\nann". The line breaks keep neighbouring parts from running together.
    return p.value(QStringLiteral("host")) + QLatin1Char('\n') +
           p.value(QStringLiteral("hostaddr")) + QLatin1Char('\n') +
           p.value(QStringLiteral("port"), QStringLiteral("5432")) + QLatin1Char('\n') +
           p.value(QStringLiteral("user"));
}

QMutex& passwordsLock() {
    static QMutex m;
    return m;
}
// Hands out a reference to the shared map: callers hold passwordsLock() for as long as they use
// it.
QHash<QString, QString>& passwords() {
    static QHash<QString, QString> p;
    return p;
}

// A host name the resolver does not know (a socket folder or an address is never "unknown").
bool unknownHost(const QString& host) {
    if (host.isEmpty() || host.startsWith(QLatin1Char('/')) || host.startsWith(QLatin1Char('@')))
        return false;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found);
    if (found)
        freeaddrinfo(found);
    // Only lasting answers count. A temporary resolver failure (EAI_AGAIN) is not "unknown", so
    // connect reports it as a server not reached.
    return rc == EAI_NONAME || rc == EAI_FAIL
#ifdef EAI_NODATA
           || rc == EAI_NODATA
#endif
        ;
}

// The SQLSTATE the server sent with its refusal (the verbose form "FATAL:  28P01: ..."); empty
// when the failure was on this side (no server reached).
QString sqlStateOf(const QString& message) {
    // The lookahead wants a digit among the five characters, so a plain word such as "ERROR" is
    // not taken for a code. The word before the code may be anything, a translated severity
    // included.
    static const QRegularExpression re(
        QStringLiteral(R"([^\s:]+:\s+((?=[0-9A-Z]*[0-9])[0-9A-Z]{5}):\s)"));
    const QRegularExpressionMatch m = re.match(message);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The server's text without the code and the source location the verbose form adds.
QString withoutCodes(QString message, const QString& state) {
    static const QRegularExpression location(QStringLiteral(R"(\n?LOCATION:[^\n]*)"));
    message.remove(location);
    if (!state.isEmpty())
        message.replace(state + QStringLiteral(": "), QString());
    // Joins the lines into one: "FATAL:  28P01: no\nLOCATION:  f" ends as "FATAL: no".
    return message.simplified();
}

} // namespace

QString conninfo(const Address& a) {
    QHash<QString, QString> p;
    p.insert(QStringLiteral("host"), a.host.trimmed());
    p.insert(QStringLiteral("port"), QString::number(a.port > 0 ? a.port : 5432));
    p.insert(QStringLiteral("dbname"), a.database.trimmed());
    // A blank user is left out, and libpq then picks its default user name.
    if (!a.user.trimmed().isEmpty())
        p.insert(QStringLiteral("user"), a.user.trimmed());
    p.insert(QStringLiteral("sslmode"),
             a.requireTls ? QStringLiteral("require") : QStringLiteral("prefer"));
    return build(p);
}

bool parse(const QString& conninfo, Address* out) {
    const QHash<QString, QString> p = parts(conninfo);
    if (p.isEmpty())
        return false;
    Address a;
    a.host = p.value(QStringLiteral("host"), p.value(QStringLiteral("hostaddr")));
    bool ok = false;
    // A value that is not one number, such as the list "5432,5433", fails toInt and gives 5432.
    const int port = p.value(QStringLiteral("port")).toInt(&ok);
    a.port = ok && port > 0 ? port : 5432;
    a.database = p.value(QStringLiteral("dbname"));
    a.user = p.value(QStringLiteral("user"));
    const QString ssl = p.value(QStringLiteral("sslmode"));
    // The three modes that refuse an unencrypted connection set the flag; any other, or none,
    // leaves it false.
    a.requireTls = ssl == QLatin1String("require") || ssl == QLatin1String("verify-ca") ||
                   ssl == QLatin1String("verify-full");
    if (out)
        *out = a;
    return true;
}

QString withDatabase(const QString& conninfo, const QString& database) {
    // The typed password is still found for the result, since loginKey leaves the database out. An
    // unreadable string yields one naming only the database.
    QHash<QString, QString> p = parts(conninfo);
    p.insert(QStringLiteral("dbname"), database);
    return build(p);
}

QString databaseOf(const QString& conninfo) {
    return parts(conninfo).value(QStringLiteral("dbname"));
}

bool readable(const QString& conninfo) {
    return !parts(conninfo).isEmpty();
}

bool carriesPassword(const QString& conninfo) {
    return !parts(conninfo).value(QStringLiteral("password")).isEmpty();
}

QString passwordFile() {
    const QString env = qEnvironmentVariable("PGPASSFILE");
    if (!env.isEmpty())
        return env;
    return QDir::homePath() + QStringLiteral("/.pgpass");
}

void checkPasswordFile() {
    const QString path = passwordFile();
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    // 0600 and 0400 leave no bits under this mask; 0640 leaves 040 and is refused, shown in the
    // message as "0640".
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return;
    throw DbError(
        QStringLiteral("Файл паролей %1 доступен не только его владельцу (права %2). "
                       "Пароли из него не используются, пока права не станут 0600: "
                       "выполните chmod 0600 %1.")
            .arg(QDir::toNativeSeparators(path),
                 QString::number(st.st_mode & 0777, 8).rightJustified(4, QLatin1Char('0'))),
        DbError::Refused);
}

void setSessionPassword(const QString& conninfo, const QString& password) {
    // The lock is not recursive; loginKey may run under it because it never takes it.
    QMutexLocker lock(&passwordsLock());
    if (password.isEmpty())
        passwords().remove(loginKey(conninfo));
    else
        passwords().insert(loginKey(conninfo), password);
}

QString sessionPassword(const QString& conninfo) {
    QMutexLocker lock(&passwordsLock());
    return passwords().value(loginKey(conninfo));
}

void forgetSessionPasswords() {
    QMutexLocker lock(&passwordsLock());
    passwords().clear();
}

void addToEnvironment(QProcessEnvironment& env, const QString& conninfo) {
    // With no typed password the environment stays as it is, including a PGPASSWORD already there.
    const QString password = sessionPassword(conninfo);
    if (!password.isEmpty())
        env.insert(QStringLiteral("PGPASSWORD"), password);
}

// The caller owns the connection returned and closes it with PQfinish.
pg_conn* connect(const QString& conninfo, const QString& password, bool* needsPassword) {
    if (needsPassword)
        *needsPassword = false;
    const QByteArray info = conninfo.toUtf8();
    // Both byte arrays must outlive the start call below, which reads their pointers. When no
    // password is found, the null key ends the list early and libpq turns to the string's own
    // password, PGPASSWORD or the password file.
    const QByteArray typed = (password.isEmpty() ? sessionPassword(conninfo) : password).toUtf8();
    // A server that does not answer or went away is told within seconds (a reset waits no
    // longer than that, and a cable pulled is seen by the keepalives) unless the connection
    // string says otherwise (it comes after, so it wins); the typed password follows the
    // connection string, so it is the one libpq uses.
    const char* keys[] = {"connect_timeout",
                          "keepalives_idle",
                          "keepalives_interval",
                          "keepalives_count",
                          "dbname",
                          "client_encoding",
                          "application_name",
                          typed.isEmpty() ? nullptr : "password",
                          nullptr};
    const char* values[] = {
        "5", "10", "5", "3", info.constData(), "UTF8", "Quarvel", typed.constData(), nullptr};
    // The 1 lets libpq expand "dbname" as a whole connection string; without it the text would be
    // taken as a database name.
    PGconn* conn = PQconnectStartParams(keys, values, 1);
    if (!conn)
        throw DbError::fromServer(QStringLiteral("08001"), QString(), QString(),
                                  DbError::CannotOpenDatabase);
    // The verbose form carries the SQLSTATE of the server's refusal.
    PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
    // libpq asks that the first wait be for writing, before any poll has told what it needs.
    PostgresPollingStatusType st =
        PQstatus(conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
    while (st != PGRES_POLLING_OK && st != PGRES_POLLING_FAILED) {
        pollfd p{};
        // Asked anew each round, as the socket may change when libpq moves on to another address.
        p.fd = PQsocket(conn);
        p.events = st == PGRES_POLLING_READING ? POLLIN : POLLOUT;
        if (p.fd >= 0)
            ::poll(&p, 1, 1000);
        st = PQconnectPoll(conn);
    }
    if (PQstatus(conn) == CONNECTION_OK) {
        PQsetErrorVerbosity(conn, PQERRORS_DEFAULT);
        return conn;
    }
    // The text and the password flag are read before PQfinish frees the connection they come from.
    const QString message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    const bool wantsPassword = PQconnectionNeedsPassword(conn) != 0;
    PQfinish(conn);
    // A wrong password does not come here: the flag is set only when the server asked and there
    // was none to send. A caller without needsPassword gets the exception below.
    if (wantsPassword && needsPassword) {
        *needsPassword = true;
        return nullptr;
    }
    QString state = sqlStateOf(message);
    const QString detail = withoutCodes(message, state);
    if (state.isEmpty()) {
        // Without a SQLSTATE the cause is worked out here, the unknown host first because it has a
        // message of its own. The name is looked up again only after such a failure.
        const QString host = parts(conninfo).value(QStringLiteral("host"));
        if (unknownHost(host))
            throw DbError::fromServer(
                QStringLiteral("08001"), detail,
                QStringLiteral("Сервер базы данных \"%1\" не найден").arg(host),
                DbError::CannotOpenDatabase);
        // A password asked for and not given, or refused by this side's checks.
        state = wantsPassword || detail.contains(QLatin1String("password")) ||
                        detail.contains(QLatin1String("authentication"))
                    ? QStringLiteral("28000")
                    : QStringLiteral("08001");
    }
    throw DbError::fromServer(state, detail, QString(), DbError::CannotOpenDatabase);
}

bool tryLogin(const QString& conninfo, const QString& password) {
    bool needs = false;
    // Passing &needs makes a null return mean one thing only, a password asked for and not given;
    // other failures leave as exceptions.
    PGconn* conn = connect(conninfo, password, &needs);
    if (!conn)
        return false;
    PQfinish(conn);
    return true;
}

} // namespace ServerLogin
