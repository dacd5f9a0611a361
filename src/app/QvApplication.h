#pragma once

#include <QApplication>

// The application object. It is the program's default error display: a database error (or any
// other exception) that an event handler lets through is shown in the standard error box
// instead of ending the program.
class QvApplication : public QApplication {
    Q_OBJECT
public:
    QvApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
