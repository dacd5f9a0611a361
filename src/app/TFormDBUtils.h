#pragma once

#include <QDialog>
#include <functional>

class BackgroundBackup;
class QPlainTextEdit;
class QPushButton;
class TSQL;

// The database administration window: attach a data file to the per-user instance (creating
// the instance when it is missing) or connect to a shop database on a server, disconnect,
// remove the instance, back up, restore, empty the client and sales tables, and move a shop
// from its file onto a server. It reports into its journal; errors of the statements go
// to the standard error box. Start-up shows it modally when the database cannot be opened, and
// it closes itself with OK as soon as the database is connected again.
class TFormDBUtils : public QDialog {
    Q_OBJECT
public:
    explicit TFormDBUtils(TSQL& sql, QWidget* parent = nullptr);
    ~TFormDBUtils() override;

    QPushButton* cxButton1;    // "Подключить БД"
    QPushButton* cxButton2;    // "Отключить БД"
    QPushButton* cxButton3;    // "Удалить кластер"
    QPushButton* Button3;      // "Создать копию"
    QPushButton* Button4;      // "Восстановить"
    QPushButton* Button2;      // "Очистить (Клиенты и Продажи)"
    QPushButton* Button1;      // hidden: closes the window with OK
    QPushButton* ServerButton; // "Подключить сервер"
    QPushButton* MoveButton;   // "Перенести магазин на сервер"
    QPlainTextEdit* cxMemo1;   // the journal

    void LogLine(const QString& text);
    QStringList journal() const;

    bool TryConnectInstance();
    void CreateLocalInstance();
    void CheckConnection();

    // Button handlers.
    void cxButton1Click();    // attach
    void cxButton2Click();    // disconnect
    void cxButton3Click();    // remove the instance
    void Button3Click();      // backup
    void Button4Click();      // restore
    void Button2Click();      // empty clients and sales
    void Button1Click();      // OK
    void ServerButtonClick(); // connect to a database server
    void MoveButtonClick();   // move the file shop onto a server

    // The main window's "Отключить БД": detaches the database from the instance.
    void DetachDatabase();

    // The daily backup at start: "Создать копию" without making the window wait. The copy runs
    // in the background; the button is disabled meanwhile, the journal line or the error box
    // comes when it ends.
    void StartDailyBackup();
    bool backupRunning() const;

    // Whether the main window is on screen (then a successful check re-opens the datasets
    // instead of closing this window). Start-up installs the real test; the default says no.
    void setMainWindowShown(std::function<bool()> shown);
    // How long to wait after creating the instance before connecting to it (ms).
    static void setInstanceSettleMs(int ms);
    static int instanceSettleMs();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setConnectedButtons(bool connected);
    void closeWithOk();
    void disconnectDatabase();
    void reportError(const QString& text);
    void showRefused(const QStringList& datasets);

    void backupFinished(const QString& path, const QString& error);
    // Asks for the server (prefilled with the registered one) and logs in to it; empty when
    // cancelled or refused (the refusal shown).
    QString askServer(bool shop);

    TSQL& m_sql;
    std::function<bool()> m_mainWindowShown;
    BackgroundBackup* m_backup;
    bool m_inShow = false;
    QString m_lastServer; // the server typed last in this run (no password)
};
