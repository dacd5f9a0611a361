#include "app/AppHost.h"

#include "app/TFormDBUtils.h"
#include "app/TFormMain.h"
#include "widgets/Dialogs.h"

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
    return Dialogs::instance().execWindow(FormDBUtils) == QDialog::Accepted;
}

void AppHost::showError(const QString& text) {
    Dialogs::instance().error(owner(), text);
}
