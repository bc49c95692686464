// The pairing of transmitter and receiver sets on its own: arrivals given as
// box, push number and receive time; what it pairs and drops is compared
// with the pushes the boxes made. Links that stall, lag, jitter or lose a
// push are laid out by a small model of two boxes pushing one set per
// sounding time.

#include "PairingContract.h"
#include "SetPairing.h"

#include <QRandomGenerator>
#include <QSet>
#include <QRegularExpression>
#include <QStringList>
#include <QtTest>

#include <algorithm>

namespace {

struct Arrival
{
    bool send;
    int push;
    qint64 ms;
};

// One step the pairing took: a pair of the two pushes given, or a drop of
// the one push given (the other 0), with whether it is marked (a step the
// times do not vouch for, which the controller logs) and what it announced.
struct Made
{
    int send = 0;
    int recv = 0;
    SetPairing::Reason reason = SetPairing::Reason::InStep;
    bool doubtful = false;
    int otherReading = 0;
    SetPairing::Decision decision;
};

// What the pairing made of a run of arrivals: pairs as "send-recv" push
// numbers, drops as "S3" or "R3", in the order they were decided.
struct Outcome
{
    QStringList pairs;
    QStringList dropped;
    QList<Made> steps;
};

using PairingContract::reasonName;

Outcome pairUp(const QList<Arrival>& arrivals, int pushMs, bool noMoreSets)
{
    SetPairing pairing;
    QList<int> sends;
    QList<int> recvs;
    Outcome out;
    const bool trace = qEnvironmentVariableIsSet("VODEZ_PAIRING_TRACE");
    auto apply = [&](const QVector<SetPairing::Decision>& steps) {
        for (const SetPairing::Decision& d : steps) {
            Made made{0, 0, d.reason, d.Doubtful(), d.otherReading, d};
            const SetPairing::Step step = d.step;
            if (step == SetPairing::Step::Pair) {
                made.send = sends.takeFirst();
                made.recv = recvs.takeFirst();
                out.pairs << QStringLiteral("%1-%2").arg(made.send).arg(made.recv);
            } else if (step == SetPairing::Step::DropSend) {
                made.send = sends.takeFirst();
                out.dropped << QStringLiteral("S%1").arg(made.send);
            } else {
                made.recv = recvs.takeFirst();
                out.dropped << QStringLiteral("R%1").arg(made.recv);
            }
            out.steps << made;
            if (trace)
                qInfo("  -> %d-%d %s%s other %d off %lld", made.send, made.recv, reasonName(d.reason),
                      made.doubtful ? " (marked)" : "", d.otherReading, d.lagOffMs);
        }
    };
    for (const Arrival& a : arrivals) {
        if (trace)
            qInfo("%s%d@%lld", a.send ? "S" : "R", a.push, a.ms);
        pairing.Add(a.send ? SetPairing::Box::Send : SetPairing::Box::Recv, a.ms);
        (a.send ? sends : recvs) << a.push;
        apply(pairing.TakeContinuous(pushMs));
        if (pairing.Waiting(SetPairing::Box::Send) != sends.size()
            || pairing.Waiting(SetPairing::Box::Recv) != recvs.size())
            qFatal("the pairing lost count of the waiting sets");
    }
    if (noMoreSets) {
        if (trace)
            qInfo("no more sets");
        apply(pairing.TakeContinuous(pushMs, true));
    }
    return out;
}

// The steps of a run the controller logs, as "2-2 LagChanged*" (marked),
// "drop S3 GapInArrivals* -1" (with the other reading it announces, and the
// pushes apart all readings so far allow where they reach beyond it:
// "[-1..1]"), "untimed" and "timed" where the times stop or start to tell;
// steps that neither mark nor announce are left out.
QString said(const Outcome& out)
{
    QStringList steps;
    for (const Made& m : out.steps) {
        const SetPairing::Decision& d = m.decision;
        const bool timing = d.timing != SetPairing::Decision::Timing::Same;
        if (!d.Doubtful() && !d.Announces() && !timing)
            continue;
        QString s = m.send && m.recv ? QStringLiteral("%1-%2").arg(m.send).arg(m.recv)
                                     : QStringLiteral("drop %1%2").arg(m.send ? "S" : "R").arg(m.send + m.recv);
        s += QLatin1Char(' ') + QLatin1String(reasonName(d.reason));
        if (d.Doubtful())
            s += QLatin1Char('*');
        if (d.otherReading != 0)
            s += QStringLiteral(" %1%2").arg(d.otherReading > 0 ? "+" : "").arg(d.otherReading);
        if (d.otherReading != 0 && (d.readingsLeast < qMin(0, d.otherReading) || d.readingsMost > qMax(0, d.otherReading)))
            s += QStringLiteral(" [%1..%2]").arg(d.readingsLeast).arg(d.readingsMost);
        if (d.timing == SetPairing::Decision::Timing::Untimed)
            s += QStringLiteral(" untimed");
        else if (timing)
            s += QStringLiteral(" timed");
        steps << s;
    }
    return steps.join(QStringLiteral(", "));
}

// "S1@0 R1@4 S2@1000": box, push number and receive time, in arrival order.
QList<Arrival> parse(const QString& script)
{
    QList<Arrival> out;
    for (const QString& token : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int at = token.indexOf(QLatin1Char('@'));
        out << Arrival{token.startsWith(QLatin1Char('S')), token.mid(1, at - 1).toInt(), token.mid(at + 1).toLongLong()};
    }
    return out;
}

// Two boxes pushing the same acquisition every pushMs, from push 1 on,
// through links of their own.
struct Links
{
    int pushMs = 1000;         // the sounding time
    int everyMs = 0;           // how often the boxes push, when not every sounding time
    int pushes = 16;
    qint64 sendLatency = 3;
    qint64 recvLatency = 3;
    int jitter = 0;            // extra delay of each set, 0..jitter ms
    int jitterFrom = 0;        // the pushes over which the links jitter
    int calmFrom = 0;          // (0: to the last)
    quint32 seed = 17;         // of the jitter
    QString held;              // the boxes whose link stalls: "S", "R" or both
    qint64 holdFrom = 0;       // the stall, in ms from the first push's start
    qint64 holdMs = 0;
    QChar skipper;             // the box that skips a push, and which
    int skipped = 0;
    QString skips;             // more skipped pushes: "R5 S7"
    QChar stepped;             // the box whose link's latency changes for good
    int stepFrom = 0;          // from this push on
    qint64 stepMs = 0;         // by this much (negative: faster)
};

bool skips(const Links& l, QChar box, int push)
{
    if (box == l.skipper && push == l.skipped)
        return true;
    return l.skips.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(QStringLiteral("%1%2").arg(box).arg(push));
}

// The pushes a stall of the links held back, those a box skipped while its
// link was stalled, and those that came close behind what a stall released
// (less than half a push after it, as a held set would): where a skip hides
// in a stall, only these may be paired or dropped otherwise than the boxes
// pushed them.
QSet<int> heldPushes(const Links& l, const QList<Arrival>& arrivals)
{
    QSet<int> held;
    const int every = l.everyMs > 0 ? l.everyMs : l.pushMs;
    for (const bool send : {true, false}) {
        const qint64 latency = send ? l.sendLatency : l.recvLatency;
        bool behind = false;
        qint64 last = 0;
        for (const Arrival& a : arrivals) {
            if (a.send != send)
                continue;
            const qint64 pushed = qint64(a.push) * every + latency;
            behind = (a.ms > pushed + l.jitter) || (behind && 2 * (a.ms - last) < every);
            if (behind)
                held.insert(a.push);
            last = a.ms;
        }
    }
    for (int k = 1; k <= l.pushes; ++k) {
        const qint64 pushed = qint64(k) * every;
        if ((skips(l, QLatin1Char('S'), k) || skips(l, QLatin1Char('R'), k)) && pushed >= l.holdFrom - every
            && pushed < l.holdFrom + l.holdMs + every)
            held.insert(k);
    }
    return held;
}

QList<Arrival> arrivalsOf(const Links& l)
{
    QRandomGenerator rng(l.seed);
    const int every = l.everyMs > 0 ? l.everyMs : l.pushMs;
    QList<Arrival> out;
    for (const QChar box : {QLatin1Char('S'), QLatin1Char('R')}) {
        qint64 last = -1;
        for (int k = 1; k <= l.pushes; ++k) {
            if (skips(l, box, k))
                continue;
            qint64 ms = qint64(k) * every + (box == QLatin1Char('S') ? l.sendLatency : l.recvLatency)
                + qint64(rng.bounded(l.jitter + 1));
            if (k < l.jitterFrom || (l.calmFrom > 0 && k >= l.calmFrom))
                ms = qint64(k) * every + (box == QLatin1Char('S') ? l.sendLatency : l.recvLatency);
            if (box == l.stepped && k >= l.stepFrom)
                ms += l.stepMs;
            if (l.held.contains(box) && ms >= l.holdFrom && ms < l.holdFrom + l.holdMs)
                ms = l.holdFrom + l.holdMs;
            // A link delivers in order; what a stall held comes one set after the other.
            ms = qMax(ms, last + 1);
            last = ms;
            out << Arrival{box == QLatin1Char('S'), k, ms};
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Arrival& a, const Arrival& b) { return a.ms < b.ms; });
    return out;
}

// The arrivals of links as a script: "S1@3 R1@3 S2@1003 ...".
QString scriptOf(const Links& l)
{
    QStringList out;
    for (const Arrival& a : arrivalsOf(l))
        out << QStringLiteral("%1%2@%3").arg(a.send ? "S" : "R").arg(a.push).arg(a.ms);
    return out.join(QLatin1Char(' '));
}

} // namespace

Q_DECLARE_METATYPE(Links)

class TstSetPairing : public QObject
{
    Q_OBJECT
private slots:
    void scripted_data();
    void scripted();
    void doubtsSaid_data();
    void doubtsSaid();
    void stalledLinkPairsEverySet_data();
    void stalledLinkPairsEverySet();
    void skippedPushLosesOnlyItsPair_data();
    void skippedPushLosesOnlyItsPair();
    void linkBehaviours_data();
    void linkBehaviours();
    void readingsAlike_data();
    void readingsAlike();
    void singleKeepsItsRule_data();
    void singleKeepsItsRule();
};

void TstSetPairing::scripted_data()
{
    QTest::addColumn<int>("pushMs");
    QTest::addColumn<QString>("arrivals");
    QTest::addColumn<bool>("noMoreSets");
    QTest::addColumn<QString>("pairs");
    QTest::addColumn<QString>("dropped");

    QTest::newRow("in step, either box first")
        << 1000 << "S1@0 R1@2 R2@1001 S2@1003 S3@2000 R3@2000" << false << "1-1 2-2 3-3" << "";
    // What a stall held pairs once its box's next set shows the link where
    // it was: a skip and the link turned faster would look alike until then.
    QTest::newRow("a receiver held back, then catching up")
        << 1000 << "S1@0 R1@1 S2@1000 S3@2000 S4@3000 R2@3500 R3@3501 R4@3502" << false << "1-1" << "";
    QTest::newRow("a receiver held back, then catching up and on cadence")
        << 1000 << "S1@0 R1@1 S2@1000 S3@2000 S4@3000 R2@3500 R3@3501 R4@3502 S5@4000 R5@4001 S6@5000 R6@5001 S7@6000 R7@6001"
        << false << "1-1 2-2 3-3 4-4 5-5 6-6 7-7" << "";
    // Held back for less than a sounding, a set alone cannot tell a stall
    // from a skipped push: the box's next set does.
    QTest::newRow("a lone set held back waits for its box's next")
        << 1000 << "S1@0 R1@1 S2@1000 S3@2000 R2@2700" << false << "1-1" << "";
    // Whether the stall hid a skipped push shows one push after it, once
    // the box is on cadence again: its sets wait until then. By times alone
    // R3 and R4 may be one push late or the pushes after a skip; the pairs
    // after the stall follow the skip, and the stall's pairs are marked.
    QTest::newRow("a lone set held back, its box's next close behind")
        << 1000 << "S1@0 R1@1 S2@1000 S3@2000 R2@2700 R3@3001 S4@3000 R4@4000" << false << "1-1" << "";
    QTest::newRow("a lone set held back, its box's next close behind, then on cadence")
        << 1000 << "S1@0 R1@1 S2@1000 S3@2000 R2@2700 R3@3001 S4@3000 R4@4000 S5@4000 R5@5000" << false
        << "1-1 2-2 3-3 5-4" << "S4";
    QTest::newRow("the receiver skips push 2")
        << 1000 << "S1@0 R1@1 S2@1000 S3@2000 R3@2001 S4@3000 R4@3001" << false << "1-1 3-3 4-4" << "S2";
    // The run ends while the transmitter's link holds its last sets, and the
    // receiver skipped push 5: its last set, on its phase, counts as push 6
    // since the transmitter's held sets show that push too.
    QTest::newRow("the run ends in a stall, the other box's last set past a skip")
        << 1000 << "S1@0 R1@2 S2@1000 R2@1002 S3@2000 R3@2002 S4@3000 R4@3002 R6@5002 S5@6300 S6@6301" << true
        << "1-1 2-2 3-3 4-4 6-6" << "S5";
    QTest::newRow("the transmitter skips push 2")
        << 1000 << "S1@0 R1@1 R2@1001 S3@2000 R3@2001 R4@3001 S4@3002" << false << "1-1 3-3 4-4" << "R2";
    QTest::newRow("the receiver skips two pushes")
        << 1000 << "S1@0 R1@1 S2@1000 S3@2000 S4@3000 R4@3001 S5@4000 R5@4001" << false << "1-1 4-4 5-5"
        << "S2 S3";
    // A receiver 600 ms behind the transmitter all along is in step with it.
    QTest::newRow("a link slower for good")
        << 1000 << "S1@0 R1@600 S2@1000 R2@1600 S3@2000 R3@2600 S4@3000 R4@3600" << false
        << "1-1 2-2 3-3 4-4" << "";
    QTest::newRow("a link slower for good, held back at the start")
        << 1000 << "S1@0 S2@1000 S3@2000 R1@2500 R2@2501 R3@2600 S4@3000 R4@3600 S5@4000 R5@4600" << false
        << "1-1 2-2 3-3 4-4 5-5" << "";
    // Kept sets of a run whose boxes have stopped: nothing more will tell.
    QTest::newRow("no more sets: the lone late set is paired in order")
        << 1000 << "S1@0 R1@1 S2@1000 R2@9000" << true << "1-1 2-2" << "";
    QTest::newRow("no more sets: a skipped push the sets on time show")
        << 1000 << "S1@0 R1@1 S2@1000 S3@2000 R3@2001" << true << "1-1 3-3" << "S2";
    QTest::newRow("no more sets: a set without partner stays")
        << 1000 << "S1@0 R1@1 S2@1000" << true << "1-1" << "";
    // Pushes within a link's jitter of each other: each box's order alone.
    QTest::newRow("short pushes pair in order")
        << 100 << "S1@0 R1@1 S2@100 S3@200 R2@210 R3@211 S4@300 R4@301 S5@400 R5@401" << false << "1-1 2-2 3-3 4-4 5-5" << "";
}

void TstSetPairing::scripted()
{
    QFETCH(int, pushMs);
    QFETCH(QString, arrivals);
    QFETCH(bool, noMoreSets);
    QFETCH(QString, pairs);
    QFETCH(QString, dropped);
    const Outcome out = pairUp(parse(arrivals), pushMs, noMoreSets);
    QCOMPARE(out.pairs.join(QLatin1Char(' ')), pairs);
    QCOMPARE(out.dropped.join(QLatin1Char(' ')), dropped);
}

void TstSetPairing::doubtsSaid_data()
{
    // What the times cannot vouch for is marked or announced where it is
    // decided, and what they do vouch for is not: each row one reading,
    // the line the controller logs for it hangs on the mark.
    QTest::addColumn<int>("pushMs");
    QTest::addColumn<QString>("arrivals");
    QTest::addColumn<bool>("noMoreSets");
    QTest::addColumn<QString>("said");
    QTest::newRow("a receiver slower from the start")
        << 1000 << "S1@0 R1@600 S2@1000 R2@1600 S3@2000 R3@2600 S4@3000 R4@3600 S5@4000 R5@4600" << false
        << "1-1 FirstLag* +1";
    QTest::newRow("a receiver turning 0.8 push slower")
        << 1000 << "S1@0 R1@2 S2@1000 R2@1002 S3@2000 R3@2002 S4@3000 R4@3002 S5@4000 R5@4802 S6@5000 R6@5802 S7@6000 R7@6802 S8@7000 R8@7802" << false
        << "5-5 SlowerOrSkipped* +1";
    // A lag that moved by less than a push, which no gap shows: marked only
    // where sets a push apart could come that near.
    QTest::newRow("the run's last lag a third of a push off, the jitter untold")
        << 1000 << "S1@0 R1@2 S2@1000 R2@1002 S3@1900 R3@2240" << true << "3-3 LagChanged*";
    QTest::newRow("a lag a third of a push off, nearer than a push")
        << 1000 << "S1@0 R1@2 S2@1000 R2@1002 S3@2000 R3@2002 S4@3000 R4@3002 S5@4000 R5@4002 S6@4940 R6@5250 S7@6000 R7@6002 S8@7000 R8@7002" << false << "";
    // The run's first lag is judged against the jitter once the arrivals
    // tell it, not before: within it, in step; beyond it, announced.
    QTest::newRow("a receiver 0.3 push later, the transmitter's link jittering by 0.25 push")
        << 1000 << "S1@0 R1@300 S2@1250 R2@1300 S3@2100 R3@2300 S4@3000 R4@3300 S5@4200 R5@4300 S6@5050 R6@5300 S7@6000 R7@6300" << false << "";
    QTest::newRow("a receiver 0.3 push later, the transmitter's link jittering by 0.1 push")
        << 1000 << "S1@0 R1@300 S2@1100 R2@1300 S3@2050 R3@2300 S4@3000 R4@3300 S5@4100 R5@4300 S6@5050 R6@5300 S7@6000 R7@6300" << false
        << "1-1 FirstLag* +1";
    // A box's first set a push after the other's, its next close behind:
    // its link held the first, or that box's first push is missing and its
    // link turned a push faster. Taken as held, and said.
    QTest::newRow("the transmitter's first push missing, its link a push faster from push 3")
        << 1000 << "R1@1003 R2@2003 S2@2003 S3@2004 R3@3003 S4@3004 R4@4003 S5@4004 R5@5003 S6@5004 R6@6003 S7@6004" << false
        << "2-1 FirstHeld* -1";
    // The same box's first set held, its link 0.3 push slower for good: the
    // first lag after the stall is marked, but its reading is the one the
    // held set said, not a second.
    QTest::newRow("the transmitter's first set held, its link 0.3 push slower")
        << 1000 << "R1@0 R2@1000 S1@1250 S2@1300 R3@2000 S3@2300 R4@3000 S4@3300 R5@4000 S5@4300 R6@5000 S6@5300" << false
        << "1-1 FirstHeld* -1, 3-3 FirstLag*";
    // A later skip is a reading of its own, and both readings together
    // allow the points from two pushes before to one after.
    QTest::newRow("the receiver's first two pushes missing, the transmitter's second and seventh")
        << 1000 << "S1@0 S3@2000 R3@2002 S4@3000 R4@3002 S5@4000 R5@4002 S6@5000 R6@5002 R7@6002 S8@7000 R8@7002 S9@8000 R9@8002" << false
        << "drop S1 FirstPushMissing* -2, drop R7 GapInArrivals* +1 [-2..1]";
    QTest::newRow("the receiver's first push missing")
        << 1000 << "S1@0 S2@1000 R2@1002 S3@2000 R3@2002 S4@3000 R4@3002 S5@4000 R5@4002 S6@5000 R6@5002" << false
        << "drop S1 FirstPushMissing* -1";
    QTest::newRow("the run ends while the receiver's link holds its sets")
        << 1000 << "S1@0 R1@2 S2@1000 R2@1002 S3@2000 R3@2002 S4@3000 R4@3002 S5@4000 S6@5000 S7@6000 R5@6500 R6@6501" << true
        << "5-5 EndedInStall*, 6-6 EndedInStall*";
    // A set held about a push, its box's next set close behind it with the
    // link moved: a stall, or a skip and the link turned faster.
    QTest::newRow("the receiver skips push 5, its link 0.8 push faster from push 7")
        << 1000 << "S1@0 R1@2 S2@1000 R2@1002 S3@2000 R3@2002 S4@3000 R4@3002 S5@4000 S6@5000 R6@5002 R7@5202 S7@6000 R8@6202 S8@7000 R9@7202 S9@8000 R10@8202 S10@9000" << false
        << "5-6 HeldOrSkipped* +1";
    // The first set of a box whose first push is missing, late by its
    // link's jitter: the first lag decides, not the set's lateness.
    QTest::newRow("the receiver's first push missing, the transmitter's first set late")
        << 1000 << "S1@280 S2@1000 R2@1002 S3@2150 R3@2002 S4@3050 R4@3002 S5@4200 R5@4002 S6@5010 R6@5002 S7@6100 R7@6002" << false
        << "drop S1 FirstPushMissing* -1";
    // Links that jitter by half a push tell the cadence, over the run's
    // first pushes, to a few percent: a count allows for that, and says
    // where the push after is as near as the one counted.
    QTest::newRow("the receiver skips push 7, jitter 0.6 push")
        << 100 << "R1@1026 S1@1031 S2@1151 R2@1152 S3@1263 R3@1277 S4@1402 R4@1419 S5@1506 R5@1531 S6@1627 R6@1628 S7@1755 R8@1844 S8@1875 R9@1932 S9@1977 R10@2063 S10@2078 S11@2179 R11@2187 S12@2295 R12@2322" << false
        << "drop S7 GapInArrivals* -1";
    // A set before its push's time was held by nothing, however close
    // behind its box's previous set: its link turned faster, and counted
    // from it, the box's next set shows the push it skipped.
    QTest::newRow("the receiver's link 0.76 push faster from push 11, the receiver skipping push 12")
        << 160 << "R1@1200 S1@1208 R2@1374 S2@1391 R3@1561 S3@1565 R4@1744 S4@1756 R5@1931 S5@1941 R6@2103 S6@2117 R7@2294 S7@2298 R8@2472 S8@2491 R9@2663 S9@2667 R10@2845 S10@2859 R11@2893 S11@3041 S12@3222 R13@3246 S13@3401 R14@3434 S14@3581 R15@3625 S15@3775 R16@3805 S16@3949 R17@3987" << false
        << "drop S12 GapInArrivals* -1";
    // Before the sets at their usual time tell the cadence, the gaps do:
    // all of them of about a push, the short ones of a jittery link as well.
    QTest::newRow("the receiver's first push missing, its link 0.34 push faster from push 3, jitter 0.28 push")
        << 160 << "S1@1083 S2@1293 R2@1297 R3@1397 S3@1442 R4@1565 S4@1600 R5@1730 S5@1792 R6@1895 S6@1942 R7@2059 S7@2146 R8@2241 S8@2292 R9@2427 S9@2480 R10@2587 S10@2661 R11@2747 S11@2835 R12@2941 S12@3004 R13@3116 S13@3139" << false
        << "drop S1 FirstPushMissing* -1";
    // Over the first few arrivals of links that jitter by half a push, a set
    // past its count beyond the jitter they tell is said, not taken in
    // silence as its link turned slower.
    QTest::newRow("the receiver skips push 5, jitter 0.5 push from the first push")
        << 100 << "S1@1037 R1@1061 S2@1158 R2@1185 S3@1263 R3@1279 S4@1391 R4@1401 S5@1498 R6@1577 S6@1594 R7@1693 S7@1698 S8@1811 R8@1816 S9@1927 R9@1968 R10@2055 S10@2063 S11@2142 R11@2187 S12@2254 R12@2265 S13@2357 R13@2398" << false
        << "5-6 LateOrSkipped* +1, 9-10 InStep untimed";
    QTest::newRow("the receiver skips push 5, jitter 0.4 push, the first arrivals telling 0.2")
        << 100 << "S1@1068 R1@1081 S2@1219 R2@1225 S3@1341 R3@1354 R4@1494 S4@1500 S5@1617 R6@1719 S6@1758 R7@1871 S7@1883 R8@2008 S8@2013 R9@2129 S9@2175 R10@2254 S10@2283" << false
        << "5-6 LateOrSkipped* +1";
    QTest::newRow("the receiver skips push 5, jitter 0.6 push")
        << 400 << "R1@1382 S1@1410 S2@1788 R2@1792 S3@2187 R3@2311 S4@2615 R4@2738 S5@3077 R6@3295 S6@3517 R7@3809 S7@3827 R8@4139 S8@4147 R9@4533 S9@4623 R10@4908 S10@4980" << false
        << "5-6 LateOrSkipped* +1, 6-7 InStep untimed";
    // Each box skipping one of the run's last pushes leaves its last set
    // as late as a stall the stop came in would.
    // The stop in a stall in which its box skipped a push: the box
    // delivered fewer of those pushes than the other, and its last set
    // comes pushes late.
    QTest::newRow("the run ends while the transmitter's link holds its set after a skip")
        << 1000 << "S1@0 R1@2 S2@1000 R2@1002 S3@2000 R3@2002 S4@3000 R4@3002 S5@4000 R5@4002 S6@5000 R6@5002 S7@6000 R7@6002 S8@7000 R8@7002 R9@8002 R10@9002 S10@10000" << true
        << "10-9 EndedInStall*";
    QTest::newRow("each box skips one of the last two pushes, jitter 0.15 push")
        << 1000 << "S1@0 R1@100 R2@1050 S2@1150 S3@2050 R3@2140 R4@3010 S4@3120 R5@4100 S6@5080" << true << "6-5 Unconfirmed*";
    QTest::newRow("each box skips one of the last two pushes, jitter 0.45 push")
        << 400 << "R1@1365 S1@1443 R2@1794 S2@1837 R3@2329 S3@2379 R4@2696 S4@2842 R5@3184 S5@3213 R6@3653 S6@3663 S7@4159 R7@4209 R8@4657 S8@4687 S9@5041 R9@5147 R10@5471 S10@5524 S11@6062 R12@6386" << true
        << "11-12 LastPastCount*";
    // Both boxes skipping a push, one after the other, leave gaps of two
    // pushes alike: they are no cadence.
    QTest::newRow("each box skips one of the first pushes, one after the other")
        << 160 << "R1@1184 S1@1187 S2@1417 R2@1421 R3@1652 S4@1878 R5@2105 S5@2109 S6@2317 R6@2335 S7@2547 R7@2568 S8@2778 R8@2799 S9@3008 R9@3034 S10@3239 R10@3262" << false
        << "drop R3 GapInArrivals* +1, drop S4 GapInArrivals* -1 [-1..1]";
    // A link 0.9 push slower can read as a set held by a stall and a skip
    // after it; where the other box skipped that push as well, nothing is
    // dropped, and the pair after the skip says the other reading.
    QTest::newRow("the transmitter's link 0.9 push slower from push 9, the receiver skipping push 10")
        << 160 << "S1@1035 R1@1049 S2@1199 R2@1206 S3@1361 R3@1374 S4@1523 R4@1535 S5@1683 R5@1694 S6@1846 R6@1856 S7@2008 R7@2022 S8@2172 R8@2178 R9@2345 S9@2479 S10@2643 R11@2665 S11@2803 R12@2833 S12@2966 R13@2997 S13@3129 R14@3156 S14@3292 R15@3319" << false
        << "9-9 SkipInStall*, 10-11 SkipInStall* +1";
    QTest::newRow("each box skips one of the last two pushes, jitter 0.3 push, the last set just past its count")
        << 100 << "S1@1142 R1@1146 S2@1253 R2@1289 S3@1409 R3@1424 R4@1536 S4@1537 S5@1666 R5@1686 S6@1818 R6@1827 S7@1958 R7@1969 S8@2092 R8@2117 S9@2229 R9@2250 S10@2366 R10@2376 R11@2537 S12@2675" << true
        << "12-11 LastPastCount*";
    // A stall the stop came in that released more than the last set alone
    // holds its box's sets in order, however the links jitter.
    QTest::newRow("the run ends while the receiver's link holds its last two sets, jitter 0.15 push")
        << 1000 << "S1@0 R1@45 R2@1005 S2@1150 S3@2060 R3@2135 R4@3055 S4@3120 S5@4030 R5@4155 R6@5025 S6@5140 S7@6010 R7@6105 R8@7065 S8@7090 S9@8070 S10@9020 R9@9700 R10@9701" << true
        << "";
    // A skip while each box's order alone pairs shows once the links time
    // again: the lag a whole push off. (The first set the jitter holds more
    // than half a push, while the arrivals still tell little jitter, may as
    // well be the push after: said too.)
    Links wild;
    wild.pushes = 60;
    wild.jitter = 700;
    wild.jitterFrom = 4;
    wild.calmFrom = 28;
    wild.skipper = QLatin1Char('S');
    wild.skipped = 20;
    QTest::newRow("a skip while the links are too jittery to time") << 1000 << scriptOf(wild) << false
        << "4-4 LateOrSkipped* +1, 6-6 InStep untimed, drop R38 LagShifted* +1 [0..2] timed";
}

void TstSetPairing::doubtsSaid()
{
    QFETCH(int, pushMs);
    QFETCH(QString, arrivals);
    QFETCH(bool, noMoreSets);
    QFETCH(QString, said);
    const Outcome out = pairUp(parse(arrivals), pushMs, noMoreSets);
    QCOMPARE(::said(out), said);
}

void TstSetPairing::stalledLinkPairsEverySet_data()
{
    QTest::addColumn<Links>("links");
    auto row = [](const QString& name, Links l) { QTest::newRow(qPrintable(name)) << l; };
    for (const int pushMs : {1000, 400}) {
        for (const char* box : {"S", "R"}) {
            // Stalls of up to 10 s, starting anywhere within a push.
            for (const qint64 holdMs : {qint64(pushMs) * 6 / 10, qint64(pushMs), qint64(pushMs) * 15 / 10,
                                        qint64(2500), qint64(10000)}) {
                for (const int phase : {0, pushMs / 3, pushMs * 2 / 3}) {
                    Links l;
                    l.pushMs = pushMs;
                    l.pushes = int((4 * pushMs + holdMs) / pushMs) + 8;
                    l.held = QLatin1String(box);
                    l.holdFrom = 3 * pushMs + phase;
                    l.holdMs = holdMs;
                    row(QStringLiteral("%1 ms pushes, %2 held %3 ms from +%4").arg(pushMs).arg(box).arg(holdMs).arg(phase),
                        l);
                    l.jitter = pushMs / 8;
                    row(QStringLiteral("%1 ms pushes, %2 held %3 ms from +%4, jittery")
                            .arg(pushMs).arg(box).arg(holdMs).arg(phase),
                        l);
                }
            }
            Links first;
            first.pushMs = pushMs;
            first.held = QLatin1String(box);
            first.holdMs = 2500 + pushMs;
            row(QStringLiteral("%1 ms pushes, %2 held from the first push").arg(pushMs).arg(box), first);
            Links slow = first;
            slow.holdMs = 0;
            (QLatin1String(box) == QLatin1String("S") ? slow.sendLatency : slow.recvLatency) = pushMs * 6 / 10;
            row(QStringLiteral("%1 ms pushes, %2 slower for good").arg(pushMs).arg(box), slow);
        }
        // Boxes that need a while between their acquisitions.
        Links slower;
        slower.pushMs = pushMs;
        slower.everyMs = pushMs * 14 / 10;
        slower.held = QStringLiteral("R");
        slower.holdFrom = 3 * slower.everyMs + pushMs / 3;
        slower.holdMs = 2500;
        row(QStringLiteral("%1 ms pushes every %2 ms, R held 2500 ms").arg(pushMs).arg(slower.everyMs), slower);
        // A save that keeps the event loop from the links: both deliver
        // late, one box's sets all before the other's.
        Links save;
        save.pushMs = pushMs;
        save.held = QStringLiteral("SR");
        save.holdFrom = 3 * pushMs + pushMs / 2;
        save.holdMs = 477;
        row(QStringLiteral("%1 ms pushes, a 477 ms save").arg(pushMs), save);
    }
}

void TstSetPairing::stalledLinkPairsEverySet()
{
    // Nothing is lost: every set is paired with its own partner, and none
    // waits once the links deliver in step again.
    QFETCH(Links, links);
    const Outcome out = pairUp(arrivalsOf(links), links.pushMs, false);
    QStringList all;
    for (int k = 1; k <= links.pushes; ++k)
        all << QStringLiteral("%1-%1").arg(k);
    QCOMPARE(out.pairs, all);
    QCOMPARE(out.dropped, QStringList());
    // (f) A stall whose box comes back on cadence with the count it should
    // have is harmless: nothing is marked, but where a link is slower from
    // the start, the run's first pair says so.
    for (const Made& m : out.steps) {
        QVERIFY2(!m.doubtful || m.reason == SetPairing::Reason::FirstLag,
                 qPrintable(QStringLiteral("pair %1-%2 marked (%3)").arg(m.send).arg(m.recv).arg(reasonName(m.reason))));
    }
}

void TstSetPairing::skippedPushLosesOnlyItsPair_data()
{
    QTest::addColumn<Links>("links");
    for (const int pushMs : {1000, 400}) {
        for (const QChar box : {QLatin1Char('S'), QLatin1Char('R')}) {
            for (const int jitter : {0, pushMs / 8}) {
                for (const qint64 latency : {qint64(3), qint64(pushMs) * 4 / 10}) {
                    Links l;
                    l.pushMs = pushMs;
                    l.jitter = jitter;
                    (box == QLatin1Char('S') ? l.recvLatency : l.sendLatency) = latency;
                    l.skipper = box;
                    l.skipped = 6;
                    QTest::newRow(qPrintable(QStringLiteral("%1 ms pushes, %2 skips, partner %3 ms later, jitter %4")
                                                 .arg(pushMs).arg(box).arg(latency).arg(jitter)))
                        << l;
                    l.everyMs = pushMs * 14 / 10;
                    QTest::newRow(qPrintable(QStringLiteral("%1 ms pushes every %2 ms, %3 skips, partner %4 ms later, jitter %5")
                                                 .arg(pushMs).arg(l.everyMs).arg(box).arg(latency).arg(jitter)))
                        << l;
                }
            }
        }
    }
}

void TstSetPairing::skippedPushLosesOnlyItsPair()
{
    QFETCH(Links, links);
    const Outcome out = pairUp(arrivalsOf(links), links.pushMs, false);
    QStringList all;
    for (int k = 1; k <= links.pushes; ++k) {
        if (k != links.skipped)
            all << QStringLiteral("%1-%1").arg(k);
    }
    QCOMPARE(out.pairs, all);
    const QChar partner = links.skipper == QLatin1Char('S') ? QLatin1Char('R') : QLatin1Char('S');
    QCOMPARE(out.dropped, QStringList{QStringLiteral("%1%2").arg(partner).arg(links.skipped)});
}

namespace {

// What a row of linkBehaviours asks beyond every pair being marked where it
// differs from the truth.
enum Expect {
    Exact = 1,        // every push both boxes delivered is paired with its own partner
    Harmless = 2,     // and nothing is marked
    OnlyHeld = 4,     // only the pushes a stall held may come out otherwise, and only their pairs are marked
    RunEnds = 8,      // the run ends: what waits is decided
    OneAnnounce = 16, // exactly one step announces a reading the times could not tell from another
};

} // namespace

void TstSetPairing::linkBehaviours_data()
{
    // Links and boxes as a field laptop's Wi-Fi and a busy box may behave,
    // against what the boxes pushed. In every row, a pair whose sets are not
    // partners is marked (a step the controller logs), or follows a step
    // that announced its shift, with no step between that marks or
    // announces. Rows marked Exact also pair every push both boxes delivered with
    // its own partner and drop every set whose partner was skipped, and
    // nothing else; where a box skipped a push while its link was stalled
    // (OnlyHeld), only the pushes the stall held may come out otherwise, and
    // only their pairs are marked. Harmless rows mark nothing.
    QTest::addColumn<Links>("links");
    QTest::addColumn<int>("expect");
    auto row = [](const QString& name, const Links& l, int expect) { QTest::newRow(qPrintable(name)) << l << expect; };
    for (const int pushMs : {1000, 400}) {
        for (const QChar box : {QLatin1Char('S'), QLatin1Char('R')}) {
            const QChar other = box == QLatin1Char('S') ? QLatin1Char('R') : QLatin1Char('S');
            for (const int jitter : {0, pushMs / 8}) {
                // A route change or a loaded box: one link's latency moves
                // by a good part of a sounding time mid-run, and stays so.
                // Its own box's gaps show it: 0.6 push faster marks nothing;
                // 0.7 push slower puts its sets nearer the push after than
                // their own, as a skip with the link 0.3 push faster would:
                // said once.
                for (const int tenths : {-6, 7}) {
                    Links l;
                    l.pushMs = pushMs;
                    l.pushes = 30;
                    l.jitter = jitter;
                    const qint64 start = tenths > 0 ? 3 : pushMs * -tenths / 10 + 3;
                    l.sendLatency = l.recvLatency = start;
                    l.stepped = box;
                    l.stepFrom = 5;
                    l.stepMs = qint64(pushMs) * tenths / 10;
                    row(QStringLiteral("%1 ms pushes, %2 %3 by 0.%4 push from push 5, jitter %5")
                            .arg(pushMs).arg(box).arg(tenths > 0 ? "slower" : "faster").arg(qAbs(tenths)).arg(jitter),
                        l, Exact | (tenths > 0 ? OneAnnounce : Harmless));
                }
                // Two skips close together, one of each box.
                for (const int second : {6, 7}) {
                    Links l;
                    l.pushMs = pushMs;
                    l.jitter = jitter;
                    l.skips = QStringLiteral("%1%2 %3%4").arg(box).arg(5).arg(other).arg(second);
                    row(QStringLiteral("%1 ms pushes, skips %2, jitter %3").arg(pushMs).arg(l.skips).arg(jitter), l, Exact);
                }
                // (a) Both links stall together (the laptop's Wi-Fi), the
                // receiver's link 0.2 push slower than the transmitter's, so
                // that what the stall releases comes at another lag than the
                // usual one; a push skipped after the stall, right after it
                // or a little later.
                for (const qint64 holdMs : {qint64(pushMs) * 12 / 10, qint64(pushMs) * 15 / 10, qint64(pushMs) * 18 / 10,
                                            qint64(2500), qint64(6000)}) {
                    for (const int after : {1, 2, 3}) {
                        Links l;
                        l.pushMs = pushMs;
                        l.jitter = jitter;
                        l.recvLatency = 3 + pushMs / 5;
                        l.held = QStringLiteral("SR");
                        l.holdFrom = 4 * pushMs + pushMs / 3;
                        l.holdMs = holdMs;
                        l.pushes = int((l.holdFrom + holdMs) / pushMs) + 12;
                        l.skipper = box;
                        l.skipped = int((l.holdFrom + holdMs) / pushMs) + after;
                        row(QStringLiteral("(a) %1 ms pushes, both held %2 ms, %3 skips push %4, jitter %5")
                                .arg(pushMs).arg(holdMs).arg(box).arg(l.skipped).arg(jitter),
                            l, Exact);
                    }
                }
                // (d) A lasting latency step of about a whole push: by times
                // alone a skipped push, announced once as both.
                Links step;
                step.pushMs = pushMs;
                step.pushes = 30;
                step.jitter = jitter;
                step.stepped = box;
                step.stepFrom = 8;
                step.stepMs = qint64(pushMs) * 8 / 10;
                row(QStringLiteral("(d) %1 ms pushes, %2 0.8 push slower from push 8, jitter %3").arg(pushMs).arg(box).arg(jitter),
                    step, OneAnnounce);
            }
            // A skip while the same link is stalled, mid-run and in the first
            // pushes of a run: (e) which of the stall's pushes lost a partner
            // cannot be told, so the stall's pairs are named, and only they.
            for (const qint64 holdMs : {qint64(1000), qint64(3000), qint64(6000)}) {
                for (const qint64 from : {qint64(pushMs) + pushMs / 3, qint64(3) * pushMs, qint64(3) * pushMs + pushMs * 2 / 3}) {
                    Links l;
                    l.pushMs = pushMs;
                    l.held = box;
                    l.holdFrom = from;
                    l.holdMs = holdMs;
                    l.pushes = int((from + holdMs) / pushMs) + 10;
                    l.skipper = box;
                    // The middle one of the pushes the stall holds.
                    const int first = int((from - 3 + pushMs - 1) / pushMs);
                    const int last = int((from + holdMs - 4) / pushMs);
                    l.skipped = (first + last) / 2;
                    row(QStringLiteral("%1 ms pushes, %2 held %3 ms from %4 ms, skipping push %5")
                            .arg(pushMs).arg(box).arg(holdMs).arg(from).arg(l.skipped),
                        l, OnlyHeld);
                }
            }
            // The operator stops, or the run ends for want of data: what
            // still waits is what both boxes delivered.
            Links late;
            late.pushMs = pushMs;
            late.jitter = pushMs / 8;
            (box == QLatin1Char('S') ? late.sendLatency : late.recvLatency) = pushMs * 4 / 10;
            row(QStringLiteral("%1 ms pushes, %2 later, the run ends").arg(pushMs).arg(box), late, Exact | RunEnds);
            Links tail = late;
            tail.skipper = box;
            tail.skipped = tail.pushes - 1;
            row(QStringLiteral("%1 ms pushes, %2 skips the push before the last, the run ends").arg(pushMs).arg(box),
                tail, Exact | RunEnds);
            Links held = late;
            held.held = box;
            held.holdFrom = qint64(held.pushes) * pushMs - pushMs / 2;
            held.holdMs = pushMs * 9 / 10;
            row(QStringLiteral("%1 ms pushes, %2's last set held, the run ends").arg(pushMs).arg(box), held, Exact | RunEnds);

            // (b) Both links jitter by up to 0.3 and 0.4 of a push, and a
            // box skips one push: each box's own gaps still count its pushes.
            // At 0.3 every pair is exact; at 0.4 none is left unmarked.
            for (const int tenths : {3, 4}) {
                // VODEZ_PAIRING_SEEDS=N tries N seeds instead of five.
                const int seeds = qMax(5, qEnvironmentVariableIntValue("VODEZ_PAIRING_SEEDS"));
                for (quint32 seed = 1; seed <= quint32(seeds); ++seed) {
                    for (const int skipped : {6, 17}) {
                        Links l;
                        l.pushMs = pushMs;
                        l.pushes = 30;
                        l.jitter = pushMs * tenths / 10;
                        l.seed = seed;
                        l.skipper = box;
                        l.skipped = skipped;
                        row(QStringLiteral("(b) %1 ms pushes, jitter 0.%2 push, %3 skips push %4, seed %5")
                                .arg(pushMs).arg(tenths).arg(box).arg(skipped).arg(seed),
                            l, tenths == 3 ? Exact : 0);
                        // (f) the same links without the skip: nothing to mark.
                        if (skipped == 6) {
                            Links calm = l;
                            calm.skipper = QChar();
                            calm.skipped = 0;
                            row(QStringLiteral("(f) %1 ms pushes, jitter 0.%2 push, seed %3").arg(pushMs).arg(tenths).arg(seed)
                                    + (box == QLatin1Char('S') ? QString() : QStringLiteral(", again")),
                                calm, Exact | Harmless);
                        }
                    }
                }
            }
            // (c) A box's first push missing, and, alike by times alone, one
            // link a whole push slower from the start: the run's first pair
            // announces the reading taken.
            for (const int jitter : {0, pushMs / 8}) {
                Links first;
                first.pushMs = pushMs;
                first.pushes = 30;
                first.jitter = jitter;
                first.skipper = box;
                first.skipped = 1;
                row(QStringLiteral("(c) %1 ms pushes, %2's first push missing, jitter %3").arg(pushMs).arg(box).arg(jitter),
                    first, Exact | OneAnnounce);
                Links apart;
                apart.pushMs = pushMs;
                apart.pushes = 30;
                apart.jitter = jitter;
                (box == QLatin1Char('S') ? apart.sendLatency : apart.recvLatency) = pushMs + 3;
                row(QStringLiteral("(c) %1 ms pushes, %2 a push slower from the start, jitter %3").arg(pushMs).arg(box).arg(jitter),
                    apart, OneAnnounce);
            }
            // (f) Stalls that hide no skip: the box comes back on cadence
            // with the count it should have, and nothing is marked.
            for (const QString& stalled : {QString(box), QStringLiteral("SR")}) {
                for (const qint64 holdMs : {qint64(pushMs) * 6 / 10, qint64(pushMs) * 15 / 10, qint64(2500), qint64(7000)}) {
                    for (const int jitter : {0, pushMs / 8}) {
                        Links l;
                        l.pushMs = pushMs;
                        l.jitter = jitter;
                        l.held = stalled;
                        l.holdFrom = 5 * pushMs + pushMs / 3;
                        l.holdMs = holdMs;
                        l.pushes = int((l.holdFrom + holdMs) / pushMs) + 10;
                        row(QStringLiteral("(f) %1 ms pushes, %2 held %3 ms, jitter %4").arg(pushMs).arg(stalled).arg(holdMs).arg(jitter),
                            l, Exact | Harmless);
                    }
                }
                if (stalled.size() > 1)
                    break;
            }
            // (f) A link 0.4 push slower or faster mid-run: its box's gaps
            // show it.
            for (const int sign : {1, -1}) {
                Links l;
                l.pushMs = pushMs;
                l.pushes = 30;
                l.jitter = pushMs / 8;
                l.sendLatency = l.recvLatency = pushMs / 2;
                l.stepped = box;
                l.stepFrom = 9;
                l.stepMs = sign * qint64(pushMs) * 4 / 10;
                row(QStringLiteral("(f) %1 ms pushes, %2 %3 by 0.4 push from push 9").arg(pushMs).arg(box).arg(sign > 0 ? "slower" : "faster"),
                    l, Exact | Harmless);
            }
        }
    }
    // Short sounding times (62.5 Hz x 10 periods): a skipped push costs its
    // pair alone while the links jitter by less than a quarter of a push.
    for (const QChar box : {QLatin1Char('S'), QLatin1Char('R')}) {
        for (const int jitter : {0, 20, 35}) {
            Links l;
            l.pushMs = 160;
            l.pushes = 60;
            l.jitter = jitter;
            l.skipper = box;
            l.skipped = 9;
            row(QStringLiteral("160 ms pushes, %1 skips, jitter %2").arg(box).arg(jitter), l, Exact);
        }
        // (d) at 160 ms pushes: a link 130 ms slower for good.
        Links step;
        step.pushMs = 160;
        step.pushes = 60;
        step.stepped = box;
        step.stepFrom = 20;
        step.stepMs = 130;
        row(QStringLiteral("(d) 160 ms pushes, %1 130 ms slower from push 20").arg(box), step, OneAnnounce);
    }
    // Links that jitter by more than a quarter of a push: times tell
    // nothing, and each box's order alone pairs.
    Links noisy;
    noisy.pushMs = 60;
    noisy.pushes = 60;
    noisy.jitter = 40;
    row(QStringLiteral("60 ms pushes, jitter 40"), noisy, Exact | Harmless);
}

void TstSetPairing::linkBehaviours()
{
    QFETCH(Links, links);
    QFETCH(int, expect);
    const bool runEnds = expect & RunEnds;
    const QList<Arrival> arrivals = arrivalsOf(links);
    const QSet<int> mayErr = (expect & OnlyHeld) ? heldPushes(links, arrivals) : QSet<int>();
    // A run that goes on keeps its newest sets until their place is known.
    const Outcome out = pairUp(arrivals, links.pushMs, runEnds);

    // Every pair whose sets are not partners is marked, or follows a step
    // that announced its shift, from that step until the next that marks or
    // announces; every drop is marked.
    QVector<PairingContract::Taken> taken;
    for (const Made& m : out.steps)
        taken << PairingContract::Taken{m.decision, m.send ? m.send : -1, m.recv ? m.recv : -1};
    const QVector<int> unsaid = PairingContract::unsaid(taken);
    int announcing = 0;
    for (int i = 0; i < out.steps.size(); ++i) {
        const Made& m = out.steps[i];
        if (m.otherReading != 0)
            ++announcing;
        const QString what = m.send && m.recv ? QStringLiteral("pair %1-%2").arg(m.send).arg(m.recv)
                                              : QStringLiteral("drop of %1%2").arg(m.send ? "S" : "R").arg(m.send + m.recv);
        if (!m.send || !m.recv)
            QVERIFY2(m.doubtful, qPrintable(what + QStringLiteral(" not marked")));
        else
            QVERIFY2(!unsaid.contains(i), qPrintable(what + QStringLiteral(" neither marked nor announced")));
        if (expect & Harmless)
            QVERIFY2(!m.doubtful, qPrintable(what + QStringLiteral(" marked in a harmless run")));
        if ((expect & OnlyHeld) && m.send && m.recv && m.doubtful)
            QVERIFY2(mayErr.contains(m.send) || mayErr.contains(m.recv),
                     qPrintable(what + QStringLiteral(" marked outside the stall")));
    }
    if (expect & OneAnnounce)
        QCOMPARE(announcing, 1);
    if (!(expect & (Exact | OnlyHeld)))
        return;

    QStringList pairs;
    QStringList dropped;
    for (int k = 1; k <= links.pushes; ++k) {
        if (mayErr.contains(k))
            continue;
        const bool s = !skips(links, QLatin1Char('S'), k);
        const bool r = !skips(links, QLatin1Char('R'), k);
        if (s && r)
            pairs << QStringLiteral("%1-%1").arg(k);
        else if (s || r)
            dropped << QStringLiteral("%1%2").arg(s ? "S" : "R").arg(k);
    }
    auto outside = [&](const QStringList& steps) {
        QStringList kept;
        for (const QString& step : steps) {
            const QStringList pushes = QString(step).remove(QRegularExpression(QStringLiteral("[SR]"))).split(QLatin1Char('-'));
            if (std::none_of(pushes.begin(), pushes.end(), [&](const QString& p) { return mayErr.contains(p.toInt()); }))
                kept << step;
        }
        return kept;
    };
    QStringList gotPairs = outside(out.pairs);
    QStringList gotDropped = outside(out.dropped);
    if (!runEnds) {
        // The newest push may still wait for its partner's next set.
        while (gotPairs.size() < pairs.size() && !pairs.isEmpty() && pairs.last().startsWith(QString::number(links.pushes)))
            pairs.removeLast();
    }
    std::sort(gotDropped.begin(), gotDropped.end());
    std::sort(dropped.begin(), dropped.end());
    QCOMPARE(gotPairs, pairs);
    QCOMPARE(gotDropped, dropped);
}

void TstSetPairing::readingsAlike_data()
{
    // A box that skips a push as its link turns faster by x of a push
    // delivers its later sets just when they would come had it skipped
    // nothing and its link turned slower by the rest of the push. The
    // second run is harmless (its box's gaps show the change); the first
    // pairs every later point a push apart. From the times alone no rule
    // can say the one without marking the other.
    QTest::addColumn<Links>("skipped");
    QTest::addColumn<Links>("slower");
    for (const QChar box : {QLatin1Char('S'), QLatin1Char('R')}) {
        for (const int faster : {6, 9}) {
            for (const int jitter : {0, 50}) {
                Links a;
                a.pushMs = 400;
                a.pushes = 20;
                a.jitter = jitter;
                a.sendLatency = a.recvLatency = 3 + a.pushMs * faster / 10;
                a.stepped = box;
                Links b = a;
                a.skips = QStringLiteral("%1%2").arg(box).arg(8);
                a.stepFrom = 9;
                a.stepMs = -qint64(a.pushMs) * faster / 10;
                // One set fewer at the end, where the first run lost one at
                // its skip.
                b.skips = QStringLiteral("%1%2").arg(box).arg(b.pushes);
                b.stepFrom = 8;
                b.stepMs = qint64(b.pushMs) * (10 - faster) / 10;
                QTest::newRow(qPrintable(QStringLiteral("%1 skips push 8, its link 0.%2 push faster, or 0.%3 slower, jitter %4")
                                             .arg(box).arg(faster).arg(10 - faster).arg(jitter)))
                    << a << b;
            }
        }
    }
}

void TstSetPairing::readingsAlike()
{
    QFETCH(Links, skipped);
    QFETCH(Links, slower);
    auto times = [](const Links& l) {
        QStringList out;
        for (const Arrival& a : arrivalsOf(l))
            out << QStringLiteral("%1@%2").arg(a.send ? "S" : "R").arg(a.ms);
        return out;
    };
    QCOMPARE(times(skipped), times(slower));

    // The harmless reading pairs every push with its own, quietly...
    const Outcome right = pairUp(arrivalsOf(slower), slower.pushMs, false);
    QCOMPARE(said(right), QString());
    QVERIFY(right.dropped.isEmpty());
    for (int i = 0; i < right.pairs.size(); ++i)
        QCOMPARE(right.pairs.at(i), QStringLiteral("%1-%1").arg(i + 1));
    QVERIFY(right.pairs.size() >= slower.pushes - 2);

    // ...and so the skip's every later pair is a push apart, unsaid.
    const Outcome wrong = pairUp(arrivalsOf(skipped), skipped.pushMs, false);
    QCOMPARE(said(wrong), QString());
    const bool sendSkipped = skipped.stepped == QLatin1Char('S');
    for (int i = 7; i < wrong.pairs.size(); ++i)
        QCOMPARE(wrong.pairs.at(i), sendSkipped ? QStringLiteral("%1-%2").arg(i + 2).arg(i + 1)
                                                : QStringLiteral("%1-%2").arg(i + 1).arg(i + 2));
}

void TstSetPairing::singleKeepsItsRule_data()
{
    QTest::addColumn<int>("repeats");
    QTest::addColumn<int>("sends");
    QTest::addColumn<int>("recvs");
    QTest::addColumn<bool>("record");
    QTest::addColumn<int>("dropSends");
    QTest::addColumn<int>("dropRecvs");
    QTest::newRow("lists agree") << 3 << 2 << 2 << true << 0 << 0;
    QTest::newRow("lists agree beyond the repeats") << 2 << 4 << 4 << true << 0 << 0;
    QTest::newRow("one set alone waits") << 2 << 1 << 0 << false << 0 << 0;
    QTest::newRow("too few for the repeats") << 3 << 2 << 1 << false << 0 << 0;
    QTest::newRow("a surplus is cut to the newest") << 1 << 2 << 1 << true << 1 << 0;
    QTest::newRow("surpluses of both") << 2 << 3 << 5 << true << 1 << 3;
}

void TstSetPairing::singleKeepsItsRule()
{
    // The times play no part: each repeat is started on its own.
    QFETCH(int, repeats);
    QFETCH(int, sends);
    QFETCH(int, recvs);
    QFETCH(bool, record);
    QFETCH(int, dropSends);
    QFETCH(int, dropRecvs);
    SetPairing pairing;
    for (int k = 0; k < sends; ++k)
        pairing.Add(SetPairing::Box::Send, k * 5000);
    for (int k = 0; k < recvs; ++k)
        pairing.Add(SetPairing::Box::Recv, 30000 + k);
    int s = -1;
    int r = -1;
    QCOMPARE(pairing.TakeSingle(repeats, &s, &r), record);
    QCOMPARE(s, dropSends);
    QCOMPARE(r, dropRecvs);
    // Nothing is taken: the record holds what remains.
    QCOMPARE(pairing.Waiting(SetPairing::Box::Send), sends - dropSends);
    QCOMPARE(pairing.Waiting(SetPairing::Box::Recv), recvs - dropRecvs);
}

QTEST_APPLESS_MAIN(TstSetPairing)
#include "tst_set_pairing.moc"
