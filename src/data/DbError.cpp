/*
 * Turns SQLite result codes and Qt SQL errors into a DbError with a message the user can act on.
 * fromSql() pulls the native code and the text out of a QSqlError and hands them to fromSqlite(),
 * which asks sqliteText() for advice and joins it with the detail and the context.
 */
#include "data/DbError.h"

#include <QSqlError>
#include <sqlite3.h>

QString DbError::sqliteText(int rc) {
    // Extended result codes keep the primary code in their low byte, so the mask lets one case
    // cover a whole family: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY.
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("База данных занята другой операцией или другой программой. "
                              "Подождите несколько секунд и повторите действие.");
    case SQLITE_FULL:
        return QStringLiteral("На диске недостаточно места. Освободите место на диске "
                              "и повторите действие.");
    case SQLITE_READONLY:
        return QStringLiteral(
            "Запись в базу данных невозможна: файл базы данных или его папка доступны только для "
            "чтения. Разрешите запись в файл и папку базы данных и перезапустите программу.");
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("Нет прав доступа к файлу базы данных. Проверьте права доступа к "
                              "файлу и его папке и перезапустите программу.");
    case SQLITE_CANTOPEN:
        return QStringLiteral(
            "Не удаётся открыть файл базы данных или создать служебный файл рядом с ним. "
            "Проверьте, что папка базы данных существует и доступна для записи, и перезапустите "
            "программу.");
    case SQLITE_IOERR:
        return QStringLiteral("Ошибка чтения или записи на диск. Проверьте диск (свободное место, "
                              "подключение, исправность) и повторите действие.");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("Файл повреждён или не является базой данных. Восстановите базу "
                              "данных из резервной копии (\"Работа с БД\", \"Восстановить\").");
    case SQLITE_NOMEM:
        return QStringLiteral("Недостаточно памяти. Закройте другие программы и повторите "
                              "действие.");
    case SQLITE_NOLFS:
    case SQLITE_TOOBIG:
        return QStringLiteral("Данные слишком велики для базы данных.");
    // An empty text tells fromSqlite() that there is no advice for the code, so the raw detail
    // becomes the message.
    default:
        return QString();
    }
}

// Matches the two codes that sqliteText() describes as a damaged file, extended forms included.
bool DbError::isDamage(int rc) {
    return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB;
}

DbError DbError::fromSqlite(int rc, const QString& detail, const QString& context, qint64 code) {
    const QString text = sqliteText(rc);
    QString message;
    if (text.isEmpty())
        message = detail.isEmpty() ? QStringLiteral("Ошибка выполнения запроса") : detail;
    else if (detail.isEmpty())
        message = text;
    else
        message = text + QStringLiteral(" (") + detail + QLatin1Char(')');
    // With all parts present the message reads "context: advice (detail)".
    if (!context.isEmpty())
        message = context + QStringLiteral(": ") + message;
    return DbError(message, code, QStringLiteral("EDatabaseError"), rc & 0xff);
}

DbError DbError::fromSql(const QSqlError& e, const QString& context, qint64 code) {
    bool ok = false;
    // Qt gives the native code as a string, which may be empty when the error did not come from
    // SQLite. The code then falls back to 0, which has no advice, and the detail is shown alone.
    const int rc = e.nativeErrorCode().toInt(&ok);
    const QString detail = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    return fromSqlite(ok ? rc : 0, detail, context, code);
}
