#include "app/Startup.h"

#include "app/AppHost.h"
#include "app/Composition.h"
#include "app/QvApplication.h"
#include "app/SingleInstanceLock.h"
#include "app/TFormDBUtils.h"
#include "app/TFormFlash.h"
#include "app/TFormMain.h"
#include "catalog/TFormImage.h"
#include "data/AppPaths.h"
#include "data/DbConnection.h"
#include "data/DbError.h"
#include "data/TSQL.h"
#include "sales/TFormAddClient.h"
#include "sales/TFormSaveOrder.h"
#include "widgets/Dialogs.h"

#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcess>
#include <QThread>
#include <QTranslator>

namespace {
const QString kUpdate = QStringLiteral("-update");
const QString kDel = QStringLiteral("-del");
} // namespace

// Runs in the process started as "qvx -update": replaces the program's executable by a copy of
// this one and starts it with "-del". Reports nothing; when the old executable cannot be
// deleted the copy fails as well and the old program stays.
bool Startup::installUpdate() {
    const QString exe = AppPaths::executable();
    const QString update = AppPaths::updateCopy();
    QFile::remove(exe);
    if (QFile::exists(exe) || !QFile::copy(update, exe))
        return false;
    QFile::setPermissions(exe, QFile::permissions(update));
    return QProcess::startDetached(exe, {kDel});
}

// Every further window is created here, once, in this order, after the data module is ready:
// TFormCalculator, TFormSelectMatExport, TFormEdIzm, TFormImage, TFormSaleMaterial,
// TFormDebtorList, TFormPrinters, TFormEditSale, TFormAddProduct, TFormSaveOrder,
// TFormEditOrder, TFormReport, TFormClients, TFormEditMaterials, TFormSales, TFormDebtors,
// TFormImport, TFormAddClient, TFormSalesClients, TFormCatalogEditor, TFormSync,
// TFormAPISettings, TFormSelectMaterialArrival, TFormArrivals.
// A window joins the program by adding its creation at its place in this list (and its
// release, in reverse order, to freeRemainingWindows).
void Startup::createRemainingWindows(TSQL& sql) {
    // --- windows are created here, in the order above ---
    FormImage = new TFormImage;
    FormSaveOrder = new TFormSaveOrder(sql);
    FormAddClient = new TFormAddClient;
}

void Startup::connectWindows() {
    Composition::connectCheckout(*FormMain, *FormSaveOrder, *FormAddClient);
}

void Startup::freeRemainingWindows() {
    // --- and freed here, in reverse order ---
    delete FormAddClient;
    FormAddClient = nullptr;
    delete FormSaveOrder;
    FormSaveOrder = nullptr;
    delete FormImage;
    FormImage = nullptr;
}

int Startup::run(int argc, char** argv, const Hooks& hooks) {
    QvApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quarvel"));
    QLocale::setDefault(QLocale::system());
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QStringLiteral(QV_QT_TRANSLATIONS_DIR)) ||
        qtTranslator.load(QStringLiteral("qtbase_ru"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    const QStringList args = QApplication::arguments();
    const QString firstArg = args.size() > 1 ? args.at(1) : QString();
    TFormMain::FirstArg = firstArg;

    // 1. One instance per user. The updater never holds the marker: the program it starts
    //    must find it free.
    SingleInstanceLock marker;
    if (firstArg == kUpdate) {
        if (marker.heldElsewhere())
            QThread::msleep(2000); // the instance that started the update is ending
    } else if (!marker.tryLock()) {
        Dialogs::instance().error(nullptr, QStringLiteral("Программа уже запущена!"));
        return 0;
    }

    // 2. Installing an update: no window, no message.
    if (firstArg == kUpdate) {
        installUpdate();
        return 0;
    }

    // The data module object exists from here on; it connects in step 6. The windows receive
    // it when they are created.
    TSQL sql(&AppHost::instance());

    // 3. Splash and the (transparent) main window.
    FormFlash = new TFormFlash;
    FormMain = new TFormMain(sql);
    Composition::connectAdministration(*FormMain);
    FormMain->FormCreate();

    auto freeStartWindows = [] {
        delete FormFlash;
        FormFlash = nullptr;
        delete FormMain;
        FormMain = nullptr;
    };

    // 4./5. Update offer.
    if (firstArg != kDel && QFile::exists(AppPaths::updateCopy())) {
        const auto answer = Dialogs::instance().message(
            nullptr, QStringLiteral("Доступно обновление программы! Запустить обновление?"),
            QStringLiteral("Обновление"), Dialogs::Icon::None, QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes) {
            freeStartWindows();
            QProcess::startDetached(AppPaths::updateCopy(), {kUpdate});
            return 0;
        }
    }

    // 6. The administration window, then the data module (which may show that window).
    FormDBUtils = new TFormDBUtils(sql);
    FormDBUtils->setMainWindowShown([] { return FormMain && FormMain->isVisible(); });
    try {
        sql.DataModuleCreate();
    } catch (const DbError& e) {
        // Creation reports what it cannot recover from itself; this only keeps an escaped
        // error from ending the process without a word.
        AppHost::instance().showError(e.displayText());
        DatabaseReady = false;
    } catch (const std::exception& e) {
        AppHost::instance().showError(QString::fromUtf8(e.what()));
        DatabaseReady = false;
    }

    // 7. Nothing to work with: the data module or the administration window has said why.
    if (!sql.SQL_Connection->connected() || !DatabaseReady) {
        freeStartWindows();
        delete FormDBUtils;
        FormDBUtils = nullptr;
        return 0;
    }

    // 8. Every other window, once.
    createRemainingWindows(sql);
    connectWindows();

    if (hooks.mainWindowCreated)
        hooks.mainWindowCreated(*FormMain);

    // 9. The loop; closing the main window ends it.
    FormMain->show();
    const int rc = QApplication::exec();

    freeRemainingWindows();
    freeStartWindows();
    delete FormDBUtils;
    FormDBUtils = nullptr;
    return rc; // the data module closes the connection as it goes
}
