#pragma once

#include "widgets/Dialogs.h"

#include <QStringList>

class QDialog;

// The dialogs service of the unattended build of the program that the start-up tests drive
// (quarvel_unattended: the same start-up over the same libraries). Its main installs the
// service when the environment variable QUARVEL_AUTOANSWER_LOG names a file; otherwise that
// build asks the user as the program does.
//
// Every prompt is appended to that file as one line
//     kind <TAB> caption <TAB> text <TAB> answer
// (kind = message, input, open, save, window; line breaks inside texts are written as \n)
// and answered at once instead of waiting for the user:
//   - message boxes with the next answer of QUARVEL_AUTOANSWER (a comma-separated list of
//     button names: Yes, No, Ok, Cancel), and once that is used up with the box's default
//     button (OK, otherwise Yes, otherwise the first button);
//   - input boxes with their default text; file dialogs as cancelled;
//   - modal windows (execWindow) are logged with their journal and closed without OK as soon
//     as they run.
class AutoAnswerDialogs : public Dialogs {
public:
    explicit AutoAnswerDialogs(const QString& logFile, const QStringList& answers);

    // Installs the service when QUARVEL_AUTOANSWER_LOG is set; returns whether it did.
    static bool installFromEnvironment();
    // The installed service, or nullptr when the program runs attended.
    static AutoAnswerDialogs* active();

    // Runs a modal window that closes itself without OK, logging it first.
    int execWindow(QDialog* dialog) override;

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

private:
    void log(const QString& kind, const QString& caption, const QString& text,
             const QString& answer);
    static QString buttonName(QMessageBox::StandardButton b);

    QString m_logFile;
    QStringList m_answers;
};
