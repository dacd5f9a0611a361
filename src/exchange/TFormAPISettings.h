#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class TSQL;

// "Настройки API": switches the exchange with the catalog server on and off and holds the
// server's address and port, in the settings row (Q_settings). While the exchange is off the
// two fields are disabled, and so are the sync buttons of the catalog windows (the hook the
// composition root installs).
class TFormAPISettings : public QDialog {
    Q_OBJECT
public:
    explicit TFormAPISettings(TSQL& sql, QWidget* parent = nullptr);
    ~TFormAPISettings() override;

    QCheckBox* cxDBCheckBox1; // "Включить" (_ApiEnable)
    QLineEdit* cxDBTextEdit1; // "IP Адрес:" (_IP)
    QLineEdit* cxDBTextEdit2; // "Порт:" (_Port)
    QPushButton* cxButton1;   // "Сохранить"

    // Enables or disables the catalog windows' sync buttons.
    void setSyncButtonsHook(std::function<void(bool)> hook);
    // Whether the main window is showing (clearing the box then clears the address).
    void setMainWindowShowing(std::function<bool()> showing);

    // Runs the check box's handler with the stored setting (once, at start-up, after the hooks
    // are installed).
    void FormCreate();
    // Reads the settings row into the controls and shows the window modally.
    int Execute();

    void cxDBCheckBox1Change();
    void cxButton1Click();
    void SetApiControls(bool enabled);

    // Closed without "Сохранить": what was typed is dropped, the buttons follow the stored value.
    void reject() override;

private:
    void load();
    void storeEdits();

    TSQL& m_sql;
    std::function<void(bool)> m_syncButtons;
    std::function<bool()> m_mainShowing;
    bool m_loading = false;
};
