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

private:
    static std::function<QDateTime()>& source();
};
