#include "app/Startup.h"

#include "app/AppHost.h"
#include "app/Composition.h"
#include "app/QvApplication.h"
#include "app/SingleInstanceLock.h"
#include "app/TFormDBUtils.h"
#include "app/TFormFlash.h"
#include "app/TFormMain.h"
#include "base/Clock.h"
#include "catalog/TFormAddProduct.h"
#include "catalog/TFormArrivals.h"
#include "catalog/TFormCalculator.h"
#include "catalog/TFormCatalogEditor.h"
#include "catalog/TFormEdIzm.h"
#include "catalog/TFormEditMaterials.h"
#include "catalog/TFormImage.h"
#include "catalog/TFormSelectMaterialArrival.h"
#include "data/AppPaths.h"
#include "data/TSQL.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "exchange/JsonExchange.h"
#include "exchange/TFormAPISettings.h"
#include "exchange/TFormImport.h"
#include "exchange/TFormSync.h"
#include "print/TFormPrinters.h"
#include "print/TFormReport.h"
#include "print/TFormSelectMatExport.h"
#include "sales/TFormAddClient.h"
#include "sales/TFormClients.h"
#include "sales/TFormDayTotals.h"
#include "sales/TFormDebtorList.h"
#include "sales/TFormDebtors.h"
#include "sales/TFormEditOrder.h"
#include "sales/TFormEditSale.h"
#include "sales/TFormSaleMaterial.h"
#include "sales/TFormSales.h"
#include "sales/TFormSalesClients.h"
#include "sales/TFormSaveOrder.h"
#include "widgets/Dialogs.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThread>
#include <QTranslator>

#include <cstdio>
#include <unistd.h>

namespace {
const QString kUpdate = QStringLiteral("-update");
const QString kDel = QStringLiteral("-del");
} // namespace

namespace {
// Puts a copy of `from` in the place of `to` without ever leaving `to` missing or half
// written: the copy goes into a temporary file beside it, which replaces it in one rename once
// complete. Any failure (a full disk) leaves the old file as it was and no temporary file.
bool replaceFile(const QString& from, const QString& to) {
    QFile src(from);
    if (!src.open(QIODevice::ReadOnly))
        return false;
    const QFileInfo target(to);
    QTemporaryFile tmp(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                       QStringLiteral(".XXXXXX"));
    if (!tmp.open())
        return false;
    QByteArray chunk;
    while (!(chunk = src.read(1 << 20)).isEmpty())
        if (tmp.write(chunk) != chunk.size())
            return false;
    if (src.error() != QFileDevice::NoError || !tmp.flush() || ::fsync(tmp.handle()) != 0 ||
        !tmp.setPermissions(src.permissions()))
        return false;
    if (::rename(QFile::encodeName(tmp.fileName()).constData(),
                 QFile::encodeName(to).constData()) != 0)
        return false;
    tmp.setAutoRemove(false);
    return true;
}
} // namespace

// Runs in the process started as "qvx -update": once the instance that started the update has
// ended (it holds the marker until then), replaces the program's executable by a copy of this
// one and starts it with "-del". Reports nothing; when the executable cannot be replaced the old
// program stays as it was.
bool Startup::installUpdate(SingleInstanceLock& marker) {
    // The marker is held while the file is replaced, so that a program started meanwhile finds
    // it taken, and let go before the new program starts. A marker that cannot be checked at
    // all keeps any program from running, so the update goes on without it.
    QDeadlineTimer until(60000);
    while (marker.lock() == SingleInstanceLock::Result::HeldElsewhere) {
        if (until.hasExpired())
            return false;
        QThread::msleep(50);
    }
    const QString exe = AppPaths::executable();
    const bool replaced = replaceFile(AppPaths::updateCopy(), exe);
    marker.unlock();
    return replaced && QProcess::startDetached(exe, {kDel});
}

// Every further window is created here, once, in this order, after the data module is ready:
// TFormCalculator, TFormSelectMatExport, TFormEdIzm, TFormImage, TFormSaleMaterial,
// TFormDebtorList, TFormPrinters, TFormEditSale, TFormAddProduct, TFormSaveOrder,
// TFormEditOrder, TFormReport, TFormClients, TFormEditMaterials, TFormSales, TFormDebtors,
// TFormImport, TFormAddClient, TFormSalesClients, TFormCatalogEditor, TFormSync,
// TFormAPISettings, TFormSelectMaterialArrival, TFormArrivals, TFormDayTotals.
// A window joins the program by adding its creation at its place in this list (and its
// release, in reverse order, to freeRemainingWindows).
void Startup::createRemainingWindows(TSQL& sql, Composition::Windows& w) {
    // --- windows are created here, in the order above ---
    w.FormJsonExchange = new JsonExchange(sql, *w.FormMain);
    w.FormCalculator = new TFormCalculator;
    w.FormSelectMatExport = new TFormSelectMatExport(sql);
    w.FormEdIzm = new TFormEdIzm(sql);
    w.FormImage = new TFormImage;
    w.FormSaleMaterial = new TFormSaleMaterial(sql);
    w.FormDebtorList = new TFormDebtorList(sql);
    w.FormPrinters = new TFormPrinters(sql);
    w.FormEditSale = new TFormEditSale(sql);
    w.FormAddProduct = new TFormAddProduct(sql);
    w.FormSaveOrder = new TFormSaveOrder(sql);
    w.FormEditOrder = new TFormEditOrder(sql);
    w.FormReport = new TFormReport(sql);
    w.FormClients = new TFormClients(sql);
    w.FormEditMaterials = new TFormEditMaterials(sql);
    w.FormSales = new TFormSales(sql);
    w.FormDebtors = new TFormDebtors(sql);
    w.FormImport = new TFormImport(sql);
    w.FormAddClient = new TFormAddClient;
    w.FormSalesClients = new TFormSalesClients(sql);
    w.FormCatalogEditor = new TFormCatalogEditor(sql);
    w.FormSync = new TFormSync(sql);
    w.FormAPISettings = new TFormAPISettings(sql);
    w.FormSelectMaterialArrival = new TFormSelectMaterialArrival(sql);
    w.FormArrivals = new TFormArrivals(sql);
    w.FormDayTotals = new TFormDayTotals(sql);
}

void Startup::connectWindows(TSQL& sql, Composition::Windows& w) {
    Composition::connectCheckout(*w.FormMain, *w.FormSaveOrder, *w.FormAddClient);
    Composition::connectEditors(*w.FormMain, *w.FormMain->Catalog(), *w.FormEditOrder,
                                *w.FormEditSale);
    Composition::connectCheckoutToEditors(sql, *w.FormSaveOrder, *w.FormEditOrder);
    Composition::connectClients(*w.FormMain, *w.FormClients, *w.FormSalesClients, *w.FormAddClient,
                                *w.FormDebtors, *w.FormDebtorList);
    Composition::connectSaleDocument(*w.FormMain->Orders(), *w.FormSales, *w.FormSaleMaterial,
                                     *w.FormEditSale, *w.FormEditOrder, *w.FormSaveOrder);
    Composition::connectSalesJournal(*w.FormMain, *w.FormSales);
    Composition::connectClientDocuments(*w.FormSalesClients, *w.FormDebtorList,
                                        [&w](int saleId) { w.FormSaleMaterial->openSale(saleId); });
    Composition::connectCatalogTools(*w.FormMain, *w.FormArrivals, *w.FormSelectMaterialArrival,
                                     *w.FormCalculator);
    Composition::connectMaterialsEditor(*w.FormMain, *w.FormEditMaterials, *w.FormAddProduct);
    Composition::connectNewProductEditors(*w.FormAddProduct, *w.FormEdIzm, *w.FormCatalogEditor);
    Composition::connectPrinting(*w.FormMain, *w.FormReport, *w.FormPrinters, *w.FormEditOrder,
                                 *w.FormEditSale);
    Composition::connectCashReceipt(*w.FormSaveOrder, *w.FormEditOrder, *w.FormReport);
    Composition::connectSaleDocumentPrinting(*w.FormSaleMaterial, *w.FormReport);
    Composition::connectDayTotals(*w.FormMain, *w.FormDayTotals, *w.FormReport);
    Composition::connectExcel(sql, *w.FormMain, *w.FormSaveOrder, *w.FormEditOrder,
                              *w.FormSelectMatExport);
    Composition::connectSaleDocumentExcel(sql, *w.FormSaleMaterial);
    Composition::connectReportExcel(sql, *w.FormReport);
    Composition::connectSync(
        *w.FormMain, *w.FormSync, *w.FormAPISettings,
        Composition::connectCatalogSync(*w.FormSync, *w.FormEditMaterials, *w.FormCatalogEditor));
    Composition::connectImportExchange(*w.FormMain, *w.FormImport, *w.FormJsonExchange);
    Composition::connectPhotoViewer(*w.FormMain->Catalog(), *w.FormImage);
    Composition::holdFollowingWhileEditing(sql);
}

void Startup::freeRemainingWindows(Composition::Windows& w) {
    // --- and freed here, in reverse order ---
    delete w.FormDayTotals;
    w.FormDayTotals = nullptr;
    delete w.FormArrivals;
    w.FormArrivals = nullptr;
    delete w.FormSelectMaterialArrival;
    w.FormSelectMaterialArrival = nullptr;
    delete w.FormAPISettings;
    w.FormAPISettings = nullptr;
    delete w.FormSync;
    w.FormSync = nullptr;
    delete w.FormCatalogEditor;
    w.FormCatalogEditor = nullptr;
    delete w.FormSalesClients;
    w.FormSalesClients = nullptr;
    delete w.FormAddClient;
    w.FormAddClient = nullptr;
    delete w.FormImport;
    w.FormImport = nullptr;
    delete w.FormDebtors;
    w.FormDebtors = nullptr;
    delete w.FormSales;
    w.FormSales = nullptr;
    delete w.FormEditMaterials;
    w.FormEditMaterials = nullptr;
    delete w.FormClients;
    w.FormClients = nullptr;
    delete w.FormReport;
    w.FormReport = nullptr;
    delete w.FormEditOrder;
    w.FormEditOrder = nullptr;
    delete w.FormSaveOrder;
    w.FormSaveOrder = nullptr;
    delete w.FormAddProduct;
    w.FormAddProduct = nullptr;
    delete w.FormEditSale;
    w.FormEditSale = nullptr;
    delete w.FormPrinters;
    w.FormPrinters = nullptr;
    delete w.FormDebtorList;
    w.FormDebtorList = nullptr;
    delete w.FormSaleMaterial;
    w.FormSaleMaterial = nullptr;
    delete w.FormImage;
    w.FormImage = nullptr;
    delete w.FormEdIzm;
    w.FormEdIzm = nullptr;
    delete w.FormSelectMatExport;
    w.FormSelectMatExport = nullptr;
    delete w.FormCalculator;
    w.FormCalculator = nullptr;
    delete w.FormJsonExchange;
    w.FormJsonExchange = nullptr;
}

int Startup::run(int argc, char** argv, const Hooks& hooks) {
    Clock::settleLocalZone();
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

    // 1. One instance per user. The updater takes the marker only while it replaces the
    //    program: the program it starts must find it free.
    SingleInstanceLock marker;
    if (firstArg == kUpdate) {
        // 2. Installing an update: no window, no message.
        installUpdate(marker);
        return 0;
    }
    switch (marker.lock()) {
    case SingleInstanceLock::Result::Taken:
        break;
    case SingleInstanceLock::Result::HeldElsewhere:
        Dialogs::instance().error(nullptr, QStringLiteral("Программа уже запущена!"));
        return 0;
    case SingleInstanceLock::Result::Failed:
        // Without the marker a second instance could not be told apart: no start.
        Dialogs::instance().error(
            nullptr, QStringLiteral("Не удалось проверить, не запущена ли программа уже: ") +
                         marker.errorString() +
                         QStringLiteral(". Программа не запущена. Удалите названную папку или "
                                        "файл либо исправьте права доступа к ним и запустите "
                                        "программу снова."));
        return 0;
    }

    // What an update killed half-way left beside the program.
    const QString exeName = QFileInfo(AppPaths::executable()).fileName();
    const QRegularExpression partial(QStringLiteral("^\\.") + QRegularExpression::escape(exeName) +
                                     QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    for (const QString& n :
         QDir(AppPaths::appDir()).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (partial.match(n).hasMatch())
            QFile::remove(AppPaths::appDir() + n);

    // The data module object exists from here on; it connects in step 6. The windows receive
    // it when they are created.
    TSQL sql(&AppHost::instance());
    // The windows, created below and freed before the module; the host reaches the main and
    // the administration window through them while they exist.
    Composition::Windows w;
    struct HostWindows {
        explicit HostWindows(const Composition::Windows& w) { AppHost::instance().setWindows(&w); }
        ~HostWindows() { AppHost::instance().setWindows(nullptr); }
    } hostWindows(w);

    // 3. Splash and the (transparent) main window.
    w.FormFlash = new TFormFlash;
    w.FormMain = new TFormMain(sql);
    Composition::connectAdministration(*w.FormMain, w);
    Composition::connectSplash(*w.FormMain, w);
    w.FormMain->FormCreate();

    auto freeStartWindows = [&w] {
        delete w.FormFlash;
        w.FormFlash = nullptr;
        delete w.FormMain;
        w.FormMain = nullptr;
    };

    // 4./5. Update offer.
    if (firstArg != kDel && QFile::exists(AppPaths::updateCopy())) {
        const auto answer = Dialogs::instance().message(
            nullptr, QStringLiteral("Доступно обновление программы! Запустить обновление?"),
            QStringLiteral("Обновление"), Dialogs::Icon::None, QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes) {
            if (QProcess::startDetached(AppPaths::updateCopy(), {kUpdate})) {
                freeStartWindows();
                return 0;
            }
            Dialogs::instance().error(
                nullptr, QStringLiteral("Не удалось запустить обновление программы (") +
                             QDir::toNativeSeparators(AppPaths::updateCopy()) +
                             QStringLiteral("). Программа будет запущена без обновления."));
        }
    }

    // 6. The administration window, then the data module (which may show that window).
    w.FormDBUtils = new TFormDBUtils(sql);
    w.FormDBUtils->setMainWindowShown([&w] { return w.FormMain && w.FormMain->isVisible(); });
    try {
        sql.DataModuleCreate();
    } catch (const DbError& e) {
        // Creation reports what it cannot recover from itself; this only keeps an escaped
        // error from ending the process without a word.
        AppHost::instance().showError(e.displayText());
        sql.DatabaseReady = false;
    } catch (const std::exception& e) {
        AppHost::instance().showError(QString::fromUtf8(e.what()));
        sql.DatabaseReady = false;
    }

    // 7. Nothing to work with: the data module or the administration window has said why.
    if (!sql.SQL_Connection->connected() || !sql.DatabaseReady) {
        freeStartWindows();
        delete w.FormDBUtils;
        w.FormDBUtils = nullptr;
        return 0;
    }

    // 8. Every other window, once.
    createRemainingWindows(sql, w);
    connectWindows(sql, w);

    if (hooks.mainWindowCreated)
        hooks.mainWindowCreated(*w.FormMain);

    // 9. The loop; closing the main window ends it.
    w.FormMain->show();
    const int rc = QApplication::exec();

    freeRemainingWindows(w);
    freeStartWindows();
    delete w.FormDBUtils;
    w.FormDBUtils = nullptr;
    return rc; // the data module closes the connection as it goes
}
