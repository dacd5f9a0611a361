#pragma once

#include <QApplication>

// The application object. Handlers run through guard() (widgets/Guard.h), which shows their
// errors; what still escapes an event handler is shown here in the same standard error box
// rather than ending the program. Nothing should rely on it: Qt does not promise that an
// exception survives its event delivery.
class QvApplication : public QApplication {
    Q_OBJECT
public:
    QvApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
