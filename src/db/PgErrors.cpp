/*
 * Turns a PostgreSQL SQLSTATE into a DbError with a text for the user and the SQLite result code
 * of the like condition. fromServer() joins the two lookups, one for the text and one for the
 * code, and keeps the original state in the error. Both lookups test single states before the
 * wider class of the first two characters, so a new state must go above its class.
 */
#include "db/DbError.h"

// What a server's SQLSTATE means to the user and to recovery. The conditions SQLite knows as
// well keep SQLite's texts and codes; the ones of a server alone (the connection, the login,
// another counter's transaction) have their own.

namespace {

// SQLite's primary result codes of the same conditions (stable across SQLite's versions).
constexpr int kError = 1, kPerm = 3, kBusy = 5, kNoMem = 7, kIoErr = 10, kFull = 13, kCantOpen = 14,
              kTooBig = 18, kConstraint = 19, kAuth = 23;

// Gives recovery one code for both engines: serialization failures, deadlocks, lock timeouts and
// cancelled statements all count as busy.
int sqliteEquivalent(const QString& s) {
    const QString cls = s.left(2);
    if (s == QLatin1String("40001") || s == QLatin1String("40P01") || s == QLatin1String("55P03") ||
        s == QLatin1String("57014"))
        return kBusy;
    if (cls == QLatin1String("08") || s == QLatin1String("57P01") || s == QLatin1String("57P02") ||
        s == QLatin1String("57P03"))
        return kCantOpen;
    if (cls == QLatin1String("28"))
        return kAuth;
    if (s == QLatin1String("3D000"))
        return kCantOpen;
    if (s == QLatin1String("42501"))
        return kPerm;
    if (s == QLatin1String("53100"))
        return kFull;
    if (s == QLatin1String("53200"))
        return kNoMem;
    // Must stay below 53100 and 53200, which share class 53 but have codes of their own.
    if (cls == QLatin1String("53") || cls == QLatin1String("58") || cls == QLatin1String("XX"))
        return kIoErr;
    if (s == QLatin1String("54000") || s == QLatin1String("22001"))
        return kTooBig;
    if (cls == QLatin1String("23"))
        return kConstraint;
    return kError;
}

} // namespace

// An empty string means there is no text for the state, and the server's message has to speak for
// itself. State 23502 is such a case, although its code is still the constraint one.
QString DbError::serverText(const QString& s) {
    if (s == QLatin1String("40001") || s == QLatin1String("40P01"))
        return QStringLiteral("Другая касса одновременно изменила те же данные; действие "
                              "отменено. Повторите действие.");
    // Conditions SQLite has too take their text from sqliteText(), so the wording is the same with
    // either engine.
    if (s == QLatin1String("55P03") || s == QLatin1String("57014"))
        return sqliteText(kBusy);
    if (s.startsWith(QLatin1String("08")) || s == QLatin1String("57P01") ||
        s == QLatin1String("57P02") || s == QLatin1String("57P03"))
        return QStringLiteral("Нет связи с сервером базы данных. Проверьте, что сервер "
                              "запущен и доступен по сети, и повторите действие.");
    if (s.startsWith(QLatin1String("28")))
        return QStringLiteral("Сервер базы данных отказал во входе: неверное имя пользователя "
                              "или пароль. Проверьте настройки подключения к серверу.");
    if (s == QLatin1String("3D000"))
        return QStringLiteral("На сервере нет такой базы данных. Проверьте имя базы данных в "
                              "настройках подключения.");
    if (s == QLatin1String("42501"))
        return QStringLiteral("Нет прав доступа к базе данных на сервере. Обратитесь к "
                              "администратору сервера.");
    if (s == QLatin1String("23505"))
        return QStringLiteral("Такая запись уже есть в базе данных.");
    if (s == QLatin1String("23503"))
        return QStringLiteral("Запись связана с другими записями базы данных.");
    if (s == QLatin1String("53100"))
        return sqliteText(kFull);
    if (s == QLatin1String("53200"))
        return sqliteText(kNoMem);
    if (s.startsWith(QLatin1String("53")) || s.startsWith(QLatin1String("58")) ||
        s.startsWith(QLatin1String("XX")))
        return sqliteText(kIoErr);
    if (s == QLatin1String("54000") || s == QLatin1String("22001"))
        return sqliteText(kTooBig);
    return QString();
}

DbError DbError::fromServer(const QString& sqlState, const QString& detail, const QString& context,
                            qint64 code) {
    const QString text = serverText(sqlState);
    const QString own = detail.trimmed();
    QString message;
    // With both texts the server's own follows in brackets, and the context goes in front:
    // "context: text (detail)". With neither, a general failure text is used, so the message is
    // not left empty.
    if (text.isEmpty())
        message = own.isEmpty() ? QStringLiteral("Ошибка выполнения запроса") : own;
    else if (own.isEmpty())
        message = text;
    else
        message = text + QStringLiteral(" (") + own + QLatin1Char(')');
    if (!context.isEmpty())
        message = context + QStringLiteral(": ") + message;
    DbError e(message, code, QStringLiteral("EDatabaseError"), sqliteEquivalent(sqlState));
    // Set after construction because the constructor takes the SQLite code, not the state.
    e.m_sqlState = sqlState;
    return e;
}
