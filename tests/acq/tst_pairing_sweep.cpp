// Thousands of random continuous runs per kind of link and box fault, the
// true pushes known, each stopped at a random push: no wrong pair may go
// unsaid, no set whose partner waits may be left waiting at the stop, and
// runs that are harmless mark nothing and drop no good set.
//
// VODEZ_SWEEP_RUNS=N runs N per kind (2000 by default); VODEZ_SWEEP_KIND=text
// keeps the kinds whose name holds it; VODEZ_SWEEP_SEED=n plays that one
// run alone (its kind follows from it) and prints its plan and trace;
// VODEZ_SWEEP_LIST=1 names every run with a wrong pair unsaid.

#include "PairingContract.h"

#include <QtConcurrent>
#include <QtTest>

#include <algorithm>
#include <cmath>

using namespace PairingContract;

namespace {

double uniform(QRandomGenerator& rng, double lo, double hi)
{
    return lo + rng.generateDouble() * (hi - lo);
}

// lo..hi, both included.
int between(QRandomGenerator& rng, int lo, int hi)
{
    return hi <= lo ? lo : lo + int(rng.bounded(quint32(hi - lo + 1)));
}

int anyBox(QRandomGenerator& rng)
{
    return int(rng.bounded(2u));
}

// Boxes a few ms apart on links of a few ms, each link jittering by up to
// the given share of a sounding time.
RunPlan basePlan(QRandomGenerator& rng, double jitterLo, double jitterHi)
{
    static const int soundings[] = {100, 160, 400};
    RunPlan p;
    p.T = soundings[rng.bounded(3u)];
    p.E = p.T * uniform(rng, 1.0, 1.5);
    p.t0 = 1000 + uniform(rng, 0, p.T);
    p.last = between(rng, 20, 40);
    for (LinkPlan& l : p.links) {
        l.offsetMs = uniform(rng, 0, p.T / 20.0);
        l.latencyMs = uniform(rng, 1, 1 + p.T / 10.0);
        l.jitterMs = uniform(rng, jitterLo, jitterHi) * p.T;
    }
    return p;
}

// Where a fault starts: a few pushes in, leaving the run room after it.
int faultPush(QRandomGenerator& rng)
{
    return between(rng, 4, 16);
}

// The first push made at or after time t.
int pushFrom(const RunPlan& p, double t)
{
    return std::max(0, int(std::ceil((t - p.t0) / p.E)));
}

// The stop: 0 to 16 pushes after the fault's last push.
void stopAfter(RunPlan& p, QRandomGenerator& rng, int push)
{
    p.last = push + between(rng, 0, 16);
}

// A stall from a random moment within push `at`, of the given links (0, 1,
// or 2 for both); returns the first push made after it.
int addStall(RunPlan& p, QRandomGenerator& rng, int at, int which, double minMs, double maxMs)
{
    const double from = p.t0 + (at + rng.generateDouble()) * p.E;
    const double to = from + uniform(rng, minMs, maxMs);
    for (int b = 0; b < 2; ++b) {
        if (which == 2 || which == b)
            p.links[b].stalls << qMakePair(from, to);
    }
    return pushFrom(p, to);
}

// A link slower (or faster) for good from push `at`. Links only delay a set:
// for a faster one both links start that much slower, so the boxes' lag
// starts where it would anyway.
void addStep(RunPlan& p, int box, int at, double ms)
{
    p.links[box].stepAt = at;
    p.links[box].stepMs = ms;
    if (ms < 0) {
        for (LinkPlan& l : p.links)
            l.latencyMs -= ms;
    }
}

// A stall of one link in which its box skips a push: the skip falls on a
// set the stall would have held.
int addSkipInStall(RunPlan& p, QRandomGenerator& rng, int at, int box)
{
    const int end = addStall(p, rng, at, box, std::max(200.0, 1.5 * p.E), 3000);
    const QPair<double, double> st = p.links[box].stalls.last();
    const double lead = p.links[box].offsetMs + p.links[box].latencyMs;
    const int first = pushFrom(p, st.first - lead);
    const int last = std::max(first, pushFrom(p, st.second - lead) - 1);
    p.links[box].skips.insert(between(rng, first, last));
    return end;
}

RunPlan clean(QRandomGenerator& rng)
{
    return basePlan(rng, 0, 0.1);
}

RunPlan jitter(QRandomGenerator& rng)
{
    return basePlan(rng, 0, 0.3);
}

RunPlan stall(QRandomGenerator& rng)
{
    RunPlan p = basePlan(rng, 0, 0.1);
    stopAfter(p, rng, addStall(p, rng, faultPush(rng), rng.bounded(10u) < 3 ? 2 : anyBox(rng), 200, 3000));
    return p;
}

RunPlan smallStep(QRandomGenerator& rng)
{
    RunPlan p = basePlan(rng, 0, 0.1);
    const int at = faultPush(rng);
    addStep(p, anyBox(rng), at, uniform(rng, -0.4, 0.4) * p.T);
    stopAfter(p, rng, at);
    return p;
}

RunPlan stopInStall(QRandomGenerator& rng)
{
    RunPlan p = basePlan(rng, 0, 0.1);
    const int end = addStall(p, rng, faultPush(rng), rng.bounded(10u) < 3 ? 2 : anyBox(rng), 200, 3000);
    const double from = p.links[0].stalls.isEmpty() ? p.links[1].stalls.last().first : p.links[0].stalls.last().first;
    // A push made while the stall holds, or the last before its release.
    p.last = between(rng, std::min(pushFrom(p, from), end - 1), end - 1);
    return p;
}

RunPlan firstMissing(QRandomGenerator& rng)
{
    RunPlan p = basePlan(rng, 0, 0.1);
    p.links[anyBox(rng)].skips.insert(0);
    return p;
}

RunPlan oneSkip(QRandomGenerator& rng, double jitterHi)
{
    RunPlan p = basePlan(rng, 0, jitterHi);
    const int at = faultPush(rng);
    p.links[anyBox(rng)].skips.insert(at);
    stopAfter(p, rng, at);
    return p;
}

RunPlan skipClean(QRandomGenerator& rng)
{
    return oneSkip(rng, 0.1);
}

RunPlan skipJitter(QRandomGenerator& rng)
{
    return oneSkip(rng, 0.3);
}

RunPlan skipInStall(QRandomGenerator& rng)
{
    RunPlan p = basePlan(rng, 0, 0.1);
    stopAfter(p, rng, addSkipInStall(p, rng, faultPush(rng), anyBox(rng)));
    return p;
}

RunPlan frozenThenSkip(QRandomGenerator& rng)
{
    RunPlan p = basePlan(rng, 0, 0.1);
    // The receiver's link a little slower, so that what the stall releases
    // comes at another lag than the usual one.
    p.links[1].latencyMs += uniform(rng, 0, 0.2) * p.T;
    const int end = addStall(p, rng, faultPush(rng), 2, 1.2 * p.E, 3000);
    const int skip = end + between(rng, 0, 2);
    p.links[anyBox(rng)].skips.insert(skip);
    stopAfter(p, rng, skip);
    return p;
}

RunPlan skipThenFaster(QRandomGenerator& rng)
{
    RunPlan p = basePlan(rng, 0, 0.1);
    const int box = anyBox(rng);
    const int at = faultPush(rng);
    p.links[box].skips.insert(at);
    const int faster = at + between(rng, 1, 3);
    addStep(p, box, faster, -uniform(rng, 0.05, 0.15) * p.T);
    stopAfter(p, rng, faster);
    return p;
}

RunPlan bigStep(QRandomGenerator& rng)
{
    RunPlan p = basePlan(rng, 0, 0.1);
    const int at = faultPush(rng);
    addStep(p, anyBox(rng), at, (rng.bounded(2u) ? 1 : -1) * uniform(rng, 0.75, 1.25) * p.T);
    stopAfter(p, rng, at);
    return p;
}

RunPlan jitterSkipEach(QRandomGenerator& rng)
{
    RunPlan p = basePlan(rng, 0.45, 0.45);
    const int first = faultPush(rng);
    const int second = first + between(rng, 1, 10);
    const int box = anyBox(rng);
    p.links[box].skips.insert(first);
    p.links[1 - box].skips.insert(second);
    stopAfter(p, rng, second);
    return p;
}

RunPlan untimedSkip(QRandomGenerator& rng)
{
    RunPlan p = basePlan(rng, 0.45, 0.7);
    const int at = faultPush(rng);
    p.links[anyBox(rng)].skips.insert(at);
    stopAfter(p, rng, at);
    return p;
}

RunPlan restart(QRandomGenerator& rng)
{
    RunPlan p = basePlan(rng, 0, 0.1);
    const int at = faultPush(rng);
    LinkPlan& l = p.links[anyBox(rng)];
    l.restartAt = at;
    l.restartMs = rng.generateDouble() * p.E;
    stopAfter(p, rng, at);
    return p;
}

// Two to four faults of the kinds above, anywhere, on links jittering up to
// 0.45 T; the stop sometimes during the last stall.
RunPlan mixture(QRandomGenerator& rng)
{
    static const double jitters[] = {0.1, 0.3, 0.45};
    RunPlan p = basePlan(rng, 0, jitters[rng.bounded(3u)]);
    int at = between(rng, 2, 10);
    int end = at;
    bool stallLast = false;
    const int faults = between(rng, 2, 4);
    for (int i = 0; i < faults; ++i) {
        const int box = anyBox(rng);
        stallLast = false;
        switch (rng.bounded(8u)) {
        case 0:
            end = addStall(p, rng, at, rng.bounded(3u), 200, 3000);
            stallLast = true;
            break;
        case 1:
            end = addSkipInStall(p, rng, at, box);
            stallLast = true;
            break;
        case 2:
        case 3:
            p.links[box].skips.insert(at);
            end = at;
            break;
        case 4:
            addStep(p, box, at, uniform(rng, -0.4, 0.4) * p.T);
            end = at;
            break;
        case 5:
            addStep(p, box, at, (rng.bounded(2u) ? 1 : -1) * uniform(rng, 0.75, 1.25) * p.T);
            end = at;
            break;
        case 6:
            if (p.links[box].restartAt < 0) {
                p.links[box].restartAt = at;
                p.links[box].restartMs = rng.generateDouble() * p.E;
            }
            end = at;
            break;
        default:
            p.links[box].skips.insert(0);
            break;
        }
        at = std::max(at, end) + between(rng, 1, 8);
    }
    if (stallLast && rng.bounded(3u) == 0)
        p.last = std::max(0, end - between(rng, 1, 3));
    else
        stopAfter(p, rng, std::max(at, end));
    return p;
}

struct Kind
{
    const char* name;
    bool harmless;
    RunPlan (*make)(QRandomGenerator&);
    // Where some runs still pair wrong and say nothing: why, and in how
    // many runs of a thousand at most, so that it can only shrink.
    const char* residual = nullptr;
    int residualPerMille = 0;
};

const Kind kinds[] = {
    {"clean links", true, clean},
    {"jitter up to 0.3 T", true, jitter},
    {"a stall without skip", true, stall},
    {"a latency step up to 0.4 T", true, smallStep},
    {"a stop during a stall", true, stopInStall},
    {"a first push missing", false, firstMissing},
    {"one skip, clean links", false, skipClean},
    {"one skip, jitter up to 0.3 T", false, skipJitter},
    {"a skip inside a stall", false, skipInStall},
    {"both links frozen, then a skip", false, frozenThenSkip},
    {"a skip, then that link faster", false, skipThenFaster},
    {"a latency step of 0.75-1.25 T", false, bigStep},
    {"jitter 0.45 T, a skip per box", false, jitterSkipEach,
     "a skip among the run's first pushes, before the arrivals tell the cadence and the jitter, or each box skipping"
     " one of the last pushes, pairs a push apart silently",
     1},
    {"jitter 0.45-0.7 T, one skip", false, untimedSkip,
     "a skip among the run's first pushes, before the arrivals tell the cadence and the jitter, may pair a push apart"
     " silently",
     1},
    {"a box restarting its pushes", false, restart},
    {"a mixture of faults", false, mixture,
     "a skip as the same link turns faster by half a push or more, less its jitter, reads as that link turned slower"
     " by the rest of the push, and stacked faults beyond what the announcements add up to: both pair a push apart"
     " silently",
     3},
};
const int kindCount = int(sizeof(kinds) / sizeof(kinds[0]));

// Seeds tell their kind: kind i's runs are (i + 1) * 1000000 + run.
const quint32 seedsPerKind = 1000000;

struct Judged
{
    RunPlan plan;
    QVector<Arrival> arrivals;
    Played played;
    Figures figures;
};

Judged judge(int kind, quint32 seed)
{
    QRandomGenerator rng(seed);
    Judged j;
    j.plan = kinds[kind].make(rng);
    j.arrivals = arrivalsOf(j.plan, rng);
    j.played = play(j.arrivals, j.plan.T, true);
    j.figures = check(j.played, made(j.arrivals, Box::Send), made(j.arrivals, Box::Recv));
    return j;
}

// Whether a run's arrivals are just as well those of a run in which a box
// that skipped a push skipped nothing, its later sets each of the push
// before, and which the pairing paired right; where in that reading its
// link only turned slower by half a push at most, or held sets as a stall
// does (releasing one close before the next), both runs are alike to the
// ms and no pairing from the times can pair both right.
bool alikeWithoutSkip(const Judged& j)
{
    const RunPlan& plan = j.plan;
    for (int b = 0; b < 2; ++b) {
        const LinkPlan& l = plan.links[b];
        const Box box = b ? Box::Recv : Box::Send;
        QVector<Arrival> mine;
        for (const Arrival& a : j.arrivals) {
            if (a.box == box)
                mine << a;
        }
        for (const int k : l.skips) {
            // How late each set came, taken as that push.
            auto latency = [&](const Arrival& a) { return double(a.ms) - plan.pushAt(b, a.push > k ? a.push - 1 : a.push); };
            double least = std::numeric_limits<double>::max();
            for (const Arrival& a : mine)
                least = std::min(least, latency(a));
            bool harmless = true;
            for (int i = 0; i < mine.size() && harmless; ++i) {
                const bool released = i + 1 < mine.size() && 2 * (mine[i + 1].ms - mine[i].ms) < plan.T;
                harmless = released || latency(mine[i]) - least <= plan.E / 2 + l.jitterMs;
            }
            if (!harmless)
                continue;
            QVector<Taken> steps = j.played.steps;
            for (Taken& t : steps) {
                int& push = b == 0 ? t.send : t.recv;
                if (push > k)
                    --push;
            }
            if (unsaid(steps).isEmpty())
                return true;
        }
    }
    return false;
}

void printRun(quint32 seed, const Judged& j)
{
    qInfo("seed %u: %s", seed, qPrintable(j.plan.describe()));
    qInfo("  %s", qPrintable(trace(j.arrivals, j.played)));
}

} // namespace

class TstPairingSweep : public QObject
{
    Q_OBJECT
private slots:
    void sweep_data();
    void sweep();
};

void TstPairingSweep::sweep_data()
{
    QTest::addColumn<int>("kind");
    const QString only = qEnvironmentVariable("VODEZ_SWEEP_KIND");
    const quint32 seed = quint32(qEnvironmentVariableIntValue("VODEZ_SWEEP_SEED"));
    for (int k = 0; k < kindCount; ++k) {
        if (seed ? seed / seedsPerKind != quint32(k + 1) : !QString::fromLatin1(kinds[k].name).contains(only))
            continue;
        QTest::newRow(kinds[k].name) << k;
    }
}

void TstPairingSweep::sweep()
{
    QFETCH(int, kind);
    const Kind& what = kinds[kind];
    const quint32 alone = quint32(qEnvironmentVariableIntValue("VODEZ_SWEEP_SEED"));
    if (alone) {
        const Judged j = judge(kind, alone);
        printRun(alone, j);
        const Figures& f = j.figures;
        qInfo("%d pairs, %d wrong & unsaid, %d right pairs marked, %d steps marking or announcing, %d good sets dropped, "
              "%d sets left waiting%s%s",
              f.pairs, f.wrongUnsaid, f.rightMarked, f.marks, f.goodDropped, f.stranded, f.broken ? ", broken" : "",
              f.wrongUnsaid > 0 && alikeWithoutSkip(j) ? "; alike a run without the skip, which pairs right" : "");
        QVERIFY2(!j.figures.violates(), "the run breaks the pairing's promise");
        if (what.harmless)
            QCOMPARE(j.figures.goodDropped, 0);
        return;
    }
    const int runs = qEnvironmentVariableIsSet("VODEZ_SWEEP_RUNS") ? qEnvironmentVariableIntValue("VODEZ_SWEEP_RUNS") : 2000;

    // The runs are independent: they share out over the cores, and are
    // summed in their order.
    QVector<quint32> seeds;
    for (int i = 0; i < runs; ++i)
        seeds << quint32(kind + 1) * seedsPerKind + quint32(i);
    // Each run's figures and, where it left a wrong pair unsaid, whether a
    // run without the skip explains its arrivals.
    const QVector<QPair<Figures, bool>> figures = QtConcurrent::blockingMapped<QVector<QPair<Figures, bool>>>(
        seeds, std::function<QPair<Figures, bool>(const quint32&)>([kind](const quint32& seed) {
            const Judged j = judge(kind, seed);
            return qMakePair(j.figures, j.figures.wrongUnsaid > 0 && alikeWithoutSkip(j));
        }));

    const bool listUnsaid = qEnvironmentVariableIsSet("VODEZ_SWEEP_LIST");
    int unsaidRuns = 0, unsaidPairs = 0, strandedRuns = 0, brokenRuns = 0, alikeRuns = 0;
    int markedRuns = 0, rightMarked = 0, pairs = 0, dropped = 0, droppedRuns = 0;
    // The first run to fail each way, and the first harmless run to mark.
    quint32 firstUnsaid = 0, firstStranded = 0, firstBroken = 0, firstDropped = 0, firstMarked = 0;
    for (int i = 0; i < runs; ++i) {
        const quint32 seed = seeds[i];
        const Figures& f = figures[i].first;
        unsaidRuns += f.wrongUnsaid > 0;
        alikeRuns += figures[i].second;
        unsaidPairs += f.wrongUnsaid;
        strandedRuns += f.stranded > 0;
        brokenRuns += f.broken;
        markedRuns += f.marks > 0;
        rightMarked += f.rightMarked;
        pairs += f.pairs;
        dropped += f.goodDropped;
        droppedRuns += f.goodDropped > 0;
        auto first = [seed](quint32& at, bool now) {
            if (!at && now)
                at = seed;
        };
        first(firstUnsaid, f.wrongUnsaid > 0);
        first(firstStranded, f.stranded > 0);
        first(firstBroken, f.broken);
        first(firstDropped, what.harmless && f.goodDropped > 0);
        first(firstMarked, what.harmless && f.marks > 0);
        if (listUnsaid && f.wrongUnsaid > 0)
            qInfo("wrong & unsaid: seed %u%s", seed, figures[i].second ? " (alike a run without the skip)" : "");
    }
    qInfo("%-32s runs %d: wrong & unsaid in %d runs (%d pairs; %d alike a run without a skip); right "
          "pairs marked %d of %d, runs with any mark %d (%.2f %%); good sets dropped %d (in %d runs); left waiting in %d "
          "runs; broken %d",
          what.name, runs, unsaidRuns, unsaidPairs, alikeRuns, rightMarked, pairs, markedRuns,
          runs ? 100.0 * markedRuns / runs : 0.0, dropped, droppedRuns, strandedRuns, brokenRuns);
    const QPair<quint32, const char*> firsts[] = {{firstBroken, "broken"}, {firstUnsaid, "a wrong pair unsaid"},
                                                  {firstStranded, "sets left waiting"}, {firstDropped, "a good set dropped"},
                                                  {firstMarked, "a mark in a harmless run"}};
    for (const auto& f : firsts) {
        if (f.first) {
            qInfo("first run with %s:", f.second);
            printRun(f.first, judge(kind, f.first));
        }
    }

    QVERIFY2(brokenRuns == 0, "a step took a set that was not waiting, or the count of waiting sets went wrong");
    if (what.residual) {
        QVERIFY2(unsaidRuns * 1000 <= runs * what.residualPerMille, "more runs pair wrong and say nothing than before");
        // Of them, those whose arrivals no run without the skip explains
        // (which the pairing would pair right): one in a thousand at most.
        QVERIFY2((unsaidRuns - alikeRuns) * 1000 <= runs,
                 "more runs pair wrong and say nothing, where a run without the skip does not explain it, than before");
        if (unsaidRuns > 0)
            QEXPECT_FAIL("", what.residual, Continue);
    }
    QVERIFY2(unsaidRuns == 0, "a wrong pair was neither marked nor announced");
    QVERIFY2(strandedRuns == 0, "sets of both boxes were left waiting after the stop");
    if (what.harmless) {
        QVERIFY2(droppedRuns == 0, "a harmless run dropped a set whose partner came");
        QVERIFY2(markedRuns * 100 <= runs, "more than 1 % of harmless runs marked something");
    }
}

QTEST_APPLESS_MAIN(TstPairingSweep)
#include "tst_pairing_sweep.moc"
