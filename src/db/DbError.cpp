/*
 * Builds one DbError from an SQLite result code or a Qt SQL error, the second going through the
 * first.
 */
#include "db/DbError.h"

#include <QSqlError>

DbError DbError::fromSqlite(int rc, const QString& detail, const QString& context, qint64 code) {
    const QString text = sqliteText(rc);
    QString message;
    if (text.isEmpty())
        message = detail.isEmpty() ? QStringLiteral("Ошибка выполнения запроса") : detail;
    else if (detail.isEmpty())
        message = text;
    else
        message = text + QStringLiteral(" (") + detail + QLatin1Char(')');
    if (!context.isEmpty())
        message = context + QStringLiteral(": ") + message;
    // The low byte is the primary code: extended 2067 (8 * 256 + 19) is kept as 19.
    return DbError(message, code, QStringLiteral("EDatabaseError"), rc & 0xff);
}

DbError DbError::fromSql(const QSqlError& e, const QString& context, qint64 code) {
    bool ok = false;
    const int rc = e.nativeErrorCode().toInt(&ok);
    const QString detail = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    // A native code that is no number counts as 0.
    return fromSqlite(ok ? rc : 0, detail, context, code);
}
