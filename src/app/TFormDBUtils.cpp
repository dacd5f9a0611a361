/*
 * Drives the shop database's life from one modal window: attaching a file, logging in to a server,
 * disconnecting, backing up, restoring, emptying tables and moving a file shop onto a server. The
 * handlers work on the single connection held by the data module, and those that change which
 * database is in use finish in CheckConnection, which sets the buttons and either reopens the
 * datasets or closes the window with OK. Datasets are closed before the connection is dropped or
 * switched. Work that may throw runs inside guard, whose false result tells a handler that the
 * step did not complete. Progress goes to the journal, questions and errors go through Dialogs.
 */
#include "app/TFormDBUtils.h"

#include "app/ServerConnectDialog.h"
#include "data/AppPaths.h"
#include "data/BackgroundBackup.h"
#include "data/InstanceConnection.h"
#include "data/LocalInstance.h"
#include "data/MaterialSearch.h"
#include "data/ServerShop.h"
#include "data/ShopFiles.h"
#include "data/TSQL.h"
#include "db/DbError.h"
#include "db/PgLogin.h"
#include "widgets/Buttons.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QGridLayout>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

namespace {
// CheckConnection accepts the connection only while its database is kDatabase. kMaster is where
// the connection stands when the shop's own database is not attached yet or is about to be
// replaced, so being on kMaster counts as not connected.
const QString kServer = QStringLiteral("(LocalDB)\\QVDB");
const QString kInstance = QStringLiteral("QVDB");
const QString kDatabase = QStringLiteral("QVDB");
const QString kMaster = QStringLiteral("master");

// One value for the whole process, returned by reference so that the static setter can assign to
// it; CreateLocalInstance reads it at each wait.
int& settleMs() {
    static int ms = 2000;
    return ms;
}

// "Нет" to the restore question: the checked copy is dropped and nothing else happens.
struct RestoreDeclined {};

// Gives, for example, "host:5432, база данных shop". The user name is left out, and the same form
// is used wherever the journal names a server.
QString serverText(const ServerLogin::Address& a) {
    return QStringLiteral("%1:%2, база данных %3").arg(a.host).arg(a.port).arg(a.database);
}

// The date comes from the backup itself, and the time is printed only when backupMadeAt reports
// that it is known: "05.03.2024 14:30" against "05.03.2024". An empty serverDatabase means a file
// shop and drops the last paragraph.
QString restoreQuestion(const QString& backup, const QString& serverDatabase) {
    bool withTime = false;
    const QDateTime made = ShopFiles::backupMadeAt(backup, &withTime);
    const QString when =
        made.toString(withTime ? QStringLiteral("dd.MM.yyyy HH:mm") : QStringLiteral("dd.MM.yyyy"));
    // The three values go in with one arg call, which fills %1 in both places and does not look
    // for markers inside the inserted text, so a path containing "%1" stays as it is. The server
    // paragraph has its own arg call for the same reason.
    return QStringLiteral("Восстановить базу данных из резервной копии от %1?\n"
                          "Файл копии: %2\n\n"
                          "Текущая база данных будет заменена копией: продажи, клиенты и все "
                          "изменения, сделанные после %1, будут потеряны.\n\n"
                          "Перед заменой текущая база данных будет сохранена в резервную копию "
                          "в папке %3.")
               .arg(when, QDir::toNativeSeparators(backup),
                    QDir::toNativeSeparators(AppPaths::backupDir())) +
           (serverDatabase.isEmpty()
                ? QString()
                : QStringLiteral("\n\nКопия уже восстановлена и проверена в новой базе данных на "
                                 "сервере; прежняя база данных \"%1\" остаётся на сервере без "
                                 "изменений.")
                      .arg(serverDatabase));
}
} // namespace

// The data module is kept by reference and must outlive the window. The widgets and the background
// backup are children of this dialog, so Qt deletes them with it.
TFormDBUtils::TFormDBUtils(TSQL& sql, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_sql(sql), m_backup(new BackgroundBackup(this)) {
    setObjectName(QStringLiteral("FormDBUtils"));
    setWindowTitle(QStringLiteral("Работа c БД")); // the Latin "c" is intended
    setModal(true);

    cxButton1 = new QPushButton(QStringLiteral("Подключить БД"), this);
    cxButton2 = new QPushButton(QStringLiteral("Отключить БД"), this);
    cxButton3 = new QPushButton(QStringLiteral("Удалить кластер"), this);
    Button3 = new QPushButton(QStringLiteral("Создать копию"), this);
    Button4 = new QPushButton(QStringLiteral("Восстановить"), this);
    Button2 = new QPushButton(QStringLiteral("Очистить (Клиенты и Продажи)"), this);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    // Stays hidden for good; its handler is the single way in which a successful check closes the
    // window, called directly or through the event queue by closeWithOk.
    Button1->hide();
    ServerButton =
        namedButton(this, QStringLiteral("ServerButton"), QStringLiteral("Подключить сервер"));
    MoveButton = namedButton(this, QStringLiteral("MoveButton"),
                             QStringLiteral("Перенести магазин на сервер"));
    cxMemo1 = new QPlainTextEdit(this);
    cxMemo1->setReadOnly(true);
    cxMemo1->setMinimumSize(460, 220);

    cxButton1->setObjectName(QStringLiteral("cxButton1"));
    cxButton2->setObjectName(QStringLiteral("cxButton2"));
    cxButton3->setObjectName(QStringLiteral("cxButton3"));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2->setObjectName(QStringLiteral("Button2"));
    Button3->setObjectName(QStringLiteral("Button3"));
    Button4->setObjectName(QStringLiteral("Button4"));
    cxMemo1->setObjectName(QStringLiteral("cxMemo1"));

    // Buttons in a QDialog are auto-default unless told otherwise, so Enter could press one of
    // them. Several of these delete or replace data, hence each must be chosen deliberately.
    for (QPushButton* b : {cxButton1, cxButton2, cxButton3, Button3, Button4, Button2, Button1,
                           ServerButton, MoveButton})
        b->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->addWidget(cxButton1, 0, 0);
    grid->addWidget(cxButton2, 0, 1);
    grid->addWidget(cxButton3, 0, 2);
    grid->addWidget(Button3, 1, 0);
    grid->addWidget(Button4, 1, 1);
    grid->addWidget(Button2, 1, 2);
    grid->addWidget(ServerButton, 2, 0);
    grid->addWidget(MoveButton, 2, 1, 1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(cxMemo1, 1);
    layout->addWidget(Button1);

    connectGuarded(cxButton1, &QPushButton::clicked, this, &TFormDBUtils::cxButton1Click);
    connectGuarded(cxButton2, &QPushButton::clicked, this, &TFormDBUtils::cxButton2Click);
    connectGuarded(cxButton3, &QPushButton::clicked, this, &TFormDBUtils::cxButton3Click);
    connectGuarded(Button3, &QPushButton::clicked, this, &TFormDBUtils::Button3Click);
    connectGuarded(Button4, &QPushButton::clicked, this, &TFormDBUtils::Button4Click);
    connectGuarded(Button2, &QPushButton::clicked, this, &TFormDBUtils::Button2Click);
    connectGuarded(Button1, &QPushButton::clicked, this, &TFormDBUtils::Button1Click);
    connectGuarded(ServerButton, &QPushButton::clicked, this, &TFormDBUtils::ServerButtonClick);
    connectGuarded(MoveButton, &QPushButton::clicked, this, &TFormDBUtils::MoveButtonClick);
    // The backup ends long after the click or start that launched it, so its result arrives by
    // this signal and not as a return value.
    connect(m_backup, &BackgroundBackup::finished, this, &TFormDBUtils::backupFinished);

    // The window starts in the disconnected state; the real state is read in showEvent. With
    // false, the MoveButton condition stops before it queries the connection.
    setConnectedButtons(false);
    adjustSize();
    setFixedSize(sizeHint());
    // Without a primary screen the position is left to the platform. Otherwise the two centres are
    // made to coincide: an available area of 1920x1040 at the origin and a 500x400 window give
    // (959,519) - (249,199) = (710,320).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TFormDBUtils::~TFormDBUtils() = default;

// An empty function is allowed and is read by CheckConnection as "not on screen".
void TFormDBUtils::setMainWindowShown(std::function<bool()> shown) {
    m_mainWindowShown = std::move(shown);
}
void TFormDBUtils::setInstanceSettleMs(int ms) {
    // Negative values become 0, which ends the wait at once. The clamp matters because
    // QDeadlineTimer takes -1 as "never expires", and CreateLocalInstance would then loop forever.
    settleMs() = qMax(0, ms);
}
int TFormDBUtils::instanceSettleMs() {
    return settleMs();
}

// Each show starts a fresh journal and checks the connection again. m_inShow covers exactly that
// check, because a successful one may ask to close the window before exec() has its event loop.
void TFormDBUtils::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    cxMemo1->clear();
    m_inShow = true;
    CheckConnection();
    m_inShow = false;
}

void TFormDBUtils::LogLine(const QString& text) {
    cxMemo1->appendPlainText(text);
}

QStringList TFormDBUtils::journal() const {
    const QString text = cxMemo1->toPlainText();
    // Splitting an empty text would give a list with one empty line, so an empty journal is
    // returned as an empty list explicitly.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TFormDBUtils::setConnectedButtons(bool connected) {
    cxButton1->setEnabled(!connected);
    cxButton2->setEnabled(connected);
    // Only a shop working on its file can be moved; one on a server is there already.
    const InstanceConnection* c = m_sql.SQL_Connection;
    // The order of the conditions matters: the connection is asked about its database and engine
    // only when the caller says it is connected.
    MoveButton->setEnabled(connected && c->hasDatabase() && c->engine() == DbEngine::Sqlite);
}

void TFormDBUtils::closeWithOk() {
    // Inside the show of a modal run the event loop does not exist yet: accepting now would
    // leave exec() waiting forever, so the OK is delivered once the loop runs.
    if (m_inShow)
        QMetaObject::invokeMethod(this, &TFormDBUtils::Button1Click, Qt::QueuedConnection);
    else
        Button1Click();
}

void TFormDBUtils::Button1Click() {
    done(QDialog::Accepted);
}

// Only looks at the connection and never opens one, so callers connect first. It brings the
// buttons into line with the result, and on success hands over to the datasets or closes the
// window.
void TFormDBUtils::CheckConnection() {
    InstanceConnection* c = m_sql.SQL_Connection;
    // An open connection is not enough: after TryConnectInstance it stands on kMaster, which must
    // still be reported as no shop database.
    if (!c->connected() || c->database() != kDatabase) {
        LogLine(QStringLiteral("Ошибка при подключении к базе данных!!!..."));
        // A shop on a server may only want its password again (it is kept for one run).
        const QString registered = LocalInstance::attachedFile(kInstance, kDatabase);
        ServerLogin::Address server;
        // The registration holds either a file path or a server address. The hint is written only
        // for an address that also parses, since serverText needs its parts.
        if (DbConnection::isServerAddress(registered) && ServerLogin::parse(registered, &server))
            LogLine(QStringLiteral("База данных магазина на сервере ") + serverText(server) +
                    QStringLiteral(": для подключения нажмите \"Подключить сервер\"..."));
        setConnectedButtons(false);
        return;
    }
    LogLine(QStringLiteral("База данных подключена..."));
    setConnectedButtons(true);
    // With the main window on screen its datasets need reopening, and this window stays open.
    // Otherwise, as during start-up, the window was shown only to obtain a connection and its work
    // is done.
    if (m_mainWindowShown && m_mainWindowShown())
        guard(this, [this] { m_sql.SetActiveQuery(); });
    else
        closeWithOk();
}

// Connects to kMaster so that the attempt can succeed before any shop database is attached. A
// failure becomes a journal line and false, not an error box, because cxButton1Click answers it by
// creating the instance. The connection's database setting is changed either way.
bool TFormDBUtils::TryConnectInstance() {
    LogLine(QStringLiteral("Попытка подключиться к кластеру..."));
    try {
        InstanceConnection* c = m_sql.SQL_Connection;
        c->setServer(kServer);
        c->setDatabase(kMaster);
        c->connect();
    } catch (const std::exception&) {
        LogLine(QStringLiteral("Ошибка при подключении к БД..."));
        return false;
    }
    LogLine(QStringLiteral("Подключен..."));
    return true;
}

void TFormDBUtils::CreateLocalInstance() {
    LogLine(QStringLiteral("Создание кластера для БД..."));
    // A failed creation is not reported as a success; the next connection attempt journals it.
    if (LocalInstance::create(kInstance))
        LogLine(QStringLiteral("Успешно..."));
    // The instance is ready once created; the pause only keeps the journal readable before
    // the next attempt. The window stays responsive meanwhile.
    QDeadlineTimer until(settleMs());
    // Each turn handles events for up to 50 ms and then sleeps 10 ms, so the journal is repainted
    // while the loop does not keep a processor busy.
    while (!until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
}

// Makes the instance reachable, then attaches the chosen file and connects to it. Cancelling the
// file choice leaves the connection on kMaster.
void TFormDBUtils::cxButton1Click() {
    bool created = false;
    while (!TryConnectInstance()) {
        // Limits the loop to one creation and two attempts: fail, create, fail again, return.
        // Without the flag an instance that cannot be created would be retried endlessly.
        if (created)
            return;
        CreateLocalInstance();
        created = true;
    }
    LogLine(QStringLiteral("Выбрать файл базы данных..."));
    const QString path = Dialogs::instance().openFileName(
        this, QStringLiteral("Путь к базе данных"), QStringLiteral("Базы данных|*.mdf"));
    if (path.isEmpty())
        return;
    LogLine(QStringLiteral("Файл базы данных ") + path + QStringLiteral("..."));
    // The file has to be registered before the connection can switch from kMaster to kDatabase. An
    // exception in one step skips the rest, so CheckConnection runs only after a successful
    // connect.
    guard(this, [&] {
        LogLine(QStringLiteral("Регистрация БД в кластере..."));
        ShopFiles::attachFile(path);
        LogLine(QStringLiteral("Регистрация БД в кластере прошла успешно..."));
        InstanceConnection* c = m_sql.SQL_Connection;
        c->setDatabase(kDatabase);
        c->connect();
        CheckConnection();
    });
}

// Datasets are closed while the connection is still open, and only then is it dropped. It does not
// catch exceptions itself, so that the restore can treat a failure here as its own.
void TFormDBUtils::disconnectDatabase() {
    showRefused(m_sql.OFFDataBase());
    m_sql.SQL_Connection->disconnect();
    LogLine(QStringLiteral("База успешно отключена..."));
    setConnectedButtons(false);
}

void TFormDBUtils::showRefused(const QStringList& datasets) {
    // A dataset that would not close is named; the others are closed all the same.
    for (const QString& name : datasets)
        Dialogs::instance().plain(this, name);
}

void TFormDBUtils::cxButton2Click() {
    guard(this, [&] { disconnectDatabase(); });
}

void TFormDBUtils::cxButton3Click() {
    if (!Dialogs::instance().confirm(
            this, QStringLiteral("Удалить кластер %1?\nБаза данных будет отключена, а её "
                                 "регистрация в кластере удалена. Файл базы данных останется на "
                                 "месте, его можно будет подключить снова кнопкой \"Подключить "
                                 "БД\".")
                      .arg(kInstance)))
        return;
    // The database lives in the instance: once it is gone the program has none, and the window
    // must not go on saying it is connected.
    if (m_sql.SQL_Connection->connected())
        disconnectDatabase();
    // Needed also when there was no open connection and disconnectDatabase was skipped. It
    // precedes the existence check, so the buttons are right on the early return too.
    setConnectedButtons(false);
    if (!LocalInstance::exists(kInstance)) {
        LogLine(QStringLiteral("Кластер не найден..."));
        return;
    }
    // The result decides only whether a line is journaled; removal is attempted even when stop
    // returns false.
    if (LocalInstance::stop(kInstance))
        LogLine(QStringLiteral("Кластер остановлен..."));
    if (LocalInstance::remove(kInstance))
        LogLine(QStringLiteral("Кластер удален..."));
    else
        Dialogs::instance().error(
            this,
            QStringLiteral("Не удалось удалить кластер %1: файл регистрации в папке %2 не "
                           "удаляется.")
                .arg(kInstance, QDir::toNativeSeparators(LocalInstance::folderOf(kInstance))));
}

void TFormDBUtils::Button3Click() {
    if (m_backup->isRunning())
        return; // the daily backup is being written; the button comes back when it ends
    Button3->setEnabled(false);
    guard(this, [&] {
        // Today's backup first; once it exists, a press still makes a copy, under the time.
        QString path = m_sql.CreateBackup();
        if (path.isEmpty())
            path = m_sql.CreateTimedBackup();
        LogLine(QStringLiteral("Копия создана! Расположение - ") + path);
    });
    // Reached after a failure as well, because guard turns an exception into a result; otherwise
    // one failed copy would leave the button disabled.
    Button3->setEnabled(true);
}

// Disables the button before starting, so a second copy cannot be requested in between. If start
// returns false or throws, the button is enabled again here; after a successful start that is left
// to backupFinished.
void TFormDBUtils::StartDailyBackup() {
    if (m_backup->isRunning())
        return;
    Button3->setEnabled(false);
    bool started = false;
    guard(this, [&] { started = m_backup->start(*m_sql.SQL_Connection); });
    if (!started)
        Button3->setEnabled(true);
}

bool TFormDBUtils::backupRunning() const {
    return m_backup->isRunning();
}

// Exactly one outcome is shown, with an error taking precedence over a path. When both are empty
// the button comes back and nothing is reported.
void TFormDBUtils::backupFinished(const QString& path, const QString& error) {
    Button3->setEnabled(true);
    // The daily backup may end while this window is hidden, so the error box is then placed over
    // whichever window is active.
    if (!error.isEmpty())
        Dialogs::instance().error(isVisible() ? this : QApplication::activeWindow(), error);
    else if (!path.isEmpty())
        LogLine(QStringLiteral("Копия создана! Расположение - ") + path);
}

// Runs in three stages: choose a file of the kind the shop's engine uses, let RestoreBackup check
// it and call back for the decision, then reconnect and refresh. The name of the server database
// is taken before the restore, because afterwards the connection may be on another one.
void TFormDBUtils::Button4Click() {
    InstanceConnection* c = m_sql.SQL_Connection;
    // A shop on a server is restored from the server's copies, a file shop from its files'.
    const QString serverDatabase = ServerShop::databaseOf(*c);
    const QString path =
        serverDatabase.isEmpty()
            ? Dialogs::instance().openFileName(this, QStringLiteral("Путь к копии..."),
                                               QStringLiteral("Резервные копии|*.bak"))
            : Dialogs::instance().openFileName(this, QStringLiteral("Путь к копии..."),
                                               QStringLiteral("Резервные копии сервера|*") +
                                                   ServerShop::backupExtension(),
                                               AppPaths::backupDir());
    if (path.isEmpty())
        return;
    // These three carry the outcome out of the block below, so that message boxes appear only
    // after the wait cursor has been removed. swapped means that disconnecting had begun, so a
    // later failure must bring the window back in line with the connection.
    bool swapped = false;
    bool declined = false;
    QString failure;
    {
        // Checking a big shop's backup page by page takes seconds.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Removes the wait cursor however the block is left: normally, by a refusal or by an
        // error.
        struct RestoreCursor {
            ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
        } cursor;
        try {
            // The chosen file is checked before anything is closed: a refused file leaves the
            // program working on its database.
            m_sql.RestoreBackup(path, [&] {
                // The file passed every check: only now is there something to decide.
                QApplication::restoreOverrideCursor();
                // The override cursor is taken off for the question and put back after it, which
                // keeps exactly one on the stack for RestoreCursor to remove.
                const bool yes =
                    Dialogs::instance().confirm(this, restoreQuestion(path, serverDatabase));
                QApplication::setOverrideCursor(Qt::WaitCursor);
                // Throwing is how the callback stops RestoreBackup before anything is replaced.
                // RestoreDeclined does not derive from std::exception, so a "no" is not shown as a
                // failure.
                if (!yes)
                    throw RestoreDeclined();
                // The way back from a mistaken restore: today's database as it stands.
                const QString copy = m_sql.CreateTimedBackup();
                LogLine(QStringLiteral("Копия текущей базы создана! Расположение - ") + copy);
                // Set before the disconnect, not after, so that an error halfway through it still
                // counts. An exception while making the safety copy leaves it false, with the
                // connection still untouched.
                swapped = true;
                disconnectDatabase();
                // The server's copy goes into a database of its own: the connection stays on
                // the server until it switches to it.
                if (serverDatabase.isEmpty()) {
                    // For a file shop the connection moves to kMaster, away from the database that
                    // is about to be replaced, and returns to kDatabase after the restore.
                    c->setDatabase(kMaster);
                    c->connect();
                }
            });
        } catch (const RestoreDeclined&) {
            declined = true;
        } catch (const DbError& e) {
            // DbError supplies its own message text; what() of other exceptions is read as UTF-8.
            failure = e.message();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    if (declined)
        return;
    if (!failure.isEmpty()) {
        Dialogs::instance().error(this, failure);
        // The previous file is back in place: the program goes on with it.
        if (swapped && c->hasDatabase())
            guard(this, [&] { CheckConnection(); });
        return;
    }
    guard(this, [&] {
        c->setDatabase(kDatabase);
        // A file shop is still on kMaster and has to connect here. A connection that already has
        // its database, such as one switched to the restored server copy, is not opened a second
        // time.
        if (!c->hasDatabase())
            c->connect();
        CheckConnection();
        // Places the catalogue on the row whose _id equals _defparent from the settings. Both
        // datasets must be open; they may not be when the main window is not on screen.
        if (m_sql.Q_Catalog->isActive() && m_sql.Q_settings->isActive())
            m_sql.Q_Catalog->locate(QStringLiteral("_id"),
                                    m_sql.Q_settings->fieldValue(QStringLiteral("_defparent")));
        if (m_sql.Q_settings->isActive()) {
            // Closing and opening makes the settings be read again from the restored database.
            m_sql.Q_settings->close();
            m_sql.Q_settings->open();
        }
        LogLine(QStringLiteral("База восстановлена из файла - ") + path);
        // databaseOf is asked again and names the database now in use, while serverDatabase still
        // holds the name from before the restore; the line needs both.
        if (!serverDatabase.isEmpty())
            LogLine(QStringLiteral("Восстановлена в базу данных на сервере - ") +
                    ServerShop::databaseOf(*c) +
                    QStringLiteral("; прежняя база данных сохранена на сервере - ") +
                    serverDatabase);
    });
}

void TFormDBUtils::Button2Click() {
    if (!Dialogs::instance().confirm(
            this,
            QStringLiteral("Подтвердите действия очистки таблиц Клиентов и Продаж. Будут удалены "
                           "ВСЕ клиенты и "
                           "продажи (Накладные а так же задоженности по ним будут очищены!!!)"),
            QStringLiteral("Подтверждение"), Dialogs::Icon::None))
        return;
    // The data module is refreshed and success announced only after all six tables have been
    // emptied; an exception on one of them skips everything that follows it.
    guard(this, [&] {
        for (const char* table :
             {"_sales", "_clients", "_orders_materials", "_order", "_order_edit", "_payments"})
            m_sql.TruncateTable(QLatin1String(table));
        m_sql.RefreshFull();
        Dialogs::instance().info(this, QStringLiteral("Успешно завершено!"));
    });
}

// Closes the datasets before detaching, since they read from the database being detached. It
// leaves the buttons alone; they are set again at the next show.
void TFormDBUtils::DetachDatabase() {
    guard(this, [&] {
        showRefused(m_sql.OFFDataBase());
        ShopFiles::detachDatabase(*m_sql.SQL_Connection);
        Dialogs::instance().info(this, QStringLiteral("База успешно отключена!"));
    });
}

// Returns the connection string after a successful login, and an empty string when the dialog is
// cancelled, the password is not given or the login fails. The shop flag goes to
// ServerShop::login: true when connecting to an existing shop, false when the target is the empty
// database of a move.
QString TFormDBUtils::askServer(bool shop) {
    ServerConnectDialog dialog(this);
    ServerLogin::Address address;
    // A starting value for a first login; it is empty when the variable is not set, and a
    // remembered or registered address is parsed over it.
    address.user = qEnvironmentVariable("USER");
    // What was typed last in this run is offered again (a refused login is retried without
    // typing it all anew), else the registered server (a restart whose password must be typed
    // again).
    const QString registered =
        LocalInstance::attachedFile(ShopFiles::instanceName(), ShopFiles::databaseName());
    if (!m_lastServer.isEmpty())
        ServerLogin::parse(m_lastServer, &address);
    else if (DbConnection::isServerAddress(registered))
        ServerLogin::parse(registered, &address);
    dialog.setAddress(address);
    if (Dialogs::instance().execWindow(&dialog) != QDialog::Accepted)
        return QString();
    address = dialog.address();
    const QString conninfo = ServerLogin::conninfo(address);
    // Stored before the login is tried, so that an address whose login fails is offered again at
    // the next attempt.
    m_lastServer = conninfo;
    LogLine(QStringLiteral("Подключение к серверу ") + serverText(address) + QStringLiteral("..."));
    bool ok = false;
    // Two results are kept apart: done is false when the login threw, which guard has handled, and
    // ok is false when it ended without a login. The password is asked for only if
    // ServerShop::login calls the lambda.
    const bool done = guard(this, [&] {
        ok = ServerShop::login(
            conninfo,
            [&] {
                return Dialogs::instance().inputPassword(
                    this, QStringLiteral("Пароль"),
                    QStringLiteral("Пароль пользователя %1 на сервере %2:")
                        .arg(address.user, address.host));
            },
            shop);
    });
    if (!done) {
        LogLine(QStringLiteral("Ошибка при подключении к серверу..."));
        return QString();
    }
    if (!ok) {
        LogLine(QStringLiteral("Подключение отменено..."));
        return QString();
    }
    LogLine(QStringLiteral("Подключен..."));
    return conninfo;
}

void TFormDBUtils::ServerButtonClick() {
    const QString conninfo = askServer(true);
    if (conninfo.isEmpty())
        return;
    const bool switched = guard(this, [&] {
        LogLine(QStringLiteral("Регистрация БД на сервере..."));
        // switchTo receives the closing of the datasets as a callback and so decides at what point
        // of the switch they are closed.
        ServerShop::switchTo(*m_sql.SQL_Connection, conninfo,
                             [this] { showRefused(m_sql.OFFDataBase()); });
        LogLine(QStringLiteral("Регистрация БД на сервере прошла успешно..."));
        CheckConnection();
    });
    // A failed switch put the previous registration back and reconnected to it.
    if (!switched)
        guard(this, [this] { CheckConnection(); });
}

// Moves the shop in two separate steps: copy everything to the server, then switch the connection.
// Until the second step the program goes on working with its file, so a failed copy changes
// nothing in the registration.
void TFormDBUtils::MoveButtonClick() {
    InstanceConnection* c = m_sql.SQL_Connection;
    // Repeats the condition that enables the button, because the handler is public and can be
    // called without a click.
    if (!c->hasDatabase() || c->engine() != DbEngine::Sqlite)
        return;
    // Remembered now, since after the switch the connection no longer points at the file and the
    // closing messages still have to name it.
    const QString file = c->fileName();
    const QString conninfo = askServer(false);
    if (conninfo.isEmpty())
        return;
    const QString database = ServerLogin::databaseOf(conninfo);
    if (!Dialogs::instance().confirm(
            this, QStringLiteral("Перенести магазин в базу данных \"%1\" на сервере?\n\n"
                                 "Все таблицы магазина (с фотографиями) будут скопированы в эту "
                                 "пустую базу данных и сверены по количеству строк и суммам. "
                                 "После переноса программа работает с сервером; файл базы "
                                 "данных %2 остаётся на месте без изменений.")
                      .arg(database, QDir::toNativeSeparators(file))))
        return;
    LogLine(QStringLiteral("Перенос магазина на сервер..."));
    // The range 0 to 1 is provisional; the first progress call replaces it with the real total.
    QProgressDialog progress(QStringLiteral("Перенос магазина на сервер..."), QString(), 0, 1,
                             this);
    progress.setObjectName(QStringLiteral("MoveProgress"));
    progress.setWindowTitle(QStringLiteral("Перенос магазина на сервер"));
    progress.setAccessibleName(QStringLiteral("Перенос магазина на сервер"));
    progress.setCancelButton(nullptr); // the copy is one transaction: it ends whole or not at all
    progress.setWindowModality(Qt::WindowModal);
    // By default QProgressDialog waits before appearing; 0 shows it from the start of the copy.
    progress.setMinimumDuration(0);
    // Keeps the dialog from hiding itself when the value reaches the maximum; it is closed
    // explicitly once moveTo has returned or failed.
    progress.setAutoClose(false);
    progress.setValue(0);
    QStringList report;
    const bool copied = guard(this, [&] {
        report = ServerShop::moveTo(*c, conninfo, [&](int done, int total, const QString& table) {
            // A maximum of 0 would turn the bar into an endless busy indicator, so it is at least
            // 1, and the value is kept within the range: 3 of 12 shows as 3 of 12, 0 of 0 as 0 of
            // 1.
            progress.setMaximum(qMax(1, total));
            progress.setValue(qBound(0, done, qMax(1, total)));
            progress.setLabelText(QStringLiteral("Перенос магазина на сервер: ") + table);
            // The copy runs in this thread, so the bar is repainted only when events are handled
            // here. User input is held back so that no click can start another action in the
            // middle of the copy.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    });
    progress.close();
    if (!copied) {
        LogLine(QStringLiteral("Перенос не выполнен: магазин работает с файлом ") +
                QDir::toNativeSeparators(file));
        return;
    }
    for (const QString& line : report)
        LogLine(line);
    // Begins only after a complete copy, with the copy's report already in the journal. The lines
    // announcing success are written after switchTo returns, so a failed switch does not produce
    // them.
    const bool switched = guard(this, [&] {
        LogLine(QStringLiteral("Регистрация БД на сервере..."));
        ServerShop::switchTo(*c, conninfo, [this] { showRefused(m_sql.OFFDataBase()); });
        LogLine(QStringLiteral("Регистрация БД на сервере прошла успешно..."));
        LogLine(
            QStringLiteral("Магазин перенесён на сервер; файл базы данных остался на месте - ") +
            QDir::toNativeSeparators(file));
        CheckConnection();
    });
    // After a failed switch the connection is examined anew, so that the journal and buttons show
    // what the program is really connected to.
    if (!switched)
        guard(this, [this] { CheckConnection(); });
}
