// Synchronisation with the catalog server, driven through the real windows against a local
// server: what each mode posts, how the server's faults end a run, and the address check of the
// settings window.

#include "app/AppHost.h"
#include "app/Composition.h"
#include "app/MainRibbon.h"
#include "app/TFormMain.h"
#include "catalog/TFormCatalogEditor.h"
#include "catalog/TFormEditMaterials.h"
#include "data/SyncStaging.h"
#include "exchange/TFormAPISettings.h"
#include "exchange/TFormSync.h"
#include "exchange/core/ApiClient.h"
#include "exchange/core/CatalogSync.h"
#include "support/FakeCatalogServer.h"
#include "support/ScriptedDialogs.h"
#include "support/ShopFixture.h"
#include "support/TestEnv.h"
#include "support/TestShops.h"
#include "support/Widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

using Fault = FakeCatalogServer::Fault;

// The two blobs differ, so comparing an uploaded body with one of them also tells whose photo was
// sent: kPhoto1 belongs to material 1, kPhoto3 to material 3.
const QByteArray kPhoto1 = QByteArray::fromHex("FFD8FFE000104A464946");
const QByteArray kPhoto3 = QByteArray::fromHex("89504E470D0A1A0A0001");

// A shop with two sections and three materials: 101 as the server has it (its photo stored
// there), 102 renamed here, and a new one without an article.
test_shop::ShopRows shopRows() {
    using namespace test_shop;
    // Holds what the materials share, so that a row differs from its server counterpart just where
    // a test wants it to. Unit 1 reaches the server as "шт.", and art 0 stands for a material the
    // server has not numbered yet.
    const auto material = [](int id, int category, int art, const char* name) {
        return Material(id)
            .in(category)
            .art(art)
            .name(QString::fromUtf8(name))
            .unit(1)
            .stock(5)
            .active(true);
    };
    ShopRows rows;
    // Category 4 is inactive on purpose: when the category mode posts it, "available" must come
    // out false rather than a fixed true.
    rows.category(Category(2, QStringLiteral("Цемент")))
        .category(Category(3, QStringLiteral("Краски")))
        .category(Category(4, QStringLiteral("Новая")).active(false));
    // The photos are bound, not written as literals: the two engines spell a blob differently.
    rows.add(material(1, 2, 101, "Цемент М500")
                 .set(QStringLiteral("_IMAGE"), kPhoto1)
                 .set(QStringLiteral("_IMAGE_NAME"), QStringLiteral("aaaaaaaaa.jpg")));
    // It has no photo, so its product JSON must carry no "photo" key at all. Its name differs from
    // the title the fake server holds for 102, which makes it the changed row of a run.
    rows.material(material(2, 2, 102, "Шпатлевка"));
    rows.add(material(3, 3, 0, "Эмаль белая")
                 .set(QStringLiteral("_IMAGE"), kPhoto3)
                 .set(QStringLiteral("_IMAGE_NAME"), QStringLiteral("bbbbbbbbb.jpg")));
    return rows;
}

// Builds a product in the shape of the server's download. An omitted photo still gives the key
// "photo", with an empty string. Unit and availability match what material() writes, so a product
// built with the same article, section and title counts as unchanged.
QJsonObject product(qint64 art, int parent, const QString& title, const QString& photo = {}) {
    return QJsonObject{{"article", double(art)}, {"idOfParentCategory", parent},
                       {"title", title},         {"available", true},
                       {"description", ""},      {"unit", "шт."},
                       {"photo", photo},         {"lastTimeChange", "2024-05-01T10:00:00"}};
}

// A shop database, a local catalog server and the sync window wired together, built anew by each
// test that needs them. The order of the members matters: window is constructed from shop.sql(),
// so shop must come first, and as members are destroyed in reverse, the window goes before the
// server and the database it uses.
struct SyncShop {
    ShopFixture shop;
    FakeCatalogServer server;
    TFormSync window;

    // The database must be open before setAddress() can run its UPDATE, so connect() comes first.
    // A shop that does not open ends the whole program through qFatal, since no test could say
    // anything useful after that.
    explicit SyncShop(const test_shop::ShopRows& rows = shopRows())
        : shop(rows, &AppHost::instance()), window(shop.sql()) {
        if (!shop.connect())
            qFatal("shop did not open");
        setAddress(QStringLiteral("127.0.0.1"), server.port());
        // With interval 0 the timer is due as soon as events are processed, so the tests do not
        // wait out the window's usual delay.
        window.Timer1->setInterval(0);
        // The server starts with the root category alone. Categories 2, 3 and 4 of the shop are
        // therefore all new to it, which a category run with these defaults answers with three
        // POSTs.
        server.categories = QJsonArray{QJsonObject{{"categoryOfId", 1},
                                                   {"idOfParentCategory", -1},
                                                   {"title", "Каталог"},
                                                   {"available", true}}};
        // Together with shopRows() this covers three cases: 101 is equal on both sides, 102 has
        // another title here than in the shop, and material 3 has no product at all. A full run
        // over it sends two products.
        server.products = {product(101, 2, "Цемент М500", "aaaaaaaaa.jpg"),
                           product(102, 2, "Шпатлёвка старая")};
        // Lists 101's photo as stored, so 101 needs no upload, while bbbbbbbbb.jpg of material 3
        // is absent and has to be sent.
        server.files = {"aaaaaaaaa.jpg"};
    }
    TSQL& sql() { return shop.sql(); }
    // Takes variants rather than a string and a number so that a test can store NULL for either
    // column. The exchange is switched on in any case, which leaves the address itself as the
    // reason when a run is refused.
    void setAddress(const QVariant& ip, const QVariant& port) {
        sql().SQL_Request("UPDATE _settings SET _apienable = 1, _IP = :ip, _Port = :port",
                          {{"ip", ip}, {"port", port}});
        // The UPDATE goes past the Q_settings dataset, so the dataset is read again here to show
        // the new address to whoever takes the settings from it.
        sql().Q_settings->refresh();
    }
    QVariant scalar(const QString& s) { return sql().SQL_Connection->scalar(s); }
    // Counts POSTs to whatever path: products, categories and photo uploads alike. Zero therefore
    // means that the run changed nothing on the server.
    int posts() const {
        int n = 0;
        for (const auto& r : server.requests)
            n += r.method == "POST";
        return n;
    }
};

// Turns requests into "METHOD target" lines with the query string kept, so one list comparison
// checks the number of requests, their order and their paging parameters, and a failure prints
// both lists in readable form.
QStringList targets(const QList<FakeCatalogServer::Request>& rs) {
    QStringList out;
    for (const auto& r : rs)
        out << QString::fromLatin1(r.method + ' ' + r.target);
    return out;
}

} // namespace

// Qt Test runs the private slots one after another; a slot with a matching _data slot runs once
// per row. The database tests each build their own SyncShop, so rows, server contents and recorded
// requests do not carry over from one to the next.
class TestSync : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test, so the locale is set before any shop or
    // window is built.
    void initTestCase() { useShopLocale(); }

    // The full mode: the downloads, then exactly the changed, the new and the photo-less rows.
    void fullRunPostsWhatDiffers() {
        SyncShop s;
        ScriptedDialogs dlg;
        // The answer has to be scripted before runMode(), because the message box comes up inside
        // that call. The text is a part of the message. The 2 counts the products sent, 102 and
        // the new one; the photo upload is not counted separately.
        dlg.expectMessage(QMessageBox::Ok, "Сихронизация успешно завершена! Обновлено - 2");
        s.window.runMode(2);
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(dlg.lastPrompt().caption, QString("Информация"));
        QVERIFY(!s.window.isVisible());
        // Fixes the order as well as the content: all three downloads come before the first POST,
        // the changed product goes before the new one, and a photo follows the product it belongs
        // to. The indexes used below rest on this list, with 3 the change, 4 the new product and 5
        // the upload.
        QCOMPARE(targets(s.server.requests),
                 (QStringList{"GET /api/v1/category?page=0&size=2460",
                              "GET /api/v1/product?page=0&size=2000",
                              "GET /api/v1/transfer/download/list", "POST /api/v1/product",
                              "POST /api/v1/product", "POST /api/v1/transfer/"}));
        const auto& changed = s.server.requests[3];
        QCOMPARE(changed.headers.value("content-type"),
                 QByteArray("application/json;charset=UTF-8"));
        // Compares the whole object, so an extra key fails the test too. In particular there is no
        // "photo" key, because material 2 has no photo.
        QCOMPARE(changed.json(), (QJsonObject{{"article", 102},
                                              {"idOfParentCategory", 2},
                                              {"title", "Шпатлевка"},
                                              {"available", true},
                                              {"description", ""},
                                              {"unit", "шт."}}));
        // Pure ASCII on the wire, Cyrillic as \u escapes.
        for (char c : changed.body)
            QVERIFY(uchar(c) < 0x80);
        // U+0428 is "Ш", the first letter of "Шпатлевка". This shows that the Cyrillic was
        // escaped, where the loop above would also pass if the letters had been dropped or
        // replaced.
        QVERIFY(changed.body.contains("\\u0428"));
        const auto& added = s.server.requests[4];
        // Article 0 tells the server that the product is new. The JSON carries just the name of
        // the photo; its bytes follow in the multipart request.
        QCOMPARE(added.json(), (QJsonObject{{"article", 0},
                                            {"idOfParentCategory", 3},
                                            {"title", "Эмаль белая"},
                                            {"available", true},
                                            {"description", ""},
                                            {"unit", "шт."},
                                            {"photo", "bbbbbbbbb.jpg"}}));
        // The article the server gave is the material's now.
        QCOMPARE(s.scalar("SELECT _ART FROM _MATERIALS WHERE _ID = 3").toInt(), 900001);
        const auto& upload = s.server.requests[5];
        QVERIFY(upload.headers.value("content-type").startsWith("multipart/form-data; boundary="));
        QVERIFY(upload.partHeaders.contains(
            "Content-Disposition: form-data; name=\"file\"; filename=\"bbbbbbbbb.jpg\""));
        QVERIFY(upload.partHeaders.contains("Content-Type: multipart/form-data"));
        QVERIFY(!upload.partHeaders.contains("charset"));
        // The blob must arrive byte for byte. Any text conversion between the database and the
        // request body would show here.
        QCOMPARE(upload.partBody, kPhoto3);
        // One connection for the run, and the session cookie sent back after the first answer.
        QCOMPARE(s.server.connectionsAccepted(), 1);
        QVERIFY(!s.server.requests[0].headers.contains("cookie"));
        // Starts at 1 because the first request cannot have a cookie yet: the session comes with
        // the answer to it.
        for (int i = 1; i < s.server.requests.size(); ++i)
            QVERIFY(
                s.server.requests[i].headers.value("cookie").contains("SESSION=fake-session-1"));
        // The staging table holds the server's list as downloaded, 101 and 102. The product posted
        // later in the run is not added to it.
        QCOMPARE(s.scalar("SELECT COUNT(*) FROM _TEMP_MAT").toInt(), 2);
        // The flag comes from the file list: aaaaaaaaa.jpg is in server.files, so the photo pass
        // leaves 101 out.
        QCOMPARE(s.scalar("SELECT _image_exist FROM _TEMP_MAT WHERE _ART = 101").toInt(), 1);

        // Everything is on the server now: a second run posts nothing.
        s.server.requests.clear();
        dlg.expectMessage(QMessageBox::Ok, "Обновлено - 0");
        s.window.runMode(2);
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(s.posts(), 0);
    }

    // A photo missing on the server is uploaded with its product; one the server holds is not.
    void photoPassUploadsMissingPhotos() {
        SyncShop s;
        // The product of 101 still names its photo, but the server no longer lists the file. The
        // file list must decide, not the name in the product.
        s.server.files.clear();
        // Gives material 2 the title the server has, which takes it out of the changed rows.
        // Material 3 is brought into line below, so 101 is left as the one row to send.
        s.sql().SQL_Request("UPDATE _MATERIALS SET _NAME = 'Шпатлёвка старая' WHERE _ID = 2");
        s.sql().SQL_Request("UPDATE _MATERIALS SET _ACTIVE = 0 WHERE _ID = 3");
        s.server.products.append(product(0, 3, "Эмаль белая"));
        // Material 3 gets article 77 and loses its photo, and the appended product is given the
        // same article and "available" false to match _ACTIVE = 0. With both sides equal, neither
        // the change, the new nor the photo pass has a reason to pick it.
        s.sql().SQL_Request(
            "UPDATE _MATERIALS SET _ART = 77, _IMAGE = NULL, _IMAGE_NAME = NULL WHERE _ID = 3");
        s.server.products.last()["article"] = 77;
        s.server.products.last()["available"] = false;
        ScriptedDialogs dlg;
        dlg.expectMessage(QMessageBox::Ok, "Обновлено - 1");
        s.window.runMode(2);
        QV_VERIFY_DIALOGS(dlg);
        const auto posts = s.server.requestsTo("POST", "/api/v1/");
        QCOMPARE(targets(posts), (QStringList{"POST /api/v1/product", "POST /api/v1/transfer/"}));
        QCOMPARE(posts[0].json().value("photo").toString(), QString("aaaaaaaaa.jpg"));
        QCOMPARE(posts[0].json().value("article").toInt(), 101);
        QCOMPARE(posts[1].partBody, kPhoto1);
        // 101 was posted for its photo and already had an article, so the answer must leave that
        // number as it was.
        QCOMPARE(s.scalar("SELECT _ART FROM _MATERIALS WHERE _ID = 1").toInt(), 101);
    }

    // A page holds 2000 products and the server has two besides the extra ones. 100 extra make
    // 102, which fit on page 0; 4500 make 4502, which need pages 0, 1 and 2, the last with 502
    // products.
    void pagesFollowTotalPages_data() {
        QTest::addColumn<int>("extra");
        QTest::addColumn<QStringList>("pages");
        QTest::newRow("one page") << 100 << QStringList{"page=0"};
        QTest::newRow("three pages") << 4500 << QStringList{"page=0", "page=1", "page=2"};
    }
    void pagesFollowTotalPages() {
        QFETCH(int, extra);
        QFETCH(QStringList, pages);
        SyncShop s;
        // Articles from 5000 up exist in no shop row. They are staged but cause no POST, so the
        // count in the message stays at 2 however many pages were read.
        for (int i = 0; i < extra; ++i)
            s.server.products.append(product(5000 + i, 2, QString("Товар %1").arg(i)));
        ScriptedDialogs dlg;
        dlg.expectMessage(QMessageBox::Ok, "Обновлено - 2");
        s.window.runMode(2);
        QV_VERIFY_DIALOGS(dlg);
        QStringList asked;
        // Six characters after the question mark are exactly "page=N" for a one-digit page. A row
        // with more than ten pages would need another way to cut.
        for (const auto& r : s.server.requestsTo("GET", "/api/v1/product"))
            asked << QString::fromLatin1(r.target.mid(r.target.indexOf('?') + 1, 6));
        QCOMPARE(asked, pages);
        // Checks that the pages add up in the staging table: with 4500 extra it must hold 4502
        // rows, so no page replaces the one before it.
        QCOMPARE(s.scalar("SELECT COUNT(*) FROM _TEMP_MAT").toInt(), extra + 2);
    }

    // A failed download or an answer of another shape ends the run with its own message before
    // anything is posted, and the staged list stays as it was.
    void serverFaultsStopBeforePosting_data() {
        // The fault travels as an int and is cast back in the test, which spares registering the
        // enum as a metatype. The rows hit the category, product and file downloads in turn, and
        // each message is just the part that tells that failure from the others.
        QTest::addColumn<int>("fault");
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QString>("message");
        QTest::newRow("category list error status")
            << int(Fault::ErrorStatus) << QByteArray("/api/v1/category") << "ошибкой 500";
        QTest::newRow("product list garbage")
            << int(Fault::Garbage) << QByteArray("/api/v1/product") << "не JSON";
        QTest::newRow("product list without data")
            << int(Fault::MissingData) << QByteArray("/api/v1/product") << "нет \"data\"";
        QTest::newRow("product list truncated")
            << int(Fault::Truncated) << QByteArray("/api/v1/product") << "не JSON";
        QTest::newRow("file list without data")
            << int(Fault::MissingData) << QByteArray("/api/v1/transfer/download") << "нет \"data\"";
        QTest::newRow("file list reset")
            << int(Fault::Reset) << QByteArray("/api/v1/transfer/download") << "соединения";
        QTest::newRow("slow product list")
            << int(Fault::Slow) << QByteArray("/api/v1/product") << "не ответил";
    }
    void serverFaultsStopBeforePosting() {
        QFETCH(int, fault);
        QFETCH(QByteArray, prefix);
        QFETCH(QString, message);
        SyncShop s;
        // Cuts the waiting to 400 ms so that the slow row ends quickly with "не ответил" instead
        // of holding up the tests for the usual timeout.
        s.window.setTimeouts(400, 400);
        // Article 555 is unknown to the server, so it can only survive if the staged list is left
        // untouched. The file list rows are the strictest: by then the products have already
        // arrived, and they still must not replace the old list.
        s.sql().SQL_INSERT_MAT_API({{"_ART", 555}, {"_NAME", "прежний"}});
        s.server.addFault(Fault(fault), prefix, 0, "GET");
        ScriptedDialogs dlg;
        dlg.expectMessage(QMessageBox::Ok, message);
        s.window.runMode(2);
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(dlg.lastPrompt().caption, QString("Ошибка"));
        QVERIFY(!s.window.isVisible());
        QCOMPARE(s.posts(), 0);
        QCOMPARE(joinedRows(*s.sql().SQL_Connection, "SELECT _ART FROM _TEMP_MAT ORDER BY _ID"),
                 QString("555"));
        // Material 3 would have been the new product of this run; its _ART still being 0 confirms
        // that nothing was written back.
        QCOMPARE(s.scalar("SELECT _ART FROM _MATERIALS WHERE _ID = 3").toInt(), 0);
    }

    // An answer beyond the cap is cut off and counts as a failed request.
    void replySizeIsCapped() {
        FakeCatalogServer server;
        // 200 products make a body far over 4096 bytes, while the first get() shows that the same
        // answer passes under the default cap. The cap is then the one thing that changed between
        // the two requests.
        for (int i = 0; i < 200; ++i)
            server.products.append(product(i + 1, 2, QString("Товар %1").arg(i)));
        ApiClient client;
        const QUrl url(
            QString("http://127.0.0.1:%1/api/v1/product?page=0&size=2000").arg(server.port()));
        QVERIFY(client.get(url).ok);
        client.setMaxReplyBytes(4096);
        const ApiClient::Reply r = client.get(url);
        QVERIFY(!r.ok);
        // The part received before the cut must not be handed out, or a caller could try to parse
        // half an answer.
        QVERIFY(r.body.isEmpty());
        QVERIFY2(r.error.startsWith("Ответ сервера больше"), qPrintable(r.error));
    }

    // Each body is well-formed JSON, so the refusal comes from the check of the shape and not from
    // the parser.
    void wrongShapesAreRefused_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("data not an object") << QByteArray("{\"data\":[1]}");
        QTest::newRow("content not an array") << QByteArray("{\"data\":{\"content\":{}}}");
        QTest::newRow("item not an object") << QByteArray("{\"data\":{\"content\":[5]}}");
        QTest::newRow("article a string")
            << QByteArray("{\"data\":{\"content\":[{\"article\":\"12\"}],\"totalPages\":1}}");
        // Converting 1.5 to an integer would silently turn it into another article, so a fraction
        // is refused instead of rounded.
        QTest::newRow("article a fraction")
            << QByteArray("{\"data\":{\"content\":[{\"article\":1.5}],\"totalPages\":1}}");
        // The number of pages decides how many requests follow. Taken at its word, this answer
        // would start a run of a hundred million downloads.
        QTest::newRow("too many pages")
            << QByteArray("{\"data\":{\"content\":[],\"totalPages\":100000000}}");
        QTest::newRow("negative pages")
            << QByteArray("{\"data\":{\"content\":[],\"totalPages\":-1}}");
    }
    void wrongShapesAreRefused() {
        QFETCH(QByteArray, body);
        QVector<SyncStaging::ServerProduct> products;
        int pages = 0;
        QString error;
        QVERIFY(!SyncProtocol::productPage(body, &products, &pages, &error));
        QVERIFY(error.startsWith("Сервер прислал ответ неожиданного вида"));
    }

    // An unusable photo name does not cost the product its place: both items are kept, the first
    // with an empty photo. A missing title likewise gives an empty string, whereas a wrong type,
    // as in wrongShapesAreRefused(), rejects the page.
    void serverNamesThatAreNoFilesCountAsMissing() {
        QVector<SyncStaging::ServerProduct> products;
        int pages = 0;
        QString error;
        QVERIFY(SyncProtocol::productPage("{\"data\":{\"content\":[{\"article\":7,\"photo\":\"../"
                                          "../etc/passwd\"},{\"article\":8}],\"totalPages\":1}}",
                                          &products, &pages, &error));
        QCOMPARE(products.size(), 2);
        QCOMPARE(products[0].photo, QString());
        QCOMPARE(products[1].title, QString());
        QStringList names;
        // In JSON "c\/d.jpg" is c/d.jpg, so the slash must be found after unescaping. Names with a
        // slash are dropped one by one without failing the list, while the quote in e"f.jpg is
        // accepted.
        QVERIFY(SyncProtocol::fileList(
            "{\"data\":[\"a.jpg\",\"../b.jpg\",\"c\\/d.jpg\",\"e\\\"f.jpg\"]}", &names, &error));
        QCOMPARE(names, (QStringList{"a.jpg", "e\"f.jpg"}));
    }

    // A read-back without a positive article leaves _ART alone, shows the send error, still
    // uploads the photo, and stops the product pass with the failure box.
    void wrongArticleLeavesArticleAlone() {
        SyncShop s;
        // The 2 picks the second product POST, the one for material 3. The first, for 102, is
        // answered normally, so the error belongs to the new product alone.
        s.server.addFault(Fault::WrongArticle, "/api/v1/product", 2, "POST");
        ScriptedDialogs dlg;
        // Two boxes are expected in this order: the send error during the run, then the closing
        // failure box, whose caption lastPrompt() checks.
        dlg.expectMessage(QMessageBox::Ok,
                          "Ошибка при отправке данных на сервер!. Сообщение - Сервер прислал");
        dlg.expectMessage(QMessageBox::Ok,
                          "Сихронизация НЕ завершена! В процессе возникли ошибки!");
        s.window.runMode(2);
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(dlg.lastPrompt().caption, QString("Ошибка синхронизации"));
        QCOMPARE(s.scalar("SELECT _ART FROM _MATERIALS WHERE _ID = 3").toInt(), 0);
        QCOMPARE(targets(s.server.requestsTo("POST", "/api/v1/")),
                 (QStringList{"POST /api/v1/product", "POST /api/v1/product",
                              "POST /api/v1/transfer/"}));
    }

    // A failed send of pass 0 ends the product pass at once; later passes do not run.
    void failedChangeSendStopsThePass() {
        SyncShop s;
        // The first product POST is the change of 102. Its failure leaves a single POST on record:
        // material 3 is neither posted nor has its photo uploaded.
        s.server.addFault(Fault::ErrorStatus, "/api/v1/product", 1, "POST");
        ScriptedDialogs dlg;
        dlg.expectMessage(QMessageBox::Ok, "Сихронизация НЕ завершена!");
        s.window.runMode(2);
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(s.server.requestsTo("POST", "/api/v1/").size(), 1);
    }

    void photoNamesThatAreNoFilesAreNotUploaded() {
        SyncShop s;
        // The name holds a path and a quote, and the quote would also break the filename="..."
        // part of the upload header. The material itself still goes out, so the count remains 2
        // and just the photo is left behind.
        s.sql().SQL_Request("UPDATE _MATERIALS SET _IMAGE_NAME = '../x\".jpg' WHERE _ID = 3");
        ScriptedDialogs dlg;
        dlg.expectMessage(QMessageBox::Ok, "Обновлено - 2");
        s.window.runMode(2);
        QV_VERIFY_DIALOGS(dlg);
        const auto posts = s.server.requestsTo("POST", "/api/v1/");
        QCOMPARE(targets(posts), (QStringList{"POST /api/v1/product", "POST /api/v1/product"}));
        // A missing key and an empty string both read as an empty QString here, so the check
        // accepts either form.
        QCOMPARE(posts[1].json().value("photo").toString(), QString());
    }

    // Mode 0: unchanged categories are not sent; a changed one goes with every key the server
    // gave except "lastTimeChange"; a new one with exactly the three keys.
    void categoryModeSendsChangedAndNew() {
        SyncShop s;
        // Category 2 differs from the shop by the case of one letter, "цемент" against "Цемент",
        // and that must already count as a change. Category 3 appears twice, first with the shop's
        // title; matching the later item would cause a needless POST. Category 4 is absent and
        // therefore new.
        s.server.categories = QJsonArray{QJsonObject{{"categoryOfId", 1},
                                                     {"idOfParentCategory", -1},
                                                     {"title", "Каталог"},
                                                     {"available", true},
                                                     {"lastTimeChange", "x"}},
                                         QJsonObject{{"categoryOfId", 2},
                                                     {"idOfParentCategory", 1},
                                                     {"title", "цемент"},
                                                     {"available", true},
                                                     {"lastTimeChange", "x"},
                                                     {"extra", 5}},
                                         QJsonObject{{"categoryOfId", 3},
                                                     {"idOfParentCategory", 1},
                                                     {"title", "Краски"},
                                                     {"available", true}},
                                         // Only the first item of an id is its match.
                                         QJsonObject{{"categoryOfId", 3},
                                                     {"idOfParentCategory", 1},
                                                     {"title", "Другое"},
                                                     {"available", true}}};
        ScriptedDialogs dlg;
        dlg.expectMessage(QMessageBox::Ok, "Сихронизация успешно завершена! Обновлено - 2");
        s.window.runMode(0);
        QV_VERIFY_DIALOGS(dlg);
        const auto posts = s.server.requestsTo("POST", "/api/v1/");
        QCOMPARE(targets(posts), (QStringList{"POST /api/v1/category", "POST /api/v1/category"}));
        // "extra" is a key the shop knows nothing about and must come back unchanged, so that a
        // rename here does not wipe data kept by the server. The title is the shop's.
        QCOMPARE(posts[0].json(), (QJsonObject{{"categoryOfId", 2},
                                               {"idOfParentCategory", 1},
                                               {"title", "Цемент"},
                                               {"available", true},
                                               {"extra", 5}}));
        // There is no "categoryOfId", since a new category has no number on the server yet.
        // "available" is false because category 4 is inactive.
        QCOMPARE(
            posts[1].json(),
            (QJsonObject{{"idOfParentCategory", 1}, {"title", "Новая"}, {"available", false}}));
        QCOMPARE(posts[0].headers.value("content-type"),
                 QByteArray("application/json;charset=UTF-8"));
        QCOMPARE(s.server.requestsTo("GET", "/api/v1/product").size(), 0);
    }

    void failedCategorySendIsNoSuccess() {
        SyncShop s;
        // Against the default server the shop's three categories are all new, and the first of
        // their POSTs fails. Unlike the product pass, the category pass goes on: three requests
        // are made, two are counted as done, and the run still ends with the failure box.
        s.server.addFault(Fault::ErrorStatus, "/api/v1/category", 1, "POST");
        ScriptedDialogs dlg;
        dlg.expectMessage(QMessageBox::Ok, "Сихронизация НЕ завершена!");
        s.window.runMode(0);
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(s.server.requestsTo("POST", "/api/v1/category").size(), 3);
        QCOMPARE(s.window.lastCounts().categories, 2);
    }

    // A product run downloads the categories but changes none on the server.
    void fullModeSendsNoCategory() {
        SyncShop s;
        // With an empty list every category of the shop would look new. A run that compared
        // categories in this mode would post them and fail the check below.
        s.server.categories = QJsonArray();
        ScriptedDialogs dlg;
        dlg.expectMessage(QMessageBox::Ok, "Обновлено - 2");
        s.window.runMode(2);
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(s.server.requestsTo("POST", "/api/v1/category").size(), 0);
        QCOMPARE(s.server.requestsTo("GET", "/api/v1/category").size(), 1);
    }

    // A products run without the download works on the list staged by the last full run.
    void productRunWithoutDownload() {
        SyncShop s;
        // Both rows equal the shop's materials, so no change is sent. _IMAGE is not given, which
        // makes 101's photo look missing although the server has the file: without the download
        // nobody corrects that, and the photo is sent again.
        s.sql().SQL_INSERT_MAT_API({{"_ART", 101},
                                    {"_ID_PARENT", 2},
                                    {"_NAME", "Цемент М500"},
                                    {"_DIMENSION", "шт."},
                                    {"_ACTIVE", true}});
        s.sql().SQL_INSERT_MAT_API({{"_ART", 102},
                                    {"_ID_PARENT", 2},
                                    {"_NAME", "Шпатлевка"},
                                    {"_DIMENSION", "шт."},
                                    {"_ACTIVE", true}});
        ScriptedDialogs dlg;
        // The new material, and 101's photo, which the staged list does not mark as stored.
        dlg.expectMessage(QMessageBox::Ok, "Обновлено - 2");
        s.window.runMode(1);
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(s.window.Label2->text(), QString("Тип синхронизации: НЕ полная"));
        QCOMPARE(s.window.Label3->text(), QString("Статус: завершено..."));
        QCOMPARE(s.server.requestsTo("GET", "/api/v1/product").size(), 0);
        QCOMPARE(s.server.requestsTo("GET", "/api/v1/transfer").size(), 0);
        QCOMPARE(s.scalar("SELECT COUNT(*) FROM _TEMP_MAT").toInt(), 2);
        // The number of GETs checked above is zero, so the decision to send rests on the staged
        // rows alone. Each photo goes right after its own product.
        QCOMPARE(targets(s.server.requestsTo("POST", "/api/v1/")),
                 (QStringList{"POST /api/v1/product", "POST /api/v1/transfer/",
                              "POST /api/v1/product", "POST /api/v1/transfer/"}));
    }

    // The columns are variants so that a row can hold NULL, as the settings table does before an
    // address is entered.
    void addressCheck_data() {
        QTest::addColumn<QVariant>("ip");
        QTest::addColumn<QVariant>("port");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ipv4") << QVariant("192.168.1.10") << QVariant(8080) << true;
        QTest::newRow("host name") << QVariant("catalog-1.local") << QVariant(80) << true;
        QTest::newRow("empty") << QVariant() << QVariant(8080) << false;
        QTest::newRow("path in address") << QVariant("1.2.3.4/x?") << QVariant(80) << false;
        QTest::newRow("user in address") << QVariant("a@1.2.3.4") << QVariant(80) << false;
        QTest::newRow("octet too big") << QVariant("999.1.1.1") << QVariant(80) << false;
        QTest::newRow("no port") << QVariant("10.0.0.1") << QVariant() << false;
        QTest::newRow("port 0") << QVariant("10.0.0.1") << QVariant(0) << false;
        // 40000 would be a possible TCP port, but it is over 32767, the largest value of the
        // SMALLINT column that stores it.
        QTest::newRow("port too big") << QVariant("10.0.0.1") << QVariant(40000) << false;
        QTest::newRow("port text") << QVariant("10.0.0.1") << QVariant("8o") << false;
    }
    void addressCheck() {
        QFETCH(QVariant, ip);
        QFETCH(QVariant, port);
        QFETCH(bool, valid);
        // An empty message means that the address is accepted. This check stands before the skip
        // below, so the row with the big port is still tested here on both engines.
        QCOMPARE(ApiAddress::checkMessage(ip, port).isEmpty(), valid);
        // The run refuses such an address before any request.
        if (testOnServer() && port.toInt() > 32767)
            QSKIP("The server's SMALLINT column refuses such a port before it is stored");
        SyncShop s;
        // "8o" cannot go into a numeric column, so NULL is stored for that row. NULL is refused as
        // well, and the rest of the test holds.
        s.setAddress(ip, port.toString() == "8o" ? QVariant() : port);
        // The valid addresses do not point to the fake server, so a run with them would try to
        // reach some other host. For these rows it is enough that they can be stored.
        if (valid)
            return;
        ScriptedDialogs dlg;
        // The common beginning of "Неверный адрес" and "Неверный порт" serves the rows of both
        // kinds.
        dlg.expectMessage(QMessageBox::Ok, "Неверный");
        s.window.runMode(2);
        QV_VERIFY_DIALOGS(dlg);
        QVERIFY(s.server.requests.isEmpty());
        QVERIFY(!s.window.isVisible());
    }

    void settingsWindowChecksTheAddress() {
        SyncShop s;
        s.sql().SQL_Request("UPDATE _settings SET _apienable = 0, _IP = NULL, _Port = NULL");
        s.sql().Q_settings->refresh();
        TFormAPISettings w(s.sql());
        QList<bool> buttons;
        // The hooks are set before FormCreate(), because that call already reports the stored
        // state through them: one false, as the exchange was switched off above.
        w.setSyncButtonsHook([&](bool on) { buttons << on; });
        bool mainShowing = true;
        w.setMainWindowShowing([&] { return mainShowing; });
        w.FormCreate();
        QCOMPARE(buttons, QList<bool>{false});
        QVERIFY(!w.cxDBTextEdit1->isEnabled());

        ScriptedDialogs dlg;
        // Execute() does not return until the window closes, so the steps are queued first and run
        // inside its event loop.
        QTimer::singleShot(0, &w, [&] {
            w.cxDBCheckBox1->setChecked(true);
            QVERIFY(w.cxDBTextEdit1->isEnabled());
            w.cxDBTextEdit1->setText("10.0.0.5/api");
            w.cxDBTextEdit2->setText("8080");
            // Each expected box is added just before the click that raises it. A refused address
            // must leave the window open and the table as it was, which is why _apienable is read
            // between the clicks.
            dlg.expectMessage(QMessageBox::Ok, "Неверный адрес");
            w.cxButton1->click();
            QVERIFY(w.isVisible());
            QVERIFY(!s.scalar("SELECT _apienable FROM _settings").toBool());
            w.cxDBTextEdit1->setText("10.0.0.5");
            w.cxDBTextEdit2->setText("40000");
            dlg.expectMessage(QMessageBox::Ok, "Неверный порт");
            w.cxButton1->click();
            w.cxDBTextEdit2->setText("8080");
            // The third click finds a valid address and port, stores them and closes the window,
            // which lets Execute() return Accepted.
            w.cxButton1->click();
        });
        QCOMPARE(w.Execute(), int(QDialog::Accepted));
        QV_VERIFY_DIALOGS(dlg);
        // Joining the three columns checks them in one comparison: switched on, the address, then
        // the port, with nothing left of the refused values.
        QCOMPARE(
            s.scalar("SELECT _apienable || '/' || _IP || '/' || _Port FROM _settings").toString(),
            QString("1/10.0.0.5/8080"));
        QCOMPARE(buttons.last(), true);

        // Switched off while the program runs: the address goes, the buttons are disabled.
        QTimer::singleShot(0, &w, [&] {
            w.cxDBCheckBox1->setChecked(false);
            w.cxButton1->click();
        });
        // The same window is opened a second time, so it must work from the settings it has just
        // stored.
        w.Execute();
        QVERIFY(s.scalar("SELECT _IP FROM _settings").isNull());
        QVERIFY(s.scalar("SELECT _Port FROM _settings").isNull());
        QVERIFY(!s.scalar("SELECT _apienable FROM _settings").toBool());
        QCOMPARE(buttons.last(), false);
        QVERIFY(!w.cxDBTextEdit1->isEnabled());
    }

    // "Сервер API" opens the settings window modally; the catalog windows' sync buttons start in
    // the state of the stored setting.
    void ribbonOpensApiSettings() {
        SyncShop s;
        TFormMain main(s.sql());
        TFormAPISettings settings(s.sql());
        QList<bool> buttons;
        Composition::connectSync(main, s.window, settings, [&](bool on) { buttons << on; });
        // connectSync() reports the stored state once while connecting. SyncShop has switched the
        // exchange on, hence a single true before anything is clicked.
        QCOMPARE(buttons, QList<bool>{true});
        QToolButton* b = main.Ribbon1->dxBarLargeButton26;
        QVERIFY(b->isEnabled());
        bool wasModal = false;
        // click() blocks while the settings window is open, so a repeating timer does the checks
        // from inside. It returns without doing anything until the window shows, then looks at the
        // fields and closes it with reject().
        QTimer closer;
        closer.setInterval(10);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (!settings.isVisible())
                return;
            wasModal = QApplication::activeModalWidget() == &settings;
            QCOMPARE(settings.cxDBTextEdit1->text(), QString("127.0.0.1"));
            QCOMPARE(settings.cxDBTextEdit2->text(), QString::number(s.server.port()));
            settings.reject();
        });
        closer.start();
        b->click();
        QVERIFY(wasModal);
        // Cancelling changes no setting, so the last state passed to the buttons is still true.
        QCOMPARE(buttons.last(), true);
    }

    // The catalog editor's "Синхронизировать" runs the categories, the materials editor's button
    // the full mode; both follow the exchange switch.
    void catalogWindowsStartTheirModes() {
        SyncShop s;
        TFormEditMaterials editor(s.sql());
        TFormCatalogEditor catalogEditor(s.sql());
        // The returned function switches the buttons of both windows together; it has the same
        // form as the hook that the settings window and connectSync() take.
        const std::function<void(bool)> buttons =
            Composition::connectCatalogSync(s.window, editor, catalogEditor);
        buttons(false);
        QVERIFY(!editor.syncButton()->isEnabled());
        QVERIFY(!named<QPushButton>(&catalogEditor, "cxButton5")->isEnabled());
        buttons(true);
        QVERIFY(editor.syncButton()->isEnabled());
        QVERIFY(named<QPushButton>(&catalogEditor, "cxButton5")->isEnabled());

        ScriptedDialogs dlg;
        // The count is left open, because this test is about which mode starts. That it was the
        // category mode shows in the requests: categories were asked for, products were not.
        dlg.expectMessage(QMessageBox::Ok, "Сихронизация успешно завершена! Обновлено - ");
        named<QPushButton>(&catalogEditor, "cxButton5")->click();
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(s.server.requestsTo("GET", "/api/v1/product").size(), 0);
        QVERIFY(!s.server.requestsTo("GET", "/api/v1/category").isEmpty());
    }

    // Q_Sync walks exactly the rows of the procedure.
    void datasetReturnsTheProcedureRows() {
        SyncShop s;
        // With 101 staged under another photo name, 102 staged without a unit and material 3 not
        // staged at all, the procedure has different kinds of rows to compare.
        s.sql().SQL_INSERT_MAT_API({{"_ART", 101},
                                    {"_ID_PARENT", 2},
                                    {"_NAME", "Цемент М500"},
                                    {"_DIMENSION", "шт."},
                                    {"_ACTIVE", true},
                                    {"_IMAGE", "zzz.jpg"}});
        s.sql().SQL_INSERT_MAT_API({{"_ART", 102}, {"_ID_PARENT", 2}, {"_NAME", "Шпатлевка"}});
        // Goes through the three parameter values and reads each result twice, once by calling the
        // procedure and once through the dataset. Row numbers are compared directly, so both ways
        // must also give the same order.
        for (int param = 0; param < 3; ++param) {
            const ProcResultSet rs = s.sql().call("Sync", {{"_param", param}});
            Dataset* q = s.sql().Q_Sync;
            // The dataset is closed before the parameter changes, so open() runs the procedure
            // again with the new value instead of keeping the rows of the previous round.
            q->close();
            q->setParam("_param", param);
            q->open();
            // Without this, rowCount() might cover just the rows fetched so far and not the whole
            // result.
            q->fetchAll();
            QCOMPARE(q->rowCount(), int(rs.rows.size()));
            for (int i = 0; i < q->rowCount(); ++i) {
                for (const char* f :
                     {"_ID", "_ID_PARENT", "_ART", "_NAME", "_DIMENSION", "_IMAGE_NAME"})
                    QCOMPARE(q->value(i, f).toString(), rs.value(i, f).toString());
                // The flag is compared as a bool, since two sources may spell the same truth value
                // differently as text.
                QCOMPARE(q->value(i, "_ACTIVE").toBool(), rs.value(i, "_ACTIVE").toBool());
            }
            q->close();
        }
    }
};

// With the widgets module in use, this macro creates a QApplication, which the windows need. The
// .moc file is included below because the Q_OBJECT class is defined in this .cpp and not in a
// header.
QTEST_MAIN(TestSync)
#include "tst_sync.moc"
