// The program as the start-up tests drive it: the same start-up over the same libraries, with
// every prompt answered from the environment instead of by a user.
//   QUARVEL_AUTOANSWER_LOG=<file>  every prompt is logged to the file and answered at once
//                                  (see AutoAnswerDialogs);
//   QUARVEL_AUTOANSWER=<list>      answers for the message boxes, in order;
//   QUARVEL_QUIT_AFTER_MS=<ms>     quits that long after the main window is revealed.

#include "AutoAnswerDialogs.h"

#include "app/Startup.h"
#include "app/TFormMain.h"

#include <QCoreApplication>
#include <QTimer>

int main(int argc, char** argv) {
    AutoAnswerDialogs::installFromEnvironment();
    Startup::Hooks hooks;
    bool ok = false;
    const int quitAfterMs = qEnvironmentVariableIntValue("QUARVEL_QUIT_AFTER_MS", &ok);
    if (ok && quitAfterMs >= 0)
        hooks.mainWindowCreated = [quitAfterMs](TFormMain& window) {
            QObject::connect(&window, &TFormMain::revealed, qApp, [quitAfterMs] {
                QTimer::singleShot(quitAfterMs, qApp, &QCoreApplication::quit);
            });
        };
    return Startup::run(argc, argv, hooks);
}
