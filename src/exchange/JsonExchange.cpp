/*
 * Exports the catalog to a file with a photo folder beside it, and imports it back. Both
 * directions prepare the folder path, then hand a lambda to runTransfer, which disables the main
 * window, connects the progress callbacks and turns exceptions into a message. The import adds one
 * more callback, the question asked before the old catalog is replaced. Its answer and the backup
 * path come back through captured local variables, because runTransfer itself only tells whether
 * an exception was caught.
 */
#include "exchange/JsonExchange.h"

#include "data/OutsideFile.h"
#include "data/TSQL.h"
#include "db/DbError.h"
#include "exchange/CatalogReplacing.h"
#include "exchange/core/CatalogJson.h"
#include "exchange/core/JsnFile.h"
#include "widgets/Dialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QProgressBar>
#include <QStatusBar>

namespace {

const QString kFilter = QStringLiteral("Файлы экспорта|*.jsn");

// The folder depends only on the directory, not on the file name: "D:/out/a.jsn" and
// "D:/out/b.jsn" both give "D:/out/ExportImages".
QString photoFolderOf(const QString& file) {
    return QFileInfo(file).absolutePath() + QStringLiteral("/ExportImages");
}

// Started on first use and never restarted, so the times kept in m_lastPump stay comparable from
// one run to the next.
QElapsedTimer& pumpClock() {
    static QElapsedTimer t;
    if (!t.isValid())
        t.start();
    return t;
}

// Runs `f`; a failure shows its message captioned by the kind of error. True on success.
template <class F> bool reported(QWidget* parent, F&& f) {
    QString text;
    QString caption;
    // The two specific types come before std::exception so that their own message text and caption
    // are used.
    try {
        f();
        return true;
    } catch (const JsnFile::Error& e) {
        text = e.message();
        caption = QStringLiteral("JsnFile::Error");
    } catch (const DbError& e) {
        text = e.message();
        caption = e.kind();
    } catch (const std::exception& e) {
        text = QString::fromLocal8Bit(e.what());
        caption = QStringLiteral("std::exception");
    }
    Dialogs::instance().message(parent, text, caption, Dialogs::Icon::Error, QMessageBox::Ok);
    return false;
}

} // namespace

// Panel5 is created without a parent; adding it to the status bar gives it one. The object itself
// belongs to the main window. The whole status bar starts hidden, since it is shown only together
// with the progress panel.
JsonExchange::JsonExchange(TSQL& sql, QMainWindow& mainWindow)
    : QObject(&mainWindow), Panel5(new QWidget), cxProgressBar1(new QProgressBar(Panel5)),
      m_sql(sql), m_main(mainWindow) {
    setObjectName(QStringLiteral("JsonExchange"));
    Panel5->setObjectName(QStringLiteral("Panel5"));
    cxProgressBar1->setObjectName(QStringLiteral("cxProgressBar1"));
    auto* layout = new QHBoxLayout(Panel5);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(cxProgressBar1);
    m_main.statusBar()->addWidget(Panel5, 1);
    m_main.statusBar()->hide();
}

// The call is synchronous, so the lambdas passed in may capture the caller's locals by reference.
// An error message appears inside reported, while the window is still disabled; the bar is hidden
// and the window enabled after it is closed.
bool JsonExchange::runTransfer(const std::function<void(const CatalogJson::Progress&)>& transfer) {
    m_main.setEnabled(false);
    const bool ok = reported(&m_main, [&] {
        CatalogJson::Progress p;
        // The panel appears with the first maximum, so a transfer that fails before reporting one
        // never shows it.
        p.setMaximum = [this](int n) {
            setMaximum(n);
            showProgress(true);
        };
        p.setPosition = [this](int i) { setPosition(i); };
        transfer(p);
    });
    showProgress(false);
    m_main.setEnabled(true);
    return ok;
}

void JsonExchange::showProgress(bool on) {
    Panel5->setVisible(on);
    m_main.statusBar()->setVisible(on);
}

void JsonExchange::setMaximum(int n) {
    // A negative count becomes 0, and Qt draws a 0 to 0 range as a busy bar.
    cxProgressBar1->setRange(0, qMax(0, n));
    cxProgressBar1->setValue(0);
}

void JsonExchange::setPosition(int i) {
    cxProgressBar1->setValue(i);
    // The window repaints and the bar moves; the disabled window takes no input meanwhile.
    const qint64 now = pumpClock().elapsed();
    // Events are handled at most once in 40 ms, however often rows are reported. After a pump at
    // 100, a call at 120 is skipped and one at 145 goes through.
    if (now - m_lastPump >= 40) {
        m_lastPump = now;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

void JsonExchange::btnExportDataClick() {
    const QString file =
        Dialogs::instance().saveFileName(&m_main, QStringLiteral("Экспорт данных..."), kFilter,
                                         QStringLiteral("jsn"), true, QStringLiteral("Export"));
    if (file.isEmpty())
        return;
    exportTo(file);
}

void JsonExchange::exportTo(const QString& file) {
    const QString folder = photoFolderOf(file);
    // Checked before anything is written, so an export does not mix its photos with those already
    // in that folder. An ordinary file of that name blocks the export too.
    if (QFileInfo::exists(folder)) {
        Dialogs::instance().message(
            &m_main,
            QStringLiteral("По указанному пути уже есть папка с изображениями из БД. Выберите "
                           "другой путь для экспорта или удалите папку с изображениями!"),
            QStringLiteral("Внимание"), Dialogs::Icon::Warning, QMessageBox::Ok);
        return;
    }
    // The result is an error text; empty means the folder was created.
    const QString notCreated = OutsideFile::createFolder(folder);
    if (!notCreated.isEmpty()) {
        Dialogs::instance().error(&m_main, notCreated);
        return;
    }
    const bool ok = runTransfer([&](const CatalogJson::Progress& p) {
        CatalogJson::exportCatalog(m_sql, file, folder, p);
    });
    if (ok)
        Dialogs::instance().info(&m_main, QStringLiteral("Экспорт данных выполнен успешно!"));
}

void JsonExchange::btnImportDataClick() {
    const QString file =
        Dialogs::instance().openFileName(&m_main, QStringLiteral("Импорт данных..."), kFilter);
    if (file.isEmpty())
        return;
    importFrom(file);
}

void JsonExchange::importFrom(const QString& file) {
    const QString folder = photoFolderOf(file);
    // A missing folder is only a warning: the import goes on after the message, with the same
    // path.
    if (!QFileInfo(folder).isDir())
        Dialogs::instance().message(
            &m_main,
            QStringLiteral("По указанному пути не найдена папка с изображениями из БД! Загрузка "
                           "будет произведена без изображений"),
            QStringLiteral("Внимание"), Dialogs::Icon::Warning, QMessageBox::Ok);
    // Both are set from inside the transfer. A refusal raises no exception, so ok is true then and
    // only stopped tells it from a finished import.
    QString copy;
    bool stopped = false;
    const bool ok = runTransfer([&](const CatalogJson::Progress& p) {
        // The progress object arrives const, so a copy takes the extra callback and keeps the two
        // bar callbacks.
        CatalogJson::Progress withQuestion = p;
        // The old catalog goes only with the user's yes, and only once a copy of the database
        // can bring it back.
        withQuestion.beforeReplacing = [&](int materials, int categories) {
            // Mind the order: this callback receives materials first, while incomingText takes
            // categories first. Both are int, so the compiler would not notice a swap.
            const std::optional<QString> made = CatalogReplacing::confirm(
                &m_main, m_sql, CatalogTransfer::Clearing::CatalogTables, file,
                CatalogReplacing::incomingText(categories, materials));
            // An empty path also permits the import; it leaves copy empty, and the final message
            // then names no backup.
            if (made)
                copy = *made;
            return made.has_value();
        };
        stopped = CatalogJson::importCatalog(m_sql, file, folder, withQuestion).stopped;
        // Done inside the transfer, so a failing refresh is reported like a failing import and the
        // success message is not shown.
        if (!stopped)
            m_sql.RefreshFull();
    });
    if (ok && !stopped)
        Dialogs::instance().info(
            &m_main, QStringLiteral("Импорт данных выполнен успешно!") +
                         (copy.isEmpty() ? QString()
                                         : QStringLiteral("\n\nПрежний каталог сохранён в "
                                                          "резервной копии базы данных: ") +
                                               copy));
}
