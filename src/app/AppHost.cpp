#include "app/AppHost.h"

#include "app/Composition.h"
#include "app/TFormDBUtils.h"
#include "app/TFormMain.h"
#include "widgets/Dialogs.h"

AppHost& AppHost::instance() {
    static AppHost host;
    return host;
}

void AppHost::setWindows(const Composition::Windows* windows) {
    m_windows = windows;
}

QWidget* AppHost::owner() const {
    // Messages belong to the main window once it is on screen; before that they stand alone
    // (the main window is still transparent).
    TFormMain* main = m_windows ? m_windows->FormMain : nullptr;
    return main && main->isVisible() ? main : nullptr;
}

bool AppHost::showDatabaseAdministration() {
    TFormDBUtils* admin = m_windows ? m_windows->FormDBUtils : nullptr;
    if (!admin)
        return false;
    return Dialogs::instance().execWindow(admin) == QDialog::Accepted;
}

void AppHost::showError(const QString& text) {
    Dialogs::instance().error(owner(), text);
}
