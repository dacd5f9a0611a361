#include "widgets/ScannerInput.h"

#include "widgets/Guard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace {
bool isEnter(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

bool printable(const QKeyEvent* key) {
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString t = key->text();
    return !t.isEmpty() && t.at(0).isPrint();
}
} // namespace

ScannerInput::ScannerInput(QLineEdit* box, Actions actions)
    : QObject(box), m_box(box), m_actions(std::move(actions)) {
    m_box->installEventFilter(this);
}

void ScannerInput::resetBurst() {
    m_burst.clear();
    m_last = 0;
}

bool ScannerInput::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_box || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (isEnter(key))
        return offerEnter(key);
    if (!printable(key)) {
        // Shift alone comes between the characters of a scanned capital letter.
        if (key->key() != Qt::Key_Shift)
            resetBurst();
        return false;
    }
    // Events without a time stamp (made by a program, not a device) never make a burst.
    const unsigned long at = key->timestamp();
    const bool goesOn = at != 0 && !m_burst.isEmpty() && at >= m_last && at - m_last <= MaxGapMs;
    if (!goesOn)
        m_burst.clear();
    if (at != 0)
        m_burst += key->text();
    m_last = at;
    return false;
}

bool ScannerInput::offerEnter(const QKeyEvent* key) {
    bool taken = false;
    const bool ok = guard(m_box->window(), [&] { taken = takeEnter(key); });
    resetBurst();
    if (!ok)
        taken = true; // the failure was shown; the code must not go on as a search
    if (taken)
        m_box->clear();
    return taken;
}

bool ScannerInput::takeEnter(const QKeyEvent* key) {
    const unsigned long at = key->timestamp();
    const bool burst = m_burst.size() >= MinBurst && at != 0 && at >= m_last &&
                       at - m_last <= MaxGapMs && m_box->text().endsWith(m_burst);
    // A scan appended to a half-typed search is the scan alone.
    const QString code = burst ? m_burst.trimmed() : m_box->text().trimmed();
    if (code.isEmpty())
        return false;
    const int material = m_actions.find ? m_actions.find(code) : 0;
    if (material > 0) {
        const bool atOnce = !m_actions.addsAtOnce || m_actions.addsAtOnce();
        if (atOnce && m_actions.addOne)
            m_actions.addOne(material);
        else if (!atOnce && m_actions.askQuantity)
            m_actions.askQuantity(material);
        return true;
    }
    if (!burst)
        return false;
    if (m_actions.unknown)
        m_actions.unknown(code);
    return true;
}
