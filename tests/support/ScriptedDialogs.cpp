/*
 * Stands in for the Dialogs service and answers each prompt from a queue filled beforehand by the
 * expect methods. Every prompt goes through take(), which records it and compares it with the
 * front of the queue; a mismatch is noted as a failure and the caller gets a refusal, so the code
 * under test can run on. Failures gather until verifyDone() or the destructor reports them.
 */
#include "support/ScriptedDialogs.h"

#include <QTest>

// The current service is read before install() replaces it; read afterwards, it would be this
// object. Nested instances must go in reverse order of creation for the right service to return.
ScriptedDialogs::ScriptedDialogs() : m_previous(&Dialogs::instance()) {
    Dialogs::install(this);
}

ScriptedDialogs::~ScriptedDialogs() {
    // The service that was there before comes back (a harness's own, or the real one).
    Dialogs::install(m_previous);
    // Only noted failures are reported here. Expectations still in the queue pass silently unless
    // verifyDone() was called first.
    if (m_failures.isEmpty())
        return;
    const QString msg = QStringLiteral("ScriptedDialogs: ") + m_failures.join(QStringLiteral("; "));
    // Report into the running test unless it has already failed (one failure is enough there).
    if (QTest::currentTestFunction() && !QTest::currentTestFailed())
        QTest::qFail(qPrintable(msg), __FILE__, __LINE__);
    else
        qWarning("%s", qPrintable(msg));
}

// The text is matched as a case-sensitive part of the message, and an empty one accepts any
// message.
ScriptedDialogs& ScriptedDialogs::expectMessage(QMessageBox::StandardButton answer,
                                                const QString& textContains,
                                                std::function<void()> during) {
    Expectation e{Kind::Message, textContains, answer, QString(), true, std::move(during)};
    m_queue.append(std::move(e));
    return *this;
}

// With ok false the box counts as cancelled and the answer is not used.
ScriptedDialogs& ScriptedDialogs::expectInput(const QString& answer, bool ok,
                                              const QString& promptContains) {
    Expectation e{Kind::Input, promptContains, QMessageBox::NoButton, answer, ok, {}};
    m_queue.append(std::move(e));
    return *this;
}

// An empty path gives the caller the same result as a refused prompt, but without a failure.
ScriptedDialogs& ScriptedDialogs::expectOpenFile(const QString& path) {
    Expectation e{Kind::OpenFile, QString(), QMessageBox::NoButton, path, true, {}};
    m_queue.append(std::move(e));
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectSaveFile(const QString& path) {
    Expectation e{Kind::SaveFile, QString(), QMessageBox::NoButton, path, true, {}};
    m_queue.append(std::move(e));
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectOpenDocument(bool opened) {
    Expectation e{Kind::OpenDocument, QString(), QMessageBox::NoButton, QString(), opened, {}};
    m_queue.append(std::move(e));
    return *this;
}

const QList<ScriptedDialogs::Prompt>& ScriptedDialogs::prompts() const {
    return m_prompts;
}
int ScriptedDialogs::promptCount() const {
    return int(m_prompts.size());
}

// Needs at least one prompt. The reference does not outlive the next prompt or clear().
const ScriptedDialogs::Prompt& ScriptedDialogs::lastPrompt() const {
    Q_ASSERT(!m_prompts.isEmpty());
    return m_prompts.constLast();
}

// Unscripted and mismatched boxes are included, since take() records before it compares.
QStringList ScriptedDialogs::messageTexts() const {
    QStringList out;
    for (const Prompt& p : m_prompts)
        if (p.kind == Kind::Message)
            out << p.text;
    return out;
}

int ScriptedDialogs::pendingCount() const {
    return int(m_queue.size());
}
QStringList ScriptedDialogs::failures() const {
    return m_failures;
}

QStringList ScriptedDialogs::takeFailures() {
    QStringList f;
    f.swap(m_failures);
    return f;
}

// Turns each expectation left over into a failure, after those already noted, and reports them all
// in one message at the caller's file and line. Taking the failures empties the list, so the
// destructor does not report them again.
bool ScriptedDialogs::verifyDone(const char* file, int line) {
    for (const Expectation& e : m_queue)
        m_failures << QStringLiteral("expected %1%2 was never shown")
                          .arg(kindName(e.kind),
                               e.contains.isEmpty()
                                   ? QString()
                                   : QStringLiteral(" containing \"%1\"").arg(e.contains));
    m_queue.clear();
    if (m_failures.isEmpty())
        return true;
    const QString msg =
        QStringLiteral("ScriptedDialogs: ") + takeFailures().join(QStringLiteral("; "));
    QTest::qFail(qPrintable(msg), file, line);
    return false;
}

// Drops open expectations and failures without reporting them.
void ScriptedDialogs::clear() {
    m_prompts.clear();
    m_queue.clear();
    m_failures.clear();
}

QString ScriptedDialogs::kindName(Kind k) {
    switch (k) {
    case Kind::Message:
        return QStringLiteral("message box");
    case Kind::Input:
        return QStringLiteral("input box");
    case Kind::OpenFile:
        return QStringLiteral("open-file dialog");
    case Kind::SaveFile:
        return QStringLiteral("save-file dialog");
    case Kind::OpenDocument:
        return QStringLiteral("document for the viewer");
    }
    return QString();
}

// A document prompt has no text, so its path is shown. The arguments go in through one arg() call,
// so a %1 inside a prompt's text is not replaced in turn.
QString ScriptedDialogs::describe(const Prompt& p) {
    return QStringLiteral("%1 \"%2\" [%3]")
        .arg(kindName(p.kind), p.kind == Kind::OpenDocument ? p.path : p.text, p.caption);
}

bool ScriptedDialogs::take(const Prompt& p, Expectation* out) {
    m_prompts.append(p);
    if (m_queue.isEmpty()) {
        m_failures << QStringLiteral("unscripted %1").arg(describe(p));
        return false;
    }
    // The expectation is used up even when it does not match. With a message and then an input
    // queued, an input prompt uses up the message, and a message box after it fails against the
    // input. On failure out is left as it was.
    Expectation e = m_queue.takeFirst();
    if (e.kind != p.kind) {
        m_failures << QStringLiteral("expected %1 but got %2").arg(kindName(e.kind), describe(p));
        return false;
    }
    if (!e.contains.isEmpty() && !p.text.contains(e.contains)) {
        m_failures << QStringLiteral("expected text containing \"%1\" but got %2")
                          .arg(e.contains, describe(p));
        return false;
    }
    *out = std::move(e);
    return true;
}

QMessageBox::StandardButton ScriptedDialogs::message(QWidget*, const QString& text,
                                                     const QString& caption, Icon icon,
                                                     QMessageBox::StandardButtons buttons) {
    Prompt p;
    p.kind = Kind::Message;
    p.text = text;
    p.caption = caption;
    p.icon = icon;
    p.buttons = buttons;
    Expectation e;
    // A box cannot be closed with a button it does not have: Cancel if present, else the
    // "escape" answer of the box (No for Yes/No, Ok for a single button).
    const QMessageBox::StandardButton refusal =
        buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel
        : buttons.testFlag(QMessageBox::No)   ? QMessageBox::No
                                              : QMessageBox::Cancel;
    if (!take(p, &e))
        return refusal;
    // A scripted answer the box does not offer is a failure too, and during is then not run.
    if (!buttons.testFlag(e.button)) {
        m_failures << QStringLiteral("answer %1 is not a button of %2")
                          .arg(int(e.button))
                          .arg(describe(p));
        return refusal;
    }
    // Runs while the caller still waits for its answer. The expectation has already left the
    // queue, so a prompt raised in here takes the next one.
    if (e.during)
        e.during();
    return e.button;
}

QString ScriptedDialogs::inputText(QWidget*, const QString& title, const QString& prompt,
                                   const QString& defaultText, bool* ok) {
    Prompt p;
    p.kind = Kind::Input;
    p.text = prompt;
    p.caption = title;
    p.defaultText = defaultText;
    Expectation e;
    // ok may be null. The default text is only recorded; an accepted box returns the scripted
    // answer.
    if (!take(p, &e) || !e.ok) {
        if (ok)
            *ok = false;
        return QString();
    }
    if (ok)
        *ok = true;
    return e.answer;
}

QString ScriptedDialogs::openFileName(QWidget*, const QString& title, const QString& filter,
                                      const QString& dir) {
    Prompt p;
    p.kind = Kind::OpenFile;
    p.caption = title;
    p.filter = filter;
    p.dir = dir;
    Expectation e;
    return take(p, &e) ? e.answer : QString();
}

// The suffix is recorded but not added, so the scripted path comes back unchanged.
QString ScriptedDialogs::saveFileName(QWidget*, const QString& title, const QString& filter,
                                      const QString& defaultSuffix, bool, const QString& dir) {
    Prompt p;
    p.kind = Kind::SaveFile;
    p.caption = title;
    p.filter = filter;
    p.defaultSuffix = defaultSuffix;
    p.dir = dir;
    Expectation e;
    return take(p, &e) ? e.answer : QString();
}

// Nothing is opened. The result is the scripted one, or false when the prompt was not expected.
bool ScriptedDialogs::openDocument(QWidget*, const QString& path) {
    Prompt p;
    p.kind = Kind::OpenDocument;
    p.path = path;
    Expectation e;
    return take(p, &e) && e.ok;
}
