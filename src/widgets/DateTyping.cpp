#include "widgets/DateTyping.h"

#include "base/Clock.h"

#include <QApplication>
#include <QDateEdit>
#include <QKeyEvent>
#include <QStringList>
#include <algorithm>
#include <array>

namespace {

enum class Part { Day, Month, Year };

// The parts in the order the format shows them; day, month, year where it names none.
std::array<Part, 3> partOrder(const QString& format) {
    std::array<std::pair<int, Part>, 3> at = {
        std::pair<int, Part>{format.indexOf(QLatin1Char('d')), Part::Day},
        std::pair<int, Part>{format.indexOf(QLatin1Char('M')), Part::Month},
        std::pair<int, Part>{format.indexOf(QLatin1Char('y')), Part::Year},
    };
    if (at[0].first < 0 || at[1].first < 0 || at[2].first < 0)
        return {Part::Day, Part::Month, Part::Year};
    std::sort(at.begin(), at.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return {at[0].second, at[1].second, at[2].second};
}

bool isSeparator(QChar c) {
    return c == QLatin1Char('.') || c == QLatin1Char(',') || c == QLatin1Char('/') ||
           c == QLatin1Char('-') || c == QLatin1Char(' ');
}

int width(Part p) {
    return p == Part::Year ? 4 : 2;
}

// The typed text cut into the format's parts; false when it holds more than a date.
bool split(const QString& typed, const std::array<Part, 3>& order, std::array<QString, 3>& out) {
    out = {};
    if (std::any_of(typed.begin(), typed.end(), isSeparator)) {
        QStringList parts;
        QString cur;
        for (const QChar c : typed) {
            if (isSeparator(c)) {
                parts << cur;
                cur.clear();
            } else {
                cur += c;
            }
        }
        parts << cur;
        if (parts.size() > 3)
            return false;
        for (int i = 0; i < parts.size(); ++i) {
            if (parts.at(i).size() > width(order[size_t(i)]))
                return false;
            out[size_t(i)] = parts.at(i);
        }
        return true;
    }
    int pos = 0;
    for (size_t i = 0; i < order.size() && pos < typed.size(); ++i) {
        out[i] = typed.mid(pos, width(order[i]));
        pos += int(out[i].size());
    }
    return pos >= typed.size();
}

} // namespace

DateTyping::DateTyping(QDateEdit* box) : QObject(box), m_box(box) {}

void DateTyping::install(QDateEdit* box) {
    box->installEventFilter(new DateTyping(box));
}

QDate DateTyping::read(const QString& typed, const QString& displayFormat, const QDate& base,
                       bool finished) {
    const std::array<Part, 3> order = partOrder(displayFormat);
    std::array<QString, 3> parts;
    if (!split(typed, order, parts))
        return QDate();
    for (const QString& s : parts)
        for (const QChar c : s)
            if (!c.isDigit())
                return QDate();
    int day = base.day(), month = base.month(), year = base.year();
    for (size_t i = 0; i < order.size(); ++i) {
        const QString& s = parts[i];
        if (s.isEmpty())
            continue;
        const int n = s.toInt();
        switch (order[i]) {
        case Part::Day:
            if (n > 31 || ((s.size() == 2 || finished) && n == 0))
                return QDate();
            if (n > 0)
                day = n;
            break;
        case Part::Month:
            if (n > 12 || ((s.size() == 2 || finished) && n == 0))
                return QDate();
            if (n > 0)
                month = n;
            break;
        case Part::Year:
            if (s.size() == 4) {
                if (n == 0)
                    return QDate();
                year = n;
            } else if (finished) {
                if (s.size() == 3)
                    return QDate();
                year = 2000 + n;
            }
            break;
        }
    }
    // The 31st typed before a shorter month: the month's last day, as the arrows do.
    day = std::min(day, QDate(year, month, 1).daysInMonth());
    return QDate(year, month, day);
}

bool DateTyping::complete(const QString& typed, const QString& displayFormat) {
    const std::array<Part, 3> order = partOrder(displayFormat);
    std::array<QString, 3> parts;
    if (!split(typed, order, parts))
        return false;
    // Every part typed and the last one whole (a day could still take its second digit).
    for (const QString& p : parts)
        if (p.isEmpty())
            return false;
    if (parts[2].size() < width(order[2]))
        return false;
    return true;
}

void DateTyping::leave(bool forward) {
    QWidget* w = m_box;
    for (;;) {
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == m_box)
            return;
        if (w->window() == m_box->window() && !m_box->isAncestorOf(w) && !w->focusProxy() &&
            w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

QDate DateTyping::base() const {
    const bool empty =
        !m_box->specialValueText().isEmpty() && m_box->date() <= m_box->minimumDate();
    return empty ? Clock::now().date() : m_box->date();
}

void DateTyping::finish() {
    if (m_typed.isEmpty())
        return;
    const QDate d = read(m_typed, m_box->displayFormat(), m_base, true);
    m_typed.clear();
    if (d.isValid()) {
        m_box->setDate(d);
    } else {
        QApplication::beep();
        m_box->setDate(m_original);
    }
}

bool DateTyping::eventFilter(QObject* watched, QEvent* event) {
    // A box being destroyed loses the focus from inside its base class's destructor: it is no
    // date box any more by then.
    if (watched != m_box || !qobject_cast<QDateEdit*>(watched))
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        m_typed.clear();
        break;
    case QEvent::FocusOut:
    case QEvent::MouseButtonPress:
        finish();
        break;
    case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods =
            ke->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
        const QString text = ke->text();
        if (mods == Qt::NoModifier && text.size() == 1 && text.at(0).isDigit()) {
            if (m_typed.isEmpty()) {
                m_original = m_box->date();
                m_base = base();
            }
            const QString next = m_typed + text;
            const QDate d = read(next, m_box->displayFormat(), m_base, false);
            if (!d.isValid()) {
                QApplication::beep();
                return true;
            }
            m_typed = next;
            m_box->setDate(d);
            if (complete(m_typed, m_box->displayFormat()))
                finish();
            return true;
        }
        if (ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab) {
            // A date is one entry: Tab goes on to the next control instead of from the day to
            // the month (the arrows Left and Right still go from part to part). The box's own
            // Tab would also keep the focus for good while it shows no date.
            finish();
            leave(ke->key() == Qt::Key_Tab && !(ke->modifiers() & Qt::ShiftModifier));
            return true;
        }
        if (m_typed.isEmpty())
            break;
        if (mods == Qt::NoModifier && text.size() == 1 && isSeparator(text.at(0))) {
            // One separator between two parts; a second in a row or a fourth part is refused.
            if (!isSeparator(m_typed.back()) &&
                std::count_if(m_typed.begin(), m_typed.end(), isSeparator) < 2)
                m_typed += QLatin1Char('.');
            else
                QApplication::beep();
            return true;
        }
        if (ke->key() == Qt::Key_Backspace) {
            m_typed.chop(1);
            const QDate d = m_typed.isEmpty()
                                ? m_original
                                : read(m_typed, m_box->displayFormat(), m_base, false);
            m_box->setDate(d.isValid() ? d : m_original);
            return true;
        }
        if (ke->key() == Qt::Key_Escape) {
            m_typed.clear();
            m_box->setDate(m_original);
            return true;
        }
        finish(); // Enter, Tab, the arrows: on the typed date
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
