#pragma once

#include <QProcessEnvironment>
#include <QString>

struct pg_conn;

// Logging in to a database server: the address as the administration asks for it, the
// connection string built from it, libpq's password file and the password a user typed for this
// run of the program. A typed password lives in this process's memory only: it is never written
// to the instance registration, a file or a log, and it reaches a child process (pg_dump) only
// through that child's environment.
namespace ServerLogin {

struct Address {
    QString host; // a name, an address or the folder of a Unix socket
    int port = 5432;
    QString database;
    QString user;
    bool requireTls = false; // sslmode=require; otherwise prefer (TLS when the server offers it)
};

// libpq's connection string for `a`, every value quoted as libpq reads it (a value with a space,
// a quote or an "=" stays one value and cannot add a parameter). Never holds a password.
QString conninfo(const Address& a);
// The address a connection string names (the parts it leaves out keep their defaults); false
// when libpq cannot read it.
bool parse(const QString& conninfo, Address* out);
// The same connection string pointing at another database of the same server.
QString withDatabase(const QString& conninfo, const QString& database);
QString databaseOf(const QString& conninfo);
// Whether libpq reads a connection string at all, and whether it carries a password (in a
// "password" parameter or a URI's user:password@).
bool readable(const QString& conninfo);
bool carriesPassword(const QString& conninfo);

// libpq's password file: $PGPASSFILE, else ~/.pgpass.
QString passwordFile();
// Throws DbError (DbError::Refused) when the password file exists but others than its owner may
// read or write it: libpq would silently ignore such a file, and the user would not know why.
void checkPasswordFile();

// The password the user typed for the server of `conninfo` (its host, port and user), kept for
// this run of the program only; empty when none was typed.
void setSessionPassword(const QString& conninfo, const QString& password);
QString sessionPassword(const QString& conninfo);
void forgetSessionPasswords();
// Adds the typed password (if any) to the environment of a child process run on `conninfo`.
void addToEnvironment(QProcessEnvironment& env, const QString& conninfo);

// Whether the server accepts a login on `conninfo` (with `password`, or the session's / the
// password file's): true when connected; false when it asks for a password none of them gave.
// Throws DbError (DbError::CannotOpenDatabase) for any other refusal, in Russian by the server's
// SQLSTATE: a refused login, a database that does not exist, a server not found or not reached.
bool tryLogin(const QString& conninfo, const QString& password = QString());

// The connection itself (for the engine's driver): connected, or throws as tryLogin does. With
// `needsPassword` given, a server asking for a password that nobody gave returns nullptr and
// sets it instead of throwing.
pg_conn* connect(const QString& conninfo, const QString& password = QString(),
                 bool* needsPassword = nullptr);

} // namespace ServerLogin
