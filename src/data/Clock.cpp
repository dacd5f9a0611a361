/*
 * Gives the current time from a replaceable function, or the system clock without one.
 */
#include "data/Clock.h"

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
