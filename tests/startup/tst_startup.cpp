#include "app/SingleInstanceLock.h"
#include "app/TFormFlash.h"
#include "data/LocalInstance.h"
#include "data/Schema.h"
#include "db/DbConnection.h"
#include "support/TestShops.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <functional>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kInstance = QStringLiteral("QVDB");

bool waitFor(const std::function<bool()>& cond, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(25);
    }
    return true;
}

// A temporary installation of the real program: application folder with a copy of the
// executable, its own instance folder, runtime directory and prompt log.
class Install {
public:
    Install() {
        QDir root(m_dir.path());
        root.mkpath(QStringLiteral("app"));
        root.mkpath(QStringLiteral("instances"));
        root.mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The test process looks at the same marker and instance as the program.
        qputenv("XDG_RUNTIME_DIR", runtimeDir().toLocal8Bit());
        qputenv("QUARVEL_INSTANCE_DIR", instancesDir().toLocal8Bit());
        qputenv("QUARVEL_HOME", appDir().toLocal8Bit());
    }
    ~Install() {
        for (QProcess* p : m_procs) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
        // Programs started detached by the update chain quit by themselves; wait for them to
        // let go of the folder.
        waitFor([] { return !SingleInstanceLock().heldElsewhere(); }, 30000);
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("QUARVEL_INSTANCE_DIR");
        qunsetenv("QUARVEL_HOME");
    }

    QString appDir() const { return m_dir.path() + QStringLiteral("/app/"); }
    QString instancesDir() const { return m_dir.path() + QStringLiteral("/instances"); }
    QString runtimeDir() const { return m_dir.path() + QStringLiteral("/runtime"); }
    QString logFile() const { return m_dir.path() + QStringLiteral("/prompts.log"); }
    QString exe() const { return appDir() + QStringLiteral("Quarvel"); }
    QString qvx() const { return appDir() + QStringLiteral("qvx"); }
    QString dataFile() const { return appDir() + QStringLiteral("DB_QUARVEL.mdf"); }

    void copyProgram(const QString& as) {
        QFile::remove(as);
        QVERIFY(QFile::copy(QStringLiteral(QV_QUARVEL_EXE), as));
        QVERIFY(QFile::setPermissions(as, QFile::permissions(QStringLiteral(QV_QUARVEL_EXE))));
    }
    void writeFile(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void makeDatabase() {
        DbConnection c;
        c.openFile(dataFile());
        Schema::create(c);
    }

    QProcess* start(const QString& program, const QStringList& args, int quitAfterMs = 200,
                    const QString& answers = QString()) {
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QUARVEL_HOME"), appDir());
        env.insert(QStringLiteral("QUARVEL_INSTANCE_DIR"), instancesDir());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
        env.insert(QStringLiteral("QUARVEL_AUTOANSWER_LOG"), logFile());
        env.insert(QStringLiteral("QUARVEL_QUIT_AFTER_MS"), QString::number(quitAfterMs));
        if (!answers.isEmpty())
            env.insert(QStringLiteral("QUARVEL_AUTOANSWER"), answers);
        // Overrides of the case: an empty value removes the variable.
        for (auto it = envChanges.cbegin(); it != envChanges.cend(); ++it) {
            if (it.value().isEmpty())
                env.remove(it.key());
            else
                env.insert(it.key(), it.value());
        }
        if (childSetup)
            p->setChildProcessModifier(childSetup);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(program, args);
        m_procs << p;
        return p;
    }
    // Runs the program to its end; returns its exit code (-1 when it did not end).
    int run(const QString& program, const QStringList& args = {},
            const QString& answers = QString()) {
        QProcess* p = start(program, args, 200, answers);
        if (!p->waitForFinished(60000))
            return -1;
        return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    }

    // The prompts the program met: "kind\tcaption\ttext\tanswer" per line.
    QStringList prompts() const {
        QFile f(logFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString todaysBackup() const {
        return appDir() + QStringLiteral("Backup/") +
               QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(".bak");
    }

    QString root() const { return m_dir.path() + QLatin1Char('/'); }

    QMap<QString, QString> envChanges;
    std::function<void()> childSetup;

private:
    QTemporaryDir m_dir;
    QList<QProcess*> m_procs;
};

// Files of `dir` (hidden ones too).
QStringList filesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Another local user, as far as file ownership goes.
constexpr uid_t kOtherUser = 65534;

QString line(const QString& kind, const QString& caption, const QString& text,
             const QString& answer) {
    return kind + QLatin1Char('\t') + caption + QLatin1Char('\t') + text + QLatin1Char('\t') +
           answer;
}
const QString kUpdateDone = line(QStringLiteral("message"), QStringLiteral("Информация"),
                                 QStringLiteral("Обновление завершено!"), QStringLiteral("Ok"));
} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    // The marker is an flock on one file: a second holder is refused until the first lets go,
    // and testing it does not take it.
    void markerLock() {
        QTemporaryDir runtime;
        QFile::setPermissions(runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        QCOMPARE(QFileInfo(SingleInstanceLock::path()).fileName().size(), 13);
        SingleInstanceLock first;
        SingleInstanceLock second;
        QVERIFY(!second.heldElsewhere());
        QVERIFY(first.tryLock());
        QVERIFY(second.heldElsewhere());
        QVERIFY(!second.tryLock());
        QVERIFY(!second.locked());
        first.unlock();
        QVERIFY(second.tryLock());
        second.unlock();
        qunsetenv("XDG_RUNTIME_DIR");
    }

    // Black is the splash's transparent colour: the 2-pixel margin is see-through, the picture
    // is not.
    void splashPicture() {
        TFormFlash splash;
        QCOMPARE(splash.size(), QSize(749, 467));
        QVERIFY(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
        const QImage& img = splash.picture();
        QCOMPARE(img.size(), QSize(749, 467));
        QCOMPARE(qAlpha(img.pixel(0, 200)), 0);
        QCOMPARE(qAlpha(img.pixel(1, 200)), 0);
        QCOMPARE(qAlpha(img.pixel(748, 200)), 0);
        QCOMPARE(qAlpha(img.pixel(374, 466)), 0);
        QCOMPARE(qAlpha(img.pixel(374, 233)), 255);
        QCOMPARE(qAlpha(img.pixel(10, 200)), 255);
        if (!qEnvironmentVariableIsEmpty("QV_SPLASH_PNG"))
            img.save(qEnvironmentVariable("QV_SPLASH_PNG"));
    }

    // A new machine: the program creates the instance and an empty shop database beside
    // itself, shows nothing, makes the daily backup and runs.
    void firstStartCreatesDatabase() {
        Install in;
        in.copyProgram(in.exe());
        QCOMPARE(in.run(in.exe()), 0);
        QVERIFY(QFile::exists(in.dataFile()));
        QVERIFY(Schema::isShopDatabase(in.dataFile()));
        QCOMPARE(QFileInfo(LocalInstance::attachedFile(kInstance, QStringLiteral("QVDB")))
                     .canonicalFilePath(),
                 QFileInfo(in.dataFile()).canonicalFilePath());
        QVERIFY(QFile::exists(in.todaysBackup()));
        QCOMPARE(in.prompts(), QStringList());
        // An empty order list got its first temporary order.
        DbConnection c;
        c.openFile(in.dataFile());
        QCOMPARE(c.scalar(QStringLiteral("SELECT COUNT(*) FROM _ORDER_NUMS")).toInt(), 1);
    }

    void secondInstanceEnds() {
        Install in;
        in.copyProgram(in.exe());
        QProcess* first = in.start(in.exe(), {}, 4000);
        // The first instance is up once its daily backup exists (the marker was taken before).
        QVERIFY(waitFor([&] { return QFile::exists(in.todaysBackup()); }));
        QCOMPARE(in.run(in.exe()), 0);
        QCOMPARE(in.prompts(), QStringList{line(QStringLiteral("message"), QStringLiteral("Ошибка"),
                                                QStringLiteral("Программа уже запущена!"),
                                                QStringLiteral("Ok"))});
        QVERIFY(first->state() != QProcess::NotRunning); // unaffected
        QVERIFY(first->waitForFinished(60000));
        QCOMPARE(first->exitCode(), 0);
        QCOMPARE(in.prompts().size(), 1);
    }

    // "qvx -update" replaces the program by itself and starts it with "-del", which removes
    // qvx once the window shows and reports the update.
    void updateSwapsAndFinishes() {
        Install in;
        in.writeFile(in.exe(), QByteArray("old build"));
        in.copyProgram(in.qvx());
        QCOMPARE(in.run(in.qvx(), {QStringLiteral("-update")}), 0);
        QVERIFY2(waitFor([&] { return in.prompts().contains(kUpdateDone); }),
                 qPrintable(in.prompts().join('\n')));
        QVERIFY(!QFile::exists(in.qvx()));
        QFile exe(in.exe());
        QVERIFY(exe.open(QIODevice::ReadOnly));
        QFile built(QStringLiteral(QV_QUARVEL_EXE));
        QVERIFY(built.open(QIODevice::ReadOnly));
        QVERIFY(exe.readAll() == built.readAll());
        QVERIFY(QFileInfo(in.exe()).isExecutable());
        QVERIFY(waitFor([] { return !SingleInstanceLock().heldElsewhere(); }));
        QCOMPARE(in.prompts(), QStringList{kUpdateDone});
    }

    // The whole chain from the offer: Yes starts qvx, which installs itself and starts the
    // new program; No keeps the offer for the next start.
    void updateOffer_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("yes") << QStringLiteral("Yes");
        QTest::newRow("no") << QStringLiteral("No");
    }
    void updateOffer() {
        QFETCH(QString, answer);
        Install in;
        in.copyProgram(in.exe());
        in.copyProgram(in.qvx());
        const QString offer =
            line(QStringLiteral("message"), QStringLiteral("Обновление"),
                 QStringLiteral("Доступно обновление программы! Запустить обновление?"), answer);
        QCOMPARE(in.run(in.exe(), {}, answer), 0);
        if (answer == QLatin1String("Yes")) {
            QVERIFY2(waitFor([&] { return in.prompts().contains(kUpdateDone); }),
                     qPrintable(in.prompts().join('\n')));
            QVERIFY(!QFile::exists(in.qvx()));
            QVERIFY(waitFor([] { return !SingleInstanceLock().heldElsewhere(); }));
            QCOMPARE(in.prompts(), (QStringList{offer, kUpdateDone}));
        } else {
            QVERIFY(QFile::exists(in.qvx()));
            QCOMPARE(in.prompts(), QStringList{offer});
        }
    }

    void delArgument_data() {
        QTest::addColumn<bool>("withCopy");
        QTest::newRow("qvx present") << true;
        QTest::newRow("no qvx") << false;
    }
    void delArgument() {
        QFETCH(bool, withCopy);
        Install in;
        in.copyProgram(in.exe());
        if (withCopy)
            in.writeFile(in.qvx(), QByteArray("new build"));
        QCOMPARE(in.run(in.exe(), {QStringLiteral("-del")}), 0);
        QVERIFY(!QFile::exists(in.qvx()));
        // No update offer either way; the report only when a copy was removed.
        QCOMPARE(in.prompts(), withCopy ? QStringList{kUpdateDone} : QStringList());
    }

    // The instance is gone but the data file lies beside the program: it is attached again
    // without a word.
    void missingInstanceRecoversSilently() {
        Install in;
        in.copyProgram(in.exe());
        in.makeDatabase();
        {
            DbConnection c;
            c.openFile(in.dataFile());
            test_shop::insert(c, test_shop::Client(QStringLiteral("Старый клиент")));
        }
        QVERIFY(!LocalInstance::exists(kInstance));
        QCOMPARE(in.run(in.exe()), 0);
        QCOMPARE(in.prompts(), QStringList());
        QCOMPARE(QFileInfo(LocalInstance::attachedFile(kInstance, QStringLiteral("QVDB")))
                     .canonicalFilePath(),
                 QFileInfo(in.dataFile()).canonicalFilePath());
        DbConnection c;
        c.openFile(in.dataFile());
        QCOMPARE(
            c.scalar(QStringLiteral("SELECT COUNT(*) FROM _CLIENTS WHERE _USER = 'Старый клиент'"))
                .toInt(),
            1);
    }

    // The instance exists but the data file is lost: no empty database is made in its place;
    // the administration window opens, and closing it without OK ends the program.
    void lostDataFileShowsAdministration() {
        Install in;
        in.copyProgram(in.exe());
        in.makeDatabase();
        QVERIFY(LocalInstance::create(kInstance));
        LocalInstance::attach(kInstance, QStringLiteral("QVDB"), in.dataFile());
        QVERIFY(QFile::remove(in.dataFile()));
        QCOMPARE(in.run(in.exe()), 0);
        QCOMPARE(in.prompts(),
                 QStringList{line(QStringLiteral("window"), QStringLiteral("Работа c БД"),
                                  QStringLiteral("Ошибка при подключении к базе данных!!!..."),
                                  QStringLiteral("Cancel"))});
        QVERIFY(!QFile::exists(in.dataFile()));
        QVERIFY(!QFile::exists(in.todaysBackup()));
    }

    // A full disk while "qvx -update" copies itself: the old program stays as it was, nothing
    // half written is left beside it and no new program is started.
    void updateOnFullDiskKeepsProgram() {
        Install in;
        in.writeFile(in.exe(), QByteArray("old build"));
        in.copyProgram(in.qvx());
        in.childSetup = [] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit small{64 * 1024, 64 * 1024};
            setrlimit(RLIMIT_FSIZE, &small);
        };
        QCOMPARE(in.run(in.qvx(), {QStringLiteral("-update")}), 0);
        QFile exe(in.exe());
        QVERIFY(exe.open(QIODevice::ReadOnly));
        QCOMPARE(exe.readAll(), QByteArray("old build"));
        QVERIFY(QFile::exists(in.qvx()));
        QCOMPARE(filesIn(in.appDir()),
                 (QStringList{QStringLiteral("Quarvel"), QStringLiteral("qvx")}));
        QThread::msleep(500);
        QCOMPARE(in.prompts(), QStringList());
    }

    // "qvx -update" replaces the program only once the instance that started it has let go of
    // the marker.
    void updateWaitsForOldInstance() {
        Install in;
        in.writeFile(in.exe(), QByteArray("old build"));
        in.copyProgram(in.qvx());
        auto old = std::make_unique<SingleInstanceLock>();
        QVERIFY(old->tryLock());
        QProcess* updater = in.start(in.qvx(), {QStringLiteral("-update")});
        QVERIFY(!updater->waitForFinished(3000));
        {
            QFile exe(in.exe());
            QVERIFY(exe.open(QIODevice::ReadOnly));
            QCOMPARE(exe.readAll(), QByteArray("old build"));
        }
        old.reset();
        QVERIFY(updater->waitForFinished(60000));
        QVERIFY2(waitFor([&] { return in.prompts().contains(kUpdateDone); }),
                 qPrintable(in.prompts().join('\n')));
        QVERIFY(!QFile::exists(in.qvx()));
        QVERIFY(QFileInfo(in.exe()).isExecutable());
    }

    // "Да" while qvx cannot be started: the user is told, and the program starts as usual.
    void updateThatCannotStart() {
        Install in;
        in.copyProgram(in.exe());
        in.writeFile(in.qvx(), QByteArray("not a program"));
        QVERIFY(QFile::setPermissions(in.qvx(), QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(in.run(in.exe(), {}, QStringLiteral("Yes")), 0);
        const QStringList p = in.prompts();
        QCOMPARE(p.size(), 2);
        QCOMPARE(p.at(0),
                 line(QStringLiteral("message"), QStringLiteral("Обновление"),
                      QStringLiteral("Доступно обновление программы! Запустить обновление?"),
                      QStringLiteral("Yes")));
        QVERIFY2(p.at(1).startsWith(QStringLiteral("message\tОшибка\tНе удалось запустить "
                                                   "обновление программы")),
                 qPrintable(p.at(1)));
        QVERIFY(p.at(1).contains(QStringLiteral("будет запущена без обновления")));
        // It ran: the shop was created and the daily backup made.
        QVERIFY(Schema::isShopDatabase(in.dataFile()));
        QVERIFY(QFile::exists(in.todaysBackup()));
    }

    // The marker lives in a folder of the user's own: what another user put into a shared folder
    // neither keeps the program from starting nor lets two instances run; a marker that cannot
    // be checked in the user's own folder stops the start with a message.
    void markerOfOtherUsers_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("starts");
        QTest::newRow("another user's marker in the shared temporary folder") << "tmp" << true;
        QTest::newRow("runtime folder open to everyone") << "open" << true;
        QTest::newRow("runtime folder of another user") << "foreign" << true;
        QTest::newRow("own marker folder taken by another user") << "taken" << false;
        QTest::newRow("marker that is no file") << "notafile" << false;
    }
    void markerOfOtherUsers() {
        QFETCH(QString, setup);
        QFETCH(bool, starts);
        Install in;
        in.copyProgram(in.exe());
        const QString home = in.root() + QStringLiteral("home");
        const QString shared = in.root() + QStringLiteral("shared");
        QVERIFY(QDir().mkpath(home));
        QVERIFY(QDir().mkpath(shared));
        in.envChanges.insert(QStringLiteral("HOME"), home);
        in.envChanges.insert(QStringLiteral("XDG_DATA_HOME"), QString());
        in.envChanges.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString());
        in.envChanges.insert(QStringLiteral("TMPDIR"), shared);
        const QByteArray sharedLock = QFile::encodeName(shared + QStringLiteral("/QuarvelShop01"));
        const QString ownFolder = home + QStringLiteral("/.local/share/Quarvel/run");
        if (setup == QLatin1String("tmp") || setup == QLatin1String("open")) {
            // A marker another user made and nobody else may open.
            in.writeFile(QFile::decodeName(sharedLock), QByteArray());
            QCOMPARE(::chown(sharedLock.constData(), kOtherUser, kOtherUser), 0);
            QCOMPARE(::chmod(sharedLock.constData(), 0), 0);
            QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
            if (setup == QLatin1String("open"))
                in.envChanges.insert(QStringLiteral("XDG_RUNTIME_DIR"), shared);
        } else if (setup == QLatin1String("foreign")) {
            QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 0700), 0);
            QCOMPARE(::chown(QFile::encodeName(shared).constData(), kOtherUser, kOtherUser), 0);
            in.envChanges.insert(QStringLiteral("XDG_RUNTIME_DIR"), shared);
        } else if (setup == QLatin1String("taken")) {
            QVERIFY(QDir().mkpath(ownFolder));
            QCOMPARE(::chown(QFile::encodeName(ownFolder).constData(), kOtherUser, kOtherUser), 0);
        } else {
            QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 0700), 0);
            QVERIFY(QDir().mkpath(shared + QStringLiteral("/QuarvelShop01")));
            in.envChanges.insert(QStringLiteral("XDG_RUNTIME_DIR"), shared);
        }

        if (!starts) {
            QCOMPARE(in.run(in.exe()), 0);
            const QStringList p = in.prompts();
            QCOMPARE(p.size(), 1);
            QVERIFY2(p.first().startsWith(QStringLiteral(
                         "message\tОшибка\tНе удалось проверить, не запущена ли программа уже")),
                     qPrintable(p.first()));
            QVERIFY(!QFile::exists(in.dataFile()));
            return;
        }
        QProcess* first = in.start(in.exe(), {}, 4000);
        QVERIFY(waitFor([&] { return QFile::exists(in.todaysBackup()); }));
        QCOMPARE(in.run(in.exe()), 0);
        QCOMPARE(in.prompts(), QStringList{line(QStringLiteral("message"), QStringLiteral("Ошибка"),
                                                QStringLiteral("Программа уже запущена!"),
                                                QStringLiteral("Ok"))});
        QVERIFY(first->waitForFinished(60000));
        QCOMPARE(first->exitCode(), 0);
        QVERIFY(QFileInfo::exists(ownFolder + QStringLiteral("/QuarvelShop01")));
        QCOMPARE(QFileInfo(ownFolder).permissions() &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                      QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());
    }

    // Only the registration is lost (the shop's file was attached from another folder): no
    // empty shop appears beside the program; the administration window opens instead.
    void lostRegistrationShowsAdministration() {
        Install in;
        in.copyProgram(in.exe());
        const QString elsewhere = in.root() + QStringLiteral("elsewhere/shop.mdf");
        QVERIFY(QDir().mkpath(QFileInfo(elsewhere).absolutePath()));
        {
            DbConnection c;
            c.openFile(elsewhere);
            Schema::create(c);
        }
        QVERIFY(LocalInstance::create(kInstance));
        LocalInstance::attach(kInstance, QStringLiteral("QVDB"), elsewhere);
        QVERIFY(LocalInstance::remove(kInstance));
        QCOMPARE(in.run(in.exe()), 0);
        QCOMPARE(in.prompts(),
                 QStringList{line(QStringLiteral("window"), QStringLiteral("Работа c БД"),
                                  QStringLiteral("Ошибка при подключении к базе данных!!!..."),
                                  QStringLiteral("Cancel"))});
        QVERIFY(!QFile::exists(in.dataFile()));
        QVERIFY(!QFile::exists(in.todaysBackup()));
        QVERIFY(Schema::isShopDatabase(elsewhere));
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
