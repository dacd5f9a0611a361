/*
 * Shows a modal progress window around one synchronisation and closes it when the run ends.
 * runMode stores the mode, starts a one-shot timer and blocks in the window; the timer event then
 * runs CatalogSync in the GUI thread. The window is also the listener of that run, so status and
 * progress come back as direct calls to its private methods. Each of those display calls repaints
 * at once, because the event loop does not get its turn while the run is busy.
 */
#include "exchange/TFormSync.h"

#include "data/TSQL.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

TFormSync::TFormSync(TSQL& sql, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), Label2(new QLabel(this)),
      Label3(new QLabel(this)), ProgressBar1(new QProgressBar(this)), Timer1(new QTimer(this)),
      Button1(new QPushButton(QStringLiteral("Button1"), this)), m_sql(sql) {
    setObjectName(QStringLiteral("FormSync"));
    setModal(true);
    auto* picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(48, 48));
    auto* wait = new QLabel(QStringLiteral("Подождите, выполняется синхронизация...."), this);
    QFont bold = wait->font();
    bold.setBold(true);
    wait->setFont(bold);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3->setObjectName(QStringLiteral("Label3"));
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // Shown as a busy bar until the timer event sets a real range.
    ProgressBar1->setRange(0, 0);
    ProgressBar1->setValue(0);
    Label2->setText(QStringLiteral("Тип синхронизации: %1").arg(QStringLiteral("полная")));
    Label3->setText(QStringLiteral("Статус: %1").arg(QString()));

    auto* text = new QVBoxLayout;
    text->addWidget(wait);
    text->addWidget(Label2);
    text->addWidget(Label3);
    auto* progress = new QHBoxLayout;
    progress->addWidget(new QLabel(QStringLiteral("Прогресс:"), this));
    progress->addWidget(ProgressBar1, 1);
    text->addLayout(progress);
    auto* top = new QHBoxLayout(this);
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addLayout(text, 1);
    setFixedWidth(480);

    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->hide();
    // The button stays hidden but enabled, so a click made from code still emits the signal and
    // closes the window with Accepted.
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    // The run starts one second after the timer is armed, which leaves time for the window to
    // appear.
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TFormSync::Timer1Timer);
}

TFormSync::~TFormSync() = default;

// The values are read when a run creates its client, so a change made during a run counts only for
// the next one.
void TFormSync::setTimeouts(int requestMs, int uploadMs) {
    m_requestMs = requestMs;
    m_uploadMs = uploadMs;
}

void TFormSync::runMode(int mode) {
    // Tag must be set first, since the timer event reads it. The timer is started before
    // execWindow because that call returns only after the window closes; its event loop delivers
    // the timeout.
    Tag = mode;
    Timer1->start();
    Dialogs::instance().execWindow(this);
}

void TFormSync::Timer1Timer() {
    Timer1->stop();
    Label2->setText(QStringLiteral("Тип синхронизации: %1").arg(QStringLiteral("полная")));
    setStatus(QStringLiteral("запрос данных..."));
    // A provisional range, in force until the run calls setProgress.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    guard(this, [&] {
        // Client and sync live only for this run. An exception leaves the lambda before the counts
        // are copied, so lastCounts then still gives those of the earlier run.
        ApiClient client;
        client.setTimeouts(m_requestMs, m_uploadMs);
        CatalogSync sync(m_sql, client, *this);
        const CatalogSync::Result r = sync.run(Tag);
        m_counts = sync.counts();
        // One closing message for each outcome: Done gives the total, Failed a general text, and
        // Stopped the error text the run returned.
        switch (r.kind) {
        case CatalogSync::Result::Kind::Done:
            Dialogs::instance().info(
                this, QStringLiteral("Сихронизация успешно завершена! Обновлено - ") +
                          QString::number(r.total));
            break;
        case CatalogSync::Result::Kind::Failed:
            Dialogs::instance().error(
                this, QStringLiteral("Сихронизация НЕ завершена! В процессе возникли ошибки!"),
                QStringLiteral("Ошибка синхронизации"));
            break;
        case CatalogSync::Result::Kind::Stopped:
            Dialogs::instance().error(this, r.error);
            break;
        }
    });
    // Whatever happened, the window gives control back to its caller.
    Button1->click();
}

void TFormSync::setType(const QString& text) {
    Label2->setText(QStringLiteral("Тип синхронизации: %1").arg(text));
    repaint();
}

void TFormSync::setStatus(const QString& text) {
    Label3->setText(QStringLiteral("Статус: %1").arg(text));
    repaint();
}

void TFormSync::setProgress(int position, int maximum) {
    // The maximum is at least 1, because a range of 0 to 0 would turn the bar into a busy
    // indicator. For an empty list, position 0 of 0 is drawn as 0 of 1.
    ProgressBar1->setRange(0, qMax(maximum, 1));
    ProgressBar1->setValue(position);
    repaint();
}

void TFormSync::stepProgress() {
    // The step stops at the maximum: 99 of 100 goes to 100, and a further step stays at 100.
    ProgressBar1->setValue(qMin(ProgressBar1->value() + 1, ProgressBar1->maximum()));
    repaint();
}

// Shows the message while the run is still under way and returns to it once the box is closed. The
// closing message is separate and comes from Timer1Timer.
void TFormSync::sendError(const QString& text) {
    Dialogs::instance().error(this, text);
}

// Redraws the window without handling events, so no input is processed in the middle of a run.
void TFormSync::pulse() {
    repaint();
}
