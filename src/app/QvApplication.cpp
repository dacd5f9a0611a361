/*
 * Hands the application object to four widget helpers at construction and wraps event delivery, so
 * that an exception leaving a handler ends up as an error box.
 */
#include "app/QvApplication.h"

#include "db/DbError.h"
#include "widgets/AccessibleNames.h"
#include "widgets/Dialogs.h"
#include "widgets/KeyHelp.h"
#include "widgets/KeyboardFocus.h"
#include "widgets/ScreenFit.h"

QvApplication::QvApplication(int& argc, char** argv) : QApplication(argc, argv) {
    AccessibleNames::install(this);
    ScreenFit::install(this);
    KeyboardFocus::install(this);
    KeyHelp::install(this);
}

bool QvApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const DbError& e) {
        Dialogs::instance().error(activeWindow(), e.message());
    } catch (const std::exception& e) {
        Dialogs::instance().error(activeWindow(), QString::fromUtf8(e.what()));
    }
    // Reached only after an exception: the event counts as not handled.
    return false;
}
