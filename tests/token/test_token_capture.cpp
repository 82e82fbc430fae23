#include <QtTest>
class TestTokenCapture : public QObject { Q_OBJECT };
QTEST_MAIN(TestTokenCapture)
#include "test_token_capture.moc"
