#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QMainWindow;
class QProgressBar;
class QWidget;
class TSQL;
namespace CatalogJson {
struct Progress;
}

// "Экспорт данных" and "Импорт данных" of the main window: the whole catalog written to a ".jsn"
// file with its photos in "ExportImages" beside it, and read back. Both run on the main window,
// disabled meanwhile, with their progress in its panel at the bottom.
class JsonExchange : public QObject {
    Q_OBJECT
public:
    JsonExchange(TSQL& sql, QMainWindow& mainWindow);

    QWidget* Panel5; // the progress panel (hidden between runs)
    QProgressBar* cxProgressBar1;

    void btnExportDataClick();
    void btnImportDataClick();

    // The two runs after their file dialog (the handlers above ask for the file first).
    void exportTo(const QString& file);
    void importFrom(const QString& file);

private:
    // Runs one transfer with the main window disabled and the bar following it; a failure is
    // shown. True on success.
    bool runTransfer(const std::function<void(const CatalogJson::Progress&)>& transfer);
    void showProgress(bool on);
    void setMaximum(int n);
    void setPosition(int i);

    TSQL& m_sql;
    QMainWindow& m_main;
    qint64 m_lastPump = 0;
};
