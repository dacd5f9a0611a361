/*
 * Runs a workbook import inside a modal window and reports it through two bars and a journal.
 * Showing the window schedules RunImport, which passes callbacks to WorkbookImport::run; they move
 * the bars, write journal lines and ask before the old data is cleared. The work happens in the
 * GUI thread, so the callbacks call pump to let the window repaint. The flags m_running and
 * m_startedThisShowing keep a run from starting twice. RunImport ends by showing the OK button,
 * whether the import succeeded, failed or was refused.
 */
#include "exchange/TFormImport.h"

#include "base/Clock.h"
#include "data/TSQL.h"
#include "db/DbError.h"
#include "exchange/CatalogReplacing.h"
#include "exchange/core/Workbook.h"
#include "exchange/core/WorkbookImport.h"
#include "widgets/Dialogs.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// One clock for the life of the program; isValid is false only until the first start.
QElapsedTimer& pumpClock() {
    static QElapsedTimer t;
    if (!t.isValid())
        t.start();
    return t;
}

} // namespace

// The window flags ask for a title bar without a close button.
TFormImport::TFormImport(TSQL& sql, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      cxProgressBar2(new QProgressBar(this)), cxProgressBar1(new QProgressBar(this)),
      Memo1(new QPlainTextEdit(this)), cxButton1(new QPushButton(QStringLiteral("OK"), this)),
      m_sql(sql) {
    setObjectName(QStringLiteral("FormImport"));
    setWindowTitle(QStringLiteral("Импорт БД из Excel"));
    setModal(true);
    resize(640, 440);
    cxProgressBar2->setObjectName(QStringLiteral("cxProgressBar2"));
    cxProgressBar1->setObjectName(QStringLiteral("cxProgressBar1"));
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    cxButton1->setObjectName(QStringLiteral("cxButton1"));

    auto* layout = new QVBoxLayout(this);
    auto* current = new QLabel(QStringLiteral("Текущий:"), this);
    current->setBuddy(cxProgressBar2);
    layout->addWidget(current);
    layout->addWidget(cxProgressBar2);
    auto* overall = new QLabel(QStringLiteral("Общий:"), this);
    overall->setBuddy(cxProgressBar1);
    layout->addWidget(overall);
    layout->addWidget(cxProgressBar1);
    auto* journalLabel = new QLabel(QStringLiteral("Журнал событий:"), this);
    journalLabel->setBuddy(Memo1);
    layout->addWidget(journalLabel);
    layout->addWidget(Memo1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cxButton1);
    layout->addLayout(buttons);
    // Connected to accept, because reject does nothing in this class.
    connect(cxButton1, &QPushButton::clicked, this, &QDialog::accept);
}

// Either hook may be left empty; each is tested before it is called.
void TFormImport::setMainWindowHooks(std::function<void(bool)> productPhoto,
                                     std::function<void()> newTempOrder) {
    m_productPhoto = std::move(productPhoto);
    m_newTempOrder = std::move(newTempOrder);
}

// Qt sends Escape and close requests through reject, so the empty body keeps the window open
// during and after a run.
void TFormImport::reject() {}

void TFormImport::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A show event can come again without a new showing, for example when a minimised window is
    // restored. The flag lets only the first one start an import.
    if (m_startedThisShowing)
        return;
    m_startedThisShowing = true;
    cxButton1->hide();
    // Once the window is on screen, so that the journal and the bars can be seen moving.
    QTimer::singleShot(0, this, [this] { RunImport(); });
}

void TFormImport::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // A window hidden during a run does not become ready for another start; one hidden after the
    // run does.
    if (!m_running)
        m_startedThisShowing = false;
}

void TFormImport::journal(const QString& text) {
    const QDateTime now = Clock::now();
    const QLocale loc;
    QString timeFormat = loc.timeFormat(QLocale::LongFormat);
    // The long format may hold a time zone mark, which is dropped with the space it leaves.
    // "HH:mm:ss t" becomes "HH:mm:ss".
    timeFormat.remove(QLatin1Char('t')).replace(QStringLiteral("  "), QStringLiteral(" "));
    Memo1->appendPlainText(loc.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                           loc.toString(now.time(), timeFormat.trimmed()) + QStringLiteral(" - ") +
                           text);
}

void TFormImport::pump() {
    // A repaint every few dozen milliseconds keeps the window alive without slowing the rows.
    const qint64 now = pumpClock().elapsed();
    // With the last pump at 1000, a call at 1030 returns at once and one at 1040 handles events.
    // User input is left out, so clicks and keys cannot interfere with the import.
    if (now - m_lastPump < 40)
        return;
    m_lastPump = now;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool TFormImport::RunImport() {
    // Events handled by pump can lead back here during a run; the second call gives up without
    // touching the first.
    if (m_running)
        return false;
    m_running = true;
    cxButton1->hide();
    Memo1->clear();
    // A 0 to 0 range makes Qt show a busy bar until the import reports the real number of sheets
    // or rows.
    cxProgressBar1->setRange(0, 0);
    cxProgressBar1->setValue(0);
    cxProgressBar2->setRange(0, 0);
    cxProgressBar2->setValue(0);
    if (m_productPhoto)
        m_productPhoto(false);
    // Remembered before the import so that a failure can put the current temporary order back.
    const int tempBefore = m_sql.CurrentTempId;

    WorkbookImport::Hooks hooks;
    hooks.journal = [this](const QString& line) {
        journal(line);
        pump();
    };
    hooks.sheetsMaximum = [this](int n) { cxProgressBar1->setRange(0, n); };
    hooks.sheetsPosition = [this](int s) { cxProgressBar1->setValue(s); };
    hooks.rowsMaximum = [this](int n) { cxProgressBar2->setRange(0, qMax(0, n)); };
    hooks.rowsPosition = [this](int r) {
        cxProgressBar2->setValue(r);
        pump();
    };
    // The old catalog goes only with the user's yes, and only once a copy of the database can
    // bring it back.
    hooks.beforeClearing = [this](int categories, int materials) {
        // There are three answers: nullopt stops the import, an empty path lets it go on without a
        // journal line, and a real path is written to the journal first.
        const std::optional<QString> copy =
            CatalogReplacing::confirm(this, m_sql, CatalogTransfer::Clearing::Database, FileName,
                                      CatalogReplacing::incomingText(categories, materials));
        if (!copy)
            return false;
        if (!copy->isEmpty())
            journal(QStringLiteral("Резервная копия базы данных создана - ") + *copy);
        return true;
    };

    QString error;
    QString errorClass;
    bool stopped = false;
    try {
        stopped = WorkbookImport::run(m_sql, FileName, hooks).stopped;
        // A refused import changed nothing, so there is nothing to read again.
        if (!stopped)
            m_sql.RefreshFull();
    } catch (const Workbook::Error& e) {
        error = e.message();
        errorClass = QStringLiteral("Workbook::Error");
    } catch (const DbError& e) {
        error = e.message();
        errorClass = e.kind();
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
        errorClass = QStringLiteral("std::exception");
    }
    bool ok = error.isEmpty();
    if (!ok) {
        // The import ran in one transaction: the old catalog and its orders are all still there.
        m_sql.CurrentTempId = tempBefore;
        Dialogs::instance().message(this, WorkbookImport::failureText(error, errorClass),
                                    QStringLiteral("Ошибка импорта!"), Dialogs::Icon::Error,
                                    QMessageBox::Ok);
    } else if (stopped) {
        cxProgressBar2->setRange(0, 1); // no row was read: the bar stops moving
        cxProgressBar2->setValue(0);
        journal(QStringLiteral("Загрузка отменена, каталог не изменён."));
        // A refusal is no error and shows no message box, yet the caller gets false as for a
        // failure.
        ok = false;
    } else if (m_newTempOrder) {
        // The import has already finished here. A failure to make the new order shows its message
        // and turns the result to false, but does not take the import back.
        try {
            m_newTempOrder();
        } catch (const DbError& e) {
            Dialogs::instance().error(this, e.displayText());
            ok = false;
        }
    }
    // Reached after success, refusal and reported errors alike, so the photo hidden at the start
    // comes back in each case.
    if (m_productPhoto)
        m_productPhoto(true);
    cxButton1->show();
    m_running = false;
    return ok;
}
