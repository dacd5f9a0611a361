#pragma once

#include "data/TSQL.h"

class QWidget;
namespace Composition {
struct Windows;
}

// What the data module asks of the application: the administration window and the standard
// error box, both through the dialogs service.
class AppHost : public TSQL::Host {
public:
    bool showDatabaseAdministration() override;
    void showError(const QString& text) override;

    // The windows the host reaches (the main window and the administration window), set by
    // start-up while they exist; without them messages stand alone and there is no
    // administration window to show.
    void setWindows(const Composition::Windows* windows);

    // The process-wide host (start-up creates the data module with it).
    static AppHost& instance();

private:
    QWidget* owner() const;
    const Composition::Windows* m_windows = nullptr;
};
