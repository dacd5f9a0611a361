#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>

// The one source of "now" for the program, so tests can fix the date (backups, order times).
class Clock {
public:
    static QDateTime now();
    // Tests install a function returning the time they want; an empty function restores the
    // system clock.
    static void setSource(std::function<QDateTime()> source);

    // A stored time as titles and documents show it ("21.12.2026 9:05:03" in the locale); a
    // value that is no time is shown as it is.
    static QString displayText(const QVariant& stored);

    // The bounds of whole days as stored times are compared with them: a period of days holds
    // the times t with dayStart(first) <= t < dayEnd(last). dayEnd is the first instant of the
    // next day, so a time with any fraction of a second (23:59:59.500) stays inside its day.
    static QDateTime dayStart(const QDate& day);
    static QDateTime dayEnd(const QDate& day);

    // Called once before anything reads local time: with TZ unset the C library looks at the
    // zone file again on every local-time conversion (a stat of /etc/localtime for each date
    // cell of a grid); naming the file lets it keep what it read. A TZ the system set stays.
    static void settleLocalZone();

private:
    static std::function<QDateTime()>& source();
};
