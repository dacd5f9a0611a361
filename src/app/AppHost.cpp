#include "app/AppHost.h"

#include "app/AutoAnswerDialogs.h"
#include "app/TFormDBUtils.h"
#include "app/TFormMain.h"
#include "widgets/Dialogs.h"

#include <QApplication>

AppHost& AppHost::instance() {
    static AppHost host;
    return host;
}

QWidget* AppHost::owner() {
    // Messages belong to the main window once it is on screen; before that they stand alone
    // (the main window is still transparent).
    return FormMain && FormMain->isVisible() ? FormMain : nullptr;
}

bool AppHost::showDatabaseAdministration() {
    if (!FormDBUtils)
        return false;
    if (AutoAnswerDialogs* unattended = AutoAnswerDialogs::active())
        unattended->answerWindow(FormDBUtils);
    return FormDBUtils->exec() == QDialog::Accepted;
}

void AppHost::showError(const QString& text) {
    Dialogs::instance().error(owner(), text);
}

void AppHost::showMessage(const QString& text) {
    Dialogs::instance().plain(owner(), text);
}

bool AppHost::searchAllTicked() const {
    return m_searchAll ? m_searchAll() : false;
}

void AppHost::orderFileMessage(const QString& text, const QString& caption, bool error) {
    if (error)
        Dialogs::instance().message(owner(), text, caption, Dialogs::Icon::Error, QMessageBox::Ok);
    else
        Dialogs::instance().plain(owner(), text);
}

void AppHost::setCheckoutAddress(const QString& text) {
    if (m_address)
        m_address(text);
}
