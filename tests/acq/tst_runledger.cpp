// One sounding's bookkeeping on its own: after each road a run can take,
// which box may be acquiring, whose sets are still the run's, whether a stop
// is awaited, and which box must be told to stop again once the run is let
// go.

#include "RunLedger.h"

#include <QtTest>

class TstRunLedger : public QObject
{
    Q_OBJECT
private slots:
    void roadsOfARun_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<bool>("mayRun");
        QTest::addColumn<QString>("kept");      // boxes whose sets are still the run's
        QTest::addColumn<bool>("settled");      // no stop awaits an answer
        QTest::addColumn<QString>("owed");      // boxes told again once the run is let go
        QTest::newRow("nothing started") << "" << false << "" << true << "";
        QTest::newRow("started") << "start" << true << "" << true << "RT";
        QTest::newRow("single acquisition in") << "start in" << false << "" << true << "";
        QTest::newRow("stopped, nothing answered") << "start stopR stopT" << false << "" << false << "RT";
        QTest::newRow("stopped, both answered") << "start stopR stopT answerR answerT" << false << "" << true << "";
        QTest::newRow("stopped, the receiver answered") << "start stopR stopT answerR" << false << "" << false << "T";
        // A continuous run stopped: each box's sets are the run's until it
        // answers, or until they are kept no more.
        QTest::newRow("stopped keeping") << "start keepR keepT" << false << "RT" << false << "RT";
        QTest::newRow("stopped keeping, transmitter answered") << "start keepR keepT answerT" << false << "R" << false << "R";
        QTest::newRow("stopped keeping, kept no more") << "start keepR keepT nomore" << false << "" << false << "RT";
        // A link that closes: nothing more comes from its box; the run asks
        // no more of it, the box itself owes its stop.
        QTest::newRow("receiver's link closed while running") << "start closeR" << true << "" << true << "T";
        QTest::newRow("link closed before the stop was answered") << "start keepR keepT closeT" << false << "R" << false << "R";
        QTest::newRow("link closed after the stop was answered") << "start stopT answerT closeT" << true << "" << true << "R";
    }

    void roadsOfARun()
    {
        QFETCH(QString, road);
        QFETCH(bool, mayRun);
        QFETCH(QString, kept);
        QFETCH(bool, settled);
        QFETCH(QString, owed);
        RunLedger run(25.0, 25, 1, false, true, 1000);
        QString owedOnClose;
        for (const QString& step : road.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const RunLedger::Box box = step.endsWith(QLatin1Char('R')) ? RunLedger::Receiver : RunLedger::Transmitter;
            if (step == QLatin1String("start"))
                run.started();
            else if (step == QLatin1String("in"))
                run.acquisitionIn();
            else if (step == QLatin1String("nomore"))
                run.keepNoMore();
            else if (step.startsWith(QLatin1String("stop")))
                run.stopSent(box, false);
            else if (step.startsWith(QLatin1String("keep")))
                run.stopSent(box, true);
            else if (step.startsWith(QLatin1String("answer")))
                run.stopAnswered(box);
            else if (step.startsWith(QLatin1String("close")))
                QCOMPARE(run.letGo(box), step != QLatin1String("closeT") || !road.contains("answerT"));
            else
                QFAIL("unknown step");
        }
        QCOMPARE(run.mayRun(), mayRun);
        QString keeps;
        if (run.keeps(RunLedger::Receiver))
            keeps += QLatin1Char('R');
        if (run.keeps(RunLedger::Transmitter))
            keeps += QLatin1Char('T');
        QCOMPARE(keeps, kept);
        QCOMPARE(run.stopsSettled(), settled);
        // Letting go asks each box once: afterwards the run owes nothing.
        QString owes;
        if (run.letGo(RunLedger::Receiver))
            owes += QLatin1Char('R');
        if (run.letGo(RunLedger::Transmitter))
            owes += QLatin1Char('T');
        QCOMPARE(owes, owed);
        QVERIFY(!run.letGo(RunLedger::Receiver) && !run.letGo(RunLedger::Transmitter));
        QVERIFY(!run.mayRun() && run.stopsSettled());
        QVERIFY(!run.keeps(RunLedger::Receiver) && !run.keeps(RunLedger::Transmitter));
    }
};

QTEST_GUILESS_MAIN(TstRunLedger)
#include "tst_runledger.moc"
