// What may be stored as a material's photo, and under which name.

#include "data/Photos.h"
#include "support/Pictures.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Encodes in memory; quality -1 is Qt's default for the format. A format Qt cannot write leaves
// the result empty, which nameTellsStoredFormat() checks before going on.
QByteArray encode(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// Builds an opaque picture whose colours change from pixel to pixel by a fixed formula, so equal
// sizes give equal pictures and the encoded data is not one flat colour.
QImage picture(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgba((x * 7 + y) & 255, (x ^ y) & 255, (y * 3) & 255, 255));
    return image;
}

// Reads the dimensions through the image reader without building a QImage; bytes that are no
// picture give an invalid size, which matches none of the expected ones.
QSize sizeOf(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).size();
}

} // namespace

class TestPhotos : public QObject {
    Q_OBJECT
private slots:
    // A picture within the limits must come back byte for byte: encoding it again would lose
    // quality and change the name, which is computed from the bytes.
    void smallPictureKeptAsIs() {
        const QByteArray bytes = encode(picture(300, 200), "png");
        const Photos::Accepted a = Photos::accept(bytes);
        QVERIFY(a.ok);
        QCOMPARE(a.bytes, bytes);
        QCOMPARE(a.name, Photos::imageName(bytes));
    }

    // The stored name's extension is the stored bytes' format: JPEG and PNG are kept as they
    // came, any other format is stored as JPEG.
    void nameTellsStoredFormat_data() {
        QTest::addColumn<QByteArray>("format");
        // True when the stored bytes must be identical to the ones handed in, false when they must
        // have been converted.
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("extension");
        QTest::newRow("jpeg") << QByteArray("jpg") << true << ".jpg";
        QTest::newRow("png") << QByteArray("png") << true << ".png";
        QTest::newRow("bmp") << QByteArray("bmp") << false << ".jpg";
    }
    void nameTellsStoredFormat() {
        QFETCH(QByteArray, format);
        QFETCH(bool, kept);
        QFETCH(QString, extension);
        const QByteArray bytes = encode(picture(120, 80), format.constData());
        QVERIFY(!bytes.isEmpty());
        const Photos::Accepted a = Photos::accept(bytes);
        QVERIFY(a.ok);
        QCOMPARE(a.bytes == bytes, kept);
        // FF D8 is the marker that opens every JPEG, so this checks the content itself and not
        // just the extension.
        if (!kept)
            QVERIFY(a.bytes.startsWith("\xff\xd8"));
        QCOMPARE(sizeOf(a.bytes), QSize(120, 80));
        // Thirteen characters are nine for the name proper and four for ".jpg" or ".png".
        QCOMPARE(a.name.size(), 13);
        QVERIFY2(a.name.endsWith(extension), qPrintable(a.name));
        // The name belongs to the stored bytes. For the BMP row these differ from the input, so
        // naming the picture by what arrived would fail here.
        QCOMPARE(a.name, Photos::imageName(a.bytes));
    }

    // A large photo a camera turned by its orientation tag is stored upright when it is
    // scaled down (the re-encoded JPEG carries no tag).
    void turnedPhotoStoredUpright() {
        // Orientation 6 asks for a quarter turn clockwise: 2400 x 1200 stands upright as 1200 x
        // 2400 and then shrinks to 1000 x 2000.
        const QByteArray bytes = Pictures::jpegWithOrientation(Pictures::twoColours(2400, 1200), 6);
        const Photos::Accepted a = Photos::accept(bytes);
        QVERIFY(a.ok);
        QImage stored;
        QVERIFY(stored.loadFromData(a.bytes));
        QCOMPARE(stored.size(), QSize(1000, 2000));
        // The samples are taken well inside the two halves, and the threshold of 200 leaves room
        // for JPEG loss. Red above blue shows that the turn went the right way.
        QVERIFY(stored.pixelColor(500, 200).red() > 200);
        QVERIFY(stored.pixelColor(500, 1800).blue() > 200);
    }

    void refused_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("not a picture at all");
        // Forty bytes keep the JPEG signature but no picture data, so looking at the signature
        // alone would not be enough to refuse it.
        QByteArray truncated = encode(picture(200, 200), "jpg");
        truncated.truncate(40);
        QTest::newRow("truncated jpeg") << truncated;
    }
    void refused() {
        QFETCH(QByteArray, bytes);
        const Photos::Accepted a = Photos::accept(bytes);
        QVERIFY(!a.ok);
        QVERIFY(!a.error.isEmpty());
        // A refusal must hand back no bytes, so a caller that stores them has nothing to store by
        // mistake.
        QVERIFY(a.bytes.isEmpty());
    }

    // A JPEG kept as it came is checked by decoding it at a reduced size: a damaged one is
    // taken or refused exactly as decoding it whole takes or refuses it.
    void damagedJpegJudgedAsWhole_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray whole = encode(picture(320, 240), "jpg", 85);
        // The cuts run from the bare two-byte signature to a file that lacks only its two-byte end
        // marker.
        for (int cut : {2, 20, 150, 400, 1000, int(whole.size()) / 2, int(whole.size()) - 2})
            QTest::addRow("cut at %d", cut) << whole.left(cut);
        for (int at :
             {0, 3, 25, 100, 180, 300, 700, int(whole.size()) / 2, int(whole.size()) - 1}) {
            QByteArray damaged = whole;
            // The bound keeps the loop inside the array when the damage starts near the end; at
            // the last byte only that one is changed. XOR with a non-zero value alters each byte
            // it touches.
            for (int i = at; i < qMin(at + 8, int(damaged.size())); ++i)
                damaged[i] = char(damaged[i] ^ 0x5a);
            QTest::addRow("bytes %d-%d flipped", at, at + 7) << damaged;
        }
        QTest::addRow("intact") << whole;
    }
    void damagedJpegJudgedAsWhole() {
        QFETCH(QByteArray, bytes);
        QImage full;
        // The full decode is the reference. The rows do not say which damage is acceptable, only
        // that accept() must reach the same verdict.
        const bool decodes = full.loadFromData(bytes) && !full.isNull();
        const Photos::Accepted a = Photos::accept(bytes);
        QCOMPARE(a.ok, decodes);
        if (a.ok)
            QCOMPARE(a.bytes, bytes);
    }

    // A picture file the user chose: a real one is taken; a pipe, a device, a folder, an empty
    // or a huge file is refused by its real reason without hanging or filling the memory.
    void pictureFileChecked_data() {
        // Must come first: the row added below relies on the kind and reason columns that this
        // helper sets up.
        addHostileFileRows();
        QTest::newRow("picture") << QByteArray("picture") << QString();
    }
    void pictureFileChecked() {
        QFETCH(QByteArray, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("фото.jpg"));
        // PNG data goes into a file named .jpg, so the file has to be judged by its content and
        // kept unchanged.
        const QByteArray png = encode(picture(30, 20), "png");
        if (kind == "picture") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(png);
        } else {
            // The size passed is one byte over the limit, the smallest size that counts as too
            // large.
            QVERIFY(makeHostileFile(kind, path, Photos::MaxFileBytes + 1));
        }
        const Photos::Accepted a = Photos::acceptFile(path);
        // An empty reason marks the row that must be accepted; the others go on to the refusal
        // checks.
        if (reason.isEmpty()) {
            QVERIFY2(a.ok, qPrintable(a.error));
            QCOMPARE(a.bytes, png);
            return;
        }
        QVERIFY(!a.ok);
        QVERIFY2(a.error.contains(reason), qPrintable(a.error));
        // The message must name the file as well as the reason, so the user can tell which one was
        // meant.
        QVERIFY2(a.error.contains(path), qPrintable(a.error));
    }

    void largePictureReencoded() {
        const QByteArray bytes = encode(picture(2600, 1300), "png");
        const Photos::Accepted a = Photos::accept(bytes);
        QVERIFY(a.ok);
        // The longer side comes down to 2000 and the proportions stay: 2600 x 1300 becomes 2000 x
        // 1000.
        QCOMPARE(sizeOf(a.bytes), QSize(2000, 1000));
        QVERIFY(a.bytes.startsWith("\xff\xd8"));
        QVERIFY(a.bytes.size() <= Photos::MaxStoredBytes);
        QCOMPARE(a.name, Photos::imageName(a.bytes));
    }

    // A bare name is one that cannot lead out of its folder: separators, "..", a drive prefix,
    // line breaks, an empty name and an overlong one are all refused, while non-Latin letters are
    // fine.
    void bareNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("bare");
        QTest::newRow("photo") << QStringLiteral("a1b2c3d4e.jpg") << true;
        QTest::newRow("cyrillic") << QStringLiteral("цемент.jpg") << true;
        QTest::newRow("parent") << QStringLiteral("../x.jpg") << false;
        QTest::newRow("dots") << QStringLiteral("..") << false;
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd") << false;
        QTest::newRow("backslash") << QStringLiteral("a\\b.jpg") << false;
        // On Windows "C:x.jpg" means a file in the current folder of drive C, although it contains
        // no slash.
        QTest::newRow("drive") << QStringLiteral("C:x.jpg") << false;
        QTest::newRow("newline") << QStringLiteral("a\r\nb.jpg") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("long") << QString(300, QLatin1Char('a')) << false;
    }
    void bareNames() {
        QFETCH(QString, name);
        QFETCH(bool, bare);
        QCOMPARE(Photos::isBareFileName(name), bare);
    }
};

QTEST_GUILESS_MAIN(TestPhotos)
#include "tst_photos.moc"
