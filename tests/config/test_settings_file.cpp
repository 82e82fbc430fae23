#include <QtTest>
class TestSettingsFile : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
