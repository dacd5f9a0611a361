#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTest>
#include <memory>
#include <stdexcept>

// Window tests reach controls the way a user's tools do: by the object name the window gives
// each of them, never through accessors a window would carry only for its tests.
//
//   named<QPushButton>(&window, "cxButton1")->click();
//   QVERIFY(!namedOrNull<QRadioButton>(&dialog, "pay3")); // a control the window must not have
//
// `named` looks at every descendant of `root` of type T. A missing or ambiguous name is a
// fault of the test or of the window, so it is reported through QTest::qFail at the caller's
// line and the lookup throws: the run stops there with that message instead of crashing on a
// null pointer a few lines later.

namespace widgets_test {

// Thrown after the failure was reported; nothing catches it but the test runner.
class WidgetLookupFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <class T> QList<T*> candidates(const QObject* root, const QString& objectName) {
    return root ? root->findChildren<T*>(objectName, Qt::FindChildrenRecursively) : QList<T*>();
}

template <class T> QString describe(const QObject* root, const QString& objectName) {
    const QString rootName = root ? QString::fromLatin1(root->metaObject()->className()) +
                                        QLatin1Char(' ') + root->objectName()
                                  : QStringLiteral("(no root)");
    return QStringLiteral("%1 \"%2\" in %3")
        .arg(QString::fromLatin1(T::staticMetaObject.className()), objectName, rootName.trimmed());
}

[[noreturn]] inline void fail(const QString& message, const char* file, int line) {
    const QByteArray text = message.toUtf8();
    QTest::qFail(text.constData(), file, line);
    throw WidgetLookupFailed(text.toStdString());
}

} // namespace widgets_test

// The one descendant of `root` of type T named `objectName`; fails the test when there is none
// or more than one.
template <class T>
T* named(const QObject* root, const QString& objectName, const char* file = __builtin_FILE(),
         int line = __builtin_LINE()) {
    const QList<T*> found = widgets_test::candidates<T>(root, objectName);
    if (found.size() == 1)
        return found.first();
    const QString what = widgets_test::describe<T>(root, objectName);
    widgets_test::fail(found.isEmpty()
                           ? QStringLiteral("No %1").arg(what)
                           : QStringLiteral("%1 of %2").arg(QString::number(found.size()), what),
                       file, line);
}

// The same for a control that may be absent: nullptr when there is none; more than one still
// fails the test.
template <class T>
T* namedOrNull(const QObject* root, const QString& objectName, const char* file = __builtin_FILE(),
               int line = __builtin_LINE()) {
    const QList<T*> found = widgets_test::candidates<T>(root, objectName);
    if (found.size() > 1)
        widgets_test::fail(
            QStringLiteral("%2 of %1")
                .arg(widgets_test::describe<T>(root, objectName), QString::number(found.size())),
            file, line);
    return found.isEmpty() ? nullptr : found.first();
}

// Windows a test holds in a std::unique_ptr.
template <class T, class Owner>
T* named(const std::unique_ptr<Owner>& root, const QString& objectName,
         const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return named<T>(static_cast<const QObject*>(root.get()), objectName, file, line);
}
template <class T, class Owner>
T* namedOrNull(const std::unique_ptr<Owner>& root, const QString& objectName,
               const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return namedOrNull<T>(static_cast<const QObject*>(root.get()), objectName, file, line);
}
