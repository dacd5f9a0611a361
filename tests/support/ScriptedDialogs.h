#pragma once

#include "widgets/Dialogs.h"

#include <QList>
#include <QStringList>
#include <functional>

// The dialogs service of the tests: a queue of expected prompts with their answers. Installs
// itself on construction and puts back the service it found on destruction. Every prompt is
// recorded (kind, text, caption, icon, buttons) for assertions. A prompt that nobody scripted,
// or one that does not match the next expectation, is answered with Cancel / empty text so the
// test never blocks, and is stored as a failure; verifyDone() (or the destructor, if the
// failures were never looked at) reports it through QTest::qFail.
//
//   ScriptedDialogs dlg;
//   dlg.expectMessage(QMessageBox::Yes, "Удалить");
//   window.deleteClicked();
//   QV_VERIFY_DIALOGS(dlg);
class ScriptedDialogs : public Dialogs {
public:
    enum class Kind { Message, Input, OpenFile, SaveFile, OpenDocument };

    struct Prompt {
        Kind kind = Kind::Message;
        QString text;    // message text, input prompt
        QString caption; // box caption / dialog title
        Icon icon = Icon::None;
        QMessageBox::StandardButtons buttons;
        QString defaultText; // input default
        QString filter;      // file dialogs
        QString defaultSuffix;
        QString dir;
        QString path; // document handed to the desktop's viewer
    };

    ScriptedDialogs();
    ~ScriptedDialogs() override;
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // The next prompt must be a message box whose text contains `textContains` (any text when
    // empty); it is answered with `answer`. `during` runs while the box is "open".
    ScriptedDialogs& expectMessage(QMessageBox::StandardButton answer = QMessageBox::Ok,
                                   const QString& textContains = QString(),
                                   std::function<void()> during = {});
    // The next prompt must be an input box (prompt text containing `promptContains`).
    ScriptedDialogs& expectInput(const QString& answer, bool ok = true,
                                 const QString& promptContains = QString());
    // The next prompt must be an open / save file dialog; an empty path answers "cancelled".
    ScriptedDialogs& expectOpenFile(const QString& path);
    ScriptedDialogs& expectSaveFile(const QString& path);
    // The next prompt must be a document handed to the desktop's viewer; `opened` says whether
    // a viewer took it. Nothing is started.
    ScriptedDialogs& expectOpenDocument(bool opened = true);

    // Everything asked so far, in order.
    const QList<Prompt>& prompts() const;
    int promptCount() const;
    const Prompt& lastPrompt() const; // asserts that there is one
    QStringList messageTexts() const; // texts of the message boxes shown
    int pendingCount() const;         // expectations not yet consumed

    // Unscripted / mismatched prompts (and, after verifyDone, unconsumed expectations).
    QStringList failures() const;
    // Returns the failures and forgets them (for tests that provoke one on purpose).
    QStringList takeFailures();
    // True when every expectation was consumed and nothing failed; otherwise reports through
    // QTest::qFail at file:line and returns false. Clears what it reported.
    bool verifyDone(const char* file = __builtin_FILE(), int line = __builtin_LINE());
    // Forgets prompts, expectations and failures.
    void clear();

    QMessageBox::StandardButton message(QWidget* parent, const QString& text,
                                        const QString& caption, Icon icon,
                                        QMessageBox::StandardButtons buttons) override;
    QString inputText(QWidget* parent, const QString& title, const QString& prompt,
                      const QString& defaultText, bool* ok = nullptr) override;
    QString openFileName(QWidget* parent, const QString& title, const QString& filter,
                         const QString& dir = QString()) override;
    QString saveFileName(QWidget* parent, const QString& title, const QString& filter,
                         const QString& defaultSuffix, bool confirmOverwrite,
                         const QString& dir = QString()) override;

    bool openDocument(QWidget* parent, const QString& path) override;

    static QString kindName(Kind k);

private:
    struct Expectation {
        Kind kind;
        QString contains;
        QMessageBox::StandardButton button = QMessageBox::Ok;
        QString answer;
        bool ok = true;
        std::function<void()> during;
    };
    // Takes the next expectation if it matches the prompt; records a failure otherwise.
    bool take(const Prompt& p, Expectation* out);
    static QString describe(const Prompt& p);

    Dialogs* m_previous;
    QList<Prompt> m_prompts;
    QList<Expectation> m_queue;
    QStringList m_failures;
};

// Fails the running test function (and returns from it) unless the script was played out.
#define QV_VERIFY_DIALOGS(dlg)                                                                     \
    do {                                                                                           \
        if (!(dlg).verifyDone(__FILE__, __LINE__))                                                 \
            return;                                                                                \
    } while (false)
