#pragma once

#include "data/TSQL.h"

#include <functional>

class QWidget;

// What the data module asks of the application: the administration window, the standard error
// box, plain messages, and the main window's "Поиск по всем" state. Everything the user sees
// goes through the dialogs service.
class AppHost : public TSQL::Host {
public:
    bool showDatabaseAdministration() override;
    void showError(const QString& text) override;
    void showMessage(const QString& text) override;
    bool searchAllTicked() const override;
    void orderFileMessage(const QString& text, const QString& caption, bool error) override;
    void setCheckoutAddress(const QString& text) override;

    // The main window installs these once its controls exist.
    void setSearchAllTicked(std::function<bool()> f) { m_searchAll = std::move(f); }
    void setCheckoutAddressSink(std::function<void(const QString&)> f) { m_address = std::move(f); }

    // The process-wide host (start-up creates the data module with it).
    static AppHost& instance();

private:
    static QWidget* owner();
    std::function<bool()> m_searchAll;
    std::function<void(const QString&)> m_address;
};
