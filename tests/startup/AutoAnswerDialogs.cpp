/*
 * Answers the program's dialogs without a user and writes each one to a log file.
 * installFromEnvironment() reads the settings once, builds the single instance and hands it to
 * Dialogs; active() returns that same pointer. The prompt overrides settle on an answer, pass it
 * through log() and return at once, while execWindow() runs a real modal loop and ends it from a
 * timer. The list of prepared answers is shared state that message() uses up front to back, so the
 * order in which message boxes appear decides which answer each one gets.
 */
#include "AutoAnswerDialogs.h"

#include <QDialog>
#include <QFile>
#include <QPlainTextEdit>
#include <QTimer>

namespace {
AutoAnswerDialogs*& current() {
    static AutoAnswerDialogs* p = nullptr;
    return p;
}
// Keeps a record on one line with four columns: "a\r\nb\tc" becomes "a\\nb c", with a literal
// backslash and n.
QString oneLine(QString s) {
    s.replace(QLatin1Char('\r'), QString());
    s.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    s.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return s;
}
const QList<QMessageBox::StandardButton>& knownButtons() {
    static const QList<QMessageBox::StandardButton> all{QMessageBox::Ok, QMessageBox::Yes,
                                                        QMessageBox::No, QMessageBox::Cancel};
    return all;
}
} // namespace

AutoAnswerDialogs::AutoAnswerDialogs(const QString& logFile, const QStringList& answers)
    : m_logFile(logFile), m_answers(answers) {}

bool AutoAnswerDialogs::installFromEnvironment() {
    const QString file = qEnvironmentVariable("QUARVEL_AUTOANSWER_LOG");
    if (file.isEmpty())
        return false;
    QStringList answers;
    // "Yes,,No" gives two answers, as empty parts are dropped, and trimming lets "Yes, No" match
    // too.
    for (const QString& a :
         qEnvironmentVariable("QUARVEL_AUTOANSWER").split(QLatin1Char(','), Qt::SkipEmptyParts))
        answers << a.trimmed();
    // Static because Dialogs is given its address, which must outlive this call. It is built only
    // once, so a repeated call keeps the first file and answers.
    static AutoAnswerDialogs service(file, answers);
    current() = &service;
    Dialogs::install(&service);
    return true;
}

AutoAnswerDialogs* AutoAnswerDialogs::active() {
    return current();
}

void AutoAnswerDialogs::log(const QString& kind, const QString& caption, const QString& text,
                            const QString& answer) {
    // Opened and closed per record in append mode, so earlier lines stay; if opening fails, the
    // record is dropped and the prompt is still answered.
    QFile f(m_logFile);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    f.write((kind + QLatin1Char('\t') + oneLine(caption) + QLatin1Char('\t') + oneLine(text) +
             QLatin1Char('\t') + oneLine(answer) + QLatin1Char('\n'))
                .toUtf8());
}

// Serves both for matching answers and for the log. Other buttons appear as their number, e.g.
// Close as 2097152.
QString AutoAnswerDialogs::buttonName(QMessageBox::StandardButton b) {
    switch (b) {
    case QMessageBox::Ok:
        return QStringLiteral("Ok");
    case QMessageBox::Yes:
        return QStringLiteral("Yes");
    case QMessageBox::No:
        return QStringLiteral("No");
    case QMessageBox::Cancel:
        return QStringLiteral("Cancel");
    default:
        return QString::number(int(b));
    }
}

QMessageBox::StandardButton AutoAnswerDialogs::message(QWidget*, const QString& text,
                                                       const QString& caption, Icon,
                                                       QMessageBox::StandardButtons buttons) {
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    if (!m_answers.isEmpty()) {
        // The answer is used up even if this box lacks that button; the fallback below then
        // decides.
        const QString want = m_answers.takeFirst();
        for (QMessageBox::StandardButton b : knownButtons())
            if (buttons.testFlag(b) && buttonName(b).compare(want, Qt::CaseInsensitive) == 0)
                answer = b;
    }
    if (answer == QMessageBox::NoButton) {
        if (buttons.testFlag(QMessageBox::Ok))
            answer = QMessageBox::Ok;
        else if (buttons.testFlag(QMessageBox::Yes))
            answer = QMessageBox::Yes;
        else
            for (int bit = 0; bit < 32 && answer == QMessageBox::NoButton; ++bit)
                if (buttons & (1u << bit))
                    answer = static_cast<QMessageBox::StandardButton>(1u << bit);
        // The loop above picks the lowest set bit, so No|Cancel gives No. Only an empty button set
        // gets here still undecided.
        if (answer == QMessageBox::NoButton)
            answer = QMessageBox::Ok;
    }
    log(QStringLiteral("message"), caption, text, buttonName(answer));
    return answer;
}

QString AutoAnswerDialogs::inputText(QWidget*, const QString& title, const QString& prompt,
                                     const QString& defaultText, bool* ok) {
    log(QStringLiteral("input"), title, prompt, defaultText);
    if (ok)
        *ok = true;
    return defaultText;
}

QString AutoAnswerDialogs::openFileName(QWidget*, const QString& title, const QString& filter,
                                        const QString&) {
    // The empty answer leaves the line ending in a tab, so it still has four columns.
    log(QStringLiteral("open"), title, filter, QString());
    return QString();
}

QString AutoAnswerDialogs::saveFileName(QWidget*, const QString& title, const QString& filter,
                                        const QString&, bool, const QString&) {
    log(QStringLiteral("save"), title, filter, QString());
    return QString();
}

int AutoAnswerDialogs::execWindow(QDialog* dialog) {
    // Deferred twice: the window's show handler may post its own OK while the modal loop
    // starts, and that answer wins over ours.
    QTimer::singleShot(0, dialog, [this, dialog] {
        // Queued before exec() blocks, and run by its loop. With the dialog as context, neither
        // timer fires once it is destroyed.
        QTimer::singleShot(0, dialog, [this, dialog] {
            // Already closed by its own handler: nothing is logged and its result stands.
            if (!dialog->isVisible())
                return;
            QString journal;
            if (auto* memo = dialog->findChild<QPlainTextEdit*>())
                journal = memo->toPlainText();
            log(QStringLiteral("window"), dialog->windowTitle(), journal, QStringLiteral("Cancel"));
            dialog->reject();
        });
    });
    return dialog->exec();
}
