#pragma once

#include <QMessageBox>
#include <QString>

class QDialog;
class QWidget;

// The one way every window asks the user something or tells them something. The program uses
// real message boxes and input boxes; tests install a scripted service (a queue of answers)
// so that a prompt nobody expected fails the test instead of hanging it.
class Dialogs {
public:
    enum class Icon { None, Information, Warning, Error, Question };

    virtual ~Dialogs() = default;

    // A message box; returns the button pressed (QMessageBox::Ok for a single-button box).
    virtual QMessageBox::StandardButton message(QWidget* parent, const QString& text,
                                                const QString& caption, Icon icon,
                                                QMessageBox::StandardButtons buttons) = 0;
    // An input box; a cancelled box answers with empty text and ok=false.
    virtual QString inputText(QWidget* parent, const QString& title, const QString& prompt,
                              const QString& defaultText, bool* ok = nullptr) = 0;
    // An input box whose text is not shown as it is typed (a password); a cancelled box answers
    // with empty text. The answer is handed back only, never kept. A service without a masked
    // box of its own (a scripted one) answers as an input box.
    virtual QString inputPassword(QWidget* parent, const QString& title, const QString& prompt,
                                  bool* ok = nullptr);
    // File dialogs; an empty string when cancelled.
    virtual QString openFileName(QWidget* parent, const QString& title, const QString& filter,
                                 const QString& dir = QString()) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& title, const QString& filter,
                                 const QString& defaultSuffix, bool confirmOverwrite,
                                 const QString& dir = QString()) = 0;

    // Runs a modal window and returns its result (QDialog::Accepted, QDialog::Rejected).
    virtual int execWindow(QDialog* window);
    // Hands a written document to the desktop's viewer for its type; false when none took it.
    virtual bool openDocument(QWidget* parent, const QString& path);

    // --- conveniences with the program's captions ---
    void error(QWidget* parent, const QString& text,
               const QString& caption = QStringLiteral("Ошибка"));
    void info(QWidget* parent, const QString& text,
              const QString& caption = QStringLiteral("Информация"));
    void plain(QWidget* parent, const QString& text); // caption = application name, no icon
    // "Подтверждение" with Yes/No; true on Yes.
    bool confirm(QWidget* parent, const QString& text,
                 const QString& caption = QStringLiteral("Подтверждение"),
                 Icon icon = Icon::Question);

    // Turns a filter written as "Заказы|*.idb;*.json" (caption|patterns pairs, patterns
    // separated by ';') into Qt's form "Заказы (*.idb *.json)"; several pairs are joined with
    // ";;". A filter without '|' is returned unchanged (already in Qt's form).
    static QString qtFilter(const QString& delphiFilter);

    static Dialogs& instance();
    // Installs a service (tests); nullptr restores the real one. Not owned.
    static void install(Dialogs* dialogs);
};

// The real service over QMessageBox, QInputDialog and QFileDialog.
class RealDialogs : public Dialogs {
public:
    QMessageBox::StandardButton message(QWidget* parent, const QString& text,
                                        const QString& caption, Icon icon,
                                        QMessageBox::StandardButtons buttons) override;
    QString inputText(QWidget* parent, const QString& title, const QString& prompt,
                      const QString& defaultText, bool* ok = nullptr) override;
    QString inputPassword(QWidget* parent, const QString& title, const QString& prompt,
                          bool* ok = nullptr) override;
    QString openFileName(QWidget* parent, const QString& title, const QString& filter,
                         const QString& dir = QString()) override;
    QString saveFileName(QWidget* parent, const QString& title, const QString& filter,
                         const QString& defaultSuffix, bool confirmOverwrite,
                         const QString& dir = QString()) override;
};
