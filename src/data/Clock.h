#pragma once

#include <QDateTime>
#include <functional>

// The one source of "now" for the program, so tests can fix the date (backups, order times).
class Clock {
public:
    static QDateTime now();
    // Tests install a function returning the time they want; an empty function restores the
    // system clock.
    static void setSource(std::function<QDateTime()> source);

private:
    static std::function<QDateTime()>& source();
};
