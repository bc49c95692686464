// The ending a save dialog appends to the name the operator typed.
#include "FileEnding.h"

#include <QtTest>

// Each row gives the path as typed, the ending to add and the path expected back from
// WithFileEnding.
class TestFileEnding : public QObject
{
    Q_OBJECT

private slots:
    void appended_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("given");
        // The rows show that the ending counts only as the last suffix of the file name, in any
        // case. A dot elsewhere, the letters without the dot, another suffix or the ending on a
        // folder still get it appended, while an empty name from a cancelled dialog stays empty.
        const QString p = QStringLiteral(".VODEZ");
        QTest::newRow("bare name") << "/d/survey1" << p << "/d/survey1.VODEZ";
        QTest::newRow("has it") << "/d/a.VODEZ" << p << "/d/a.VODEZ";
        QTest::newRow("has it in lower case") << "/d/a.vodez" << p << "/d/a.vodez";
        QTest::newRow("has it in mixed case") << "/d/a.Vodez" << p << "/d/a.Vodez";
        QTest::newRow("another ending") << "/d/survey1.txt" << p << "/d/survey1.txt.VODEZ";
        QTest::newRow("a dot inside the name") << "/d/line 1.5" << p << "/d/line 1.5.VODEZ";
        QTest::newRow("the letters without the dot") << "/d/surveyVODEZ" << p << "/d/surveyVODEZ.VODEZ";
        QTest::newRow("a folder with the ending") << "/d/old.VODEZ/survey1" << p << "/d/old.VODEZ/survey1.VODEZ";
        QTest::newRow("cancelled") << "" << p << "";
        QTest::newRow("export, bare name") << "/d/out" << ".usf" << "/d/out.usf";
        QTest::newRow("export, upper case") << "/d/OUT.USF" << ".usf" << "/d/OUT.USF";
    }
    void appended()
    {
        QFETCH(QString, typed);
        QFETCH(QString, ending);
        QFETCH(QString, given);
        QCOMPARE(WithFileEnding(typed, ending), given);
    }
};

// A core application is enough here, since WithFileEnding works on strings alone.
QTEST_GUILESS_MAIN(TestFileEnding)
#include "tst_fileending.moc"
