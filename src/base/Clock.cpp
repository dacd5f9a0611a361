/*
 * Supplies the program's current time, formats stored times, gives day bounds and settles the time
 * zone; now() asks the function held in source() and falls back to the system clock when it is
 * empty.
 */
#include "base/Clock.h"

#include <QFileInfo>
#include <QLocale>

std::function<QDateTime()>& Clock::source() {
    static std::function<QDateTime()> s;
    return s;
}

QDateTime Clock::now() {
    auto& s = source();
    return s ? s() : QDateTime::currentDateTime();
}

void Clock::setSource(std::function<QDateTime()> src) {
    source() = std::move(src);
}

QString Clock::displayText(const QVariant& stored) {
    // Three readings are tried in turn: Qt's own conversion, the form with a space and
    // milliseconds, then ISO.
    QDateTime dt = stored.toDateTime();
    if (!dt.isValid())
        dt = QDateTime::fromString(stored.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (!dt.isValid())
        dt = QDateTime::fromString(stored.toString(), Qt::ISODate);
    return dt.isValid() ? QLocale().toString(dt, QStringLiteral("dd.MM.yyyy H:mm:ss"))
                        : stored.toString();
}

QDateTime Clock::dayStart(const QDate& day) {
    return day.startOfDay();
}

QDateTime Clock::dayEnd(const QDate& day) {
    // Steps the calendar date instead of adding 24 hours, so a day with a clock change still ends
    // where the next begins.
    return day.addDays(1).startOfDay();
}

void Clock::settleLocalZone() {
#if defined(__GLIBC__)
    if (!qEnvironmentVariableIsSet("TZ") && QFileInfo::exists(QStringLiteral("/etc/localtime")))
        qputenv("TZ", ":/etc/localtime");
#endif
}
