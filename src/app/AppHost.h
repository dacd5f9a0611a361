#pragma once

#include "data/TSQL.h"

class QWidget;

// What the data module asks of the application: the administration window and the standard
// error box, both through the dialogs service.
class AppHost : public TSQL::Host {
public:
    bool showDatabaseAdministration() override;
    void showError(const QString& text) override;

    // The process-wide host (start-up creates the data module with it).
    static AppHost& instance();

private:
    static QWidget* owner();
};
