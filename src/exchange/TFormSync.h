#pragma once

#include <QDialog>

#include "exchange/core/CatalogSync.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TSQL;

// The synchronisation window: a frameless box with the type, status and progress of one run
// against the catalog server. The caller sets the mode (Tag: 0 = categories, 2 = full, any other
// non-zero value = products without the download), arms Timer1 and shows the window modally;
// the run happens in the timer event, once the window is on screen, and the window closes itself
// when the run has ended, also after an error.
class TFormSync : public QDialog, private CatalogSync::Listener {
    Q_OBJECT
public:
    explicit TFormSync(TSQL& sql, QWidget* parent = nullptr);
    ~TFormSync() override;

    int Tag = 0;

    QLabel* Label2; // "Тип синхронизации: %s"
    QLabel* Label3; // "Статус: %s"
    QProgressBar* ProgressBar1;
    QTimer* Timer1;       // one-shot start of the run; disabled until a caller arms it
    QPushButton* Button1; // hidden: closes the window with OK

    // The one call of the catalog windows' sync buttons: runs `mode` and returns once the
    // window has closed again.
    void runMode(int mode);

    void Timer1Timer();

    // Request time-outs of the next runs (the program uses 30 s, uploads 120 s).
    void setTimeouts(int requestMs, int uploadMs);
    // What the last run posted.
    CatalogSync::Counts lastCounts() const { return m_counts; }

private:
    void setType(const QString& text) override;
    void setStatus(const QString& text) override;
    void setProgress(int position, int maximum) override;
    void stepProgress() override;
    void sendError(const QString& text) override;
    void pulse() override;

    TSQL& m_sql;
    int m_requestMs = ApiClient::DefaultTimeoutMs;
    int m_uploadMs = ApiClient::DefaultUploadTimeoutMs;
    CatalogSync::Counts m_counts;
};
