#include <QtTest>
class TestDebtors : public QObject { Q_OBJECT };
QTEST_MAIN(TestDebtors)
#include "tst_debtors.moc"
