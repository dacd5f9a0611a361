#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class TSQL;

// "Импорт БД из Excel": builds a new catalog from the workbook named by FileName. The import
// runs by itself once per showing; the journal tells what it did; OK (hidden while it runs) is
// the only way out.
class TFormImport : public QDialog {
    Q_OBJECT
public:
    explicit TFormImport(TSQL& sql, QWidget* parent = nullptr);

    // The workbook chosen in the main window's open dialog (its full path).
    QString FileName;

    QProgressBar* cxProgressBar2; // "Текущий:" rows of the current sheet
    QProgressBar* cxProgressBar1; // "Общий:" sheets
    QPlainTextEdit* Memo1;        // "Журнал событий:"
    QPushButton* cxButton1;       // "OK"

    // What the main window does around an import: its product photo hidden while it runs and
    // shown again afterwards; a fresh temporary order once the old ones were cleared.
    void setMainWindowHooks(std::function<void(bool visible)> productPhoto,
                            std::function<void()> newTempOrder);

    // The import itself (runs on the first showing; tests call it directly). Asks before the
    // old catalog is cleared and copies the database first. False when it failed (the error was
    // shown) or the user said no: the catalog is unchanged then.
    bool RunImport();
    bool running() const { return m_running; }

public slots:
    void reject() override; // no way out but OK

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void journal(const QString& text);
    void pump();

    TSQL& m_sql;
    std::function<void(bool)> m_productPhoto;
    std::function<void()> m_newTempOrder;
    bool m_startedThisShowing = false;
    bool m_running = false;
    qint64 m_lastPump = 0;
};
