#include "app/Startup.h"

#include "app/AppHost.h"
#include "app/Composition.h"
#include "app/QvApplication.h"
#include "app/SingleInstanceLock.h"
#include "app/TFormDBUtils.h"
#include "app/TFormFlash.h"
#include "app/TFormMain.h"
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
// TFormAPISettings, TFormSelectMaterialArrival, TFormArrivals.
// A window joins the program by adding its creation at its place in this list (and its
// release, in reverse order, to freeRemainingWindows).
void Startup::createRemainingWindows(TSQL& sql) {
    // --- windows are created here, in the order above ---
    FormJsonExchange = new JsonExchange(sql, *FormMain);
    FormCalculator = new TFormCalculator;
    FormSelectMatExport = new TFormSelectMatExport(sql);
    FormEdIzm = new TFormEdIzm(sql);
    FormImage = new TFormImage;
    FormSaleMaterial = new TFormSaleMaterial(sql);
    FormDebtorList = new TFormDebtorList(sql);
    FormPrinters = new TFormPrinters(sql);
    FormEditSale = new TFormEditSale(sql);
    FormAddProduct = new TFormAddProduct(sql);
    FormSaveOrder = new TFormSaveOrder(sql);
    FormEditOrder = new TFormEditOrder(sql);
    FormReport = new TFormReport(sql);
    FormClients = new TFormClients(sql);
    FormEditMaterials = new TFormEditMaterials(sql);
    FormSales = new TFormSales(sql);
    FormDebtors = new TFormDebtors(sql);
    FormImport = new TFormImport(sql);
    FormAddClient = new TFormAddClient;
    FormSalesClients = new TFormSalesClients(sql);
    FormCatalogEditor = new TFormCatalogEditor(sql);
    FormSync = new TFormSync(sql);
    FormAPISettings = new TFormAPISettings(sql);
    FormSelectMaterialArrival = new TFormSelectMaterialArrival(sql);
    FormArrivals = new TFormArrivals(sql);
}

void Startup::connectWindows(TSQL& sql) {
    Composition::connectCheckout(*FormMain, *FormSaveOrder, *FormAddClient);
    Composition::connectEditors(*FormMain, *FormMain->Catalog(), *FormEditOrder, *FormEditSale);
    Composition::connectCheckoutToEditors(*FormSaveOrder, *FormEditOrder);
    Composition::connectClients(*FormMain, *FormClients, *FormSalesClients, *FormAddClient,
                                *FormDebtors, *FormDebtorList);
    Composition::connectSaleDocument(*FormMain->Orders(), *FormSales, *FormSaleMaterial,
                                     *FormEditSale, *FormEditOrder, *FormSaveOrder);
    Composition::connectSalesJournal(*FormMain, *FormSales);
    Composition::connectClientDocuments(*FormSalesClients, *FormDebtorList,
                                        [](int saleId) { FormSaleMaterial->openSale(saleId); });
    Composition::connectCatalogTools(*FormMain, *FormArrivals, *FormSelectMaterialArrival,
                                     *FormCalculator);
    Composition::connectMaterialsEditor(*FormMain, *FormEditMaterials, *FormAddProduct);
    Composition::connectNewProductEditors(*FormAddProduct, *FormEdIzm, *FormCatalogEditor);
    Composition::connectPrinting(*FormMain, *FormReport, *FormPrinters, *FormEditOrder,
                                 *FormEditSale);
    Composition::connectSaleDocumentPrinting(*FormSaleMaterial, *FormReport);
    Composition::connectExcel(sql, *FormMain, *FormSaveOrder, *FormEditOrder, *FormSelectMatExport);
    Composition::connectSaleDocumentExcel(sql, *FormSaleMaterial);
    Composition::connectReportExcel(sql, *FormReport);
    Composition::connectSync(
        *FormMain, *FormSync, *FormAPISettings,
        Composition::connectCatalogSync(*FormSync, *FormEditMaterials, *FormCatalogEditor));
    Composition::connectImportExchange(*FormMain, *FormImport, *FormJsonExchange);
}

void Startup::freeRemainingWindows() {
    // --- and freed here, in reverse order ---
    delete FormArrivals;
    FormArrivals = nullptr;
    delete FormSelectMaterialArrival;
    FormSelectMaterialArrival = nullptr;
    delete FormAPISettings;
    FormAPISettings = nullptr;
    delete FormSync;
    FormSync = nullptr;
    delete FormCatalogEditor;
    FormCatalogEditor = nullptr;
    delete FormSalesClients;
    FormSalesClients = nullptr;
    delete FormAddClient;
    FormAddClient = nullptr;
    delete FormImport;
    FormImport = nullptr;
    delete FormDebtors;
    FormDebtors = nullptr;
    delete FormSales;
    FormSales = nullptr;
    delete FormEditMaterials;
    FormEditMaterials = nullptr;
    delete FormClients;
    FormClients = nullptr;
    delete FormReport;
    FormReport = nullptr;
    delete FormEditOrder;
    FormEditOrder = nullptr;
    delete FormSaveOrder;
    FormSaveOrder = nullptr;
    delete FormAddProduct;
    FormAddProduct = nullptr;
    delete FormEditSale;
    FormEditSale = nullptr;
    delete FormPrinters;
    FormPrinters = nullptr;
    delete FormDebtorList;
    FormDebtorList = nullptr;
    delete FormSaleMaterial;
    FormSaleMaterial = nullptr;
    delete FormImage;
    FormImage = nullptr;
    delete FormEdIzm;
    FormEdIzm = nullptr;
    delete FormSelectMatExport;
    FormSelectMatExport = nullptr;
    delete FormCalculator;
    FormCalculator = nullptr;
    delete FormJsonExchange;
    FormJsonExchange = nullptr;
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
    connectWindows(sql);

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
