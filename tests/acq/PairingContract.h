#pragma once
// Random continuous runs whose true pushes are known, played through
// SetPairing, and the promise its decisions are held to.
//
// The model. Both boxes push together every E ms (the cadence: a box
// measures for the sounding time T and then writes, so E is a little over
// T; here from T to 1.5 T), push k at t0 + k E, each box a constant few ms
// off that. A box may skip a push (no set for it), and may restart its
// pushes mid-run: from push m on its pushes come a fraction of E later, and
// the first push after the restart is push m (its truth index goes on
// counting, so its sets of push m on belong with the other box's m on).
// Each set travels its box's link: it arrives at its push's time plus the
// link's latency plus a jitter of 0..J, never before the box's previous set
// (one ms after it: TCP keeps order). A latency may step up or down for good
// from some push; a stall holds whatever would arrive from a to b and
// releases it all at b. A stop makes no push after it; what is in flight
// still arrives.
//
// The promise. A pair is wrong when its two sets are of different pushes.
// Every wrong pair is marked (Doubtful()) or excused by an announcement: a
// decision that Announces() excuses, from its own row until the next drop
// or announcement (a new reading of the counts; a marked pair marks only
// itself), the pairs whose shift (the receiver's push less the
// transmitter's) equals its otherReading, or lies within the shifts it
// says all the readings announced so far allow together (readingsLeast to
// readingsMost: each may have been the right one); a decision that turns
// Untimed excuses any nonzero shift until the next drop or announcement: a
// skip while the links were too jittery to time shifts the points after
// it, also once they time again, until the counts show it. Nothing else
// excuses.

#include "SetPairing.h"

#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <limits>

namespace PairingContract {

using Box = SetPairing::Box;
using Decision = SetPairing::Decision;

inline const char* reasonName(SetPairing::Reason r)
{
    using R = SetPairing::Reason;
    switch (r) {
    case R::InStep: return "InStep";
    case R::CatchingUp: return "CatchingUp";
    case R::LinkLatency: return "LinkLatency";
    case R::LagMoved: return "LagMoved";
    case R::LagChanged: return "LagChanged";
    case R::EndedInStall: return "EndedInStall";
    case R::Unconfirmed: return "Unconfirmed";
    case R::LastPastCount: return "LastPastCount";
    case R::SkipInStall: return "SkipInStall";
    case R::FirstLag: return "FirstLag";
    case R::FirstHeld: return "FirstHeld";
    case R::SlowerOrSkipped: return "SlowerOrSkipped";
    case R::HeldOrSkipped: return "HeldOrSkipped";
    case R::LateOrSkipped: return "LateOrSkipped";
    case R::GapInArrivals: return "GapInArrivals";
    case R::LagShifted: return "LagShifted";
    case R::FirstPushMissing: return "FirstPushMissing";
    }
    return "?";
}

struct Arrival
{
    Box box = Box::Send;
    int push = 0;
    qint64 ms = 0;
};

// One decision with the true pushes of the sets it took (-1: none of that box).
struct Taken
{
    Decision d;
    int send = -1;
    int recv = -1;
    int afterArrival = 0; // how many arrivals had been added when it was decided

    bool isPair() const { return d.step == SetPairing::Step::Pair; }
    bool wrong() const { return isPair() && send != recv; }
};

struct Played
{
    QVector<Taken> steps;
    QVector<int> leftSends; // the true pushes still waiting at the end
    QVector<int> leftRecvs;
    QString broken;         // a step on a box with nothing waiting, or a count lost
};

// Feeds the arrivals in their order, asking for decisions after each as the
// controller does, and once more with noMoreSets when `stop`.
inline Played play(const QVector<Arrival>& arrivals, int pushMs, bool stop)
{
    SetPairing pairing;
    QVector<int> sends;
    QVector<int> recvs;
    Played out;
    int added = 0;
    auto apply = [&](const QVector<Decision>& ds) {
        for (const Decision& d : ds) {
            Taken t;
            t.d = d;
            t.afterArrival = added;
            const bool takesSend = d.step != SetPairing::Step::DropRecv;
            const bool takesRecv = d.step != SetPairing::Step::DropSend;
            if ((takesSend && sends.isEmpty()) || (takesRecv && recvs.isEmpty())) {
                out.broken = QStringLiteral("a step on a box with nothing waiting after %1 arrivals").arg(added);
                return false;
            }
            if (takesSend)
                t.send = sends.takeFirst();
            if (takesRecv)
                t.recv = recvs.takeFirst();
            out.steps << t;
        }
        if (pairing.Waiting(Box::Send) != sends.size() || pairing.Waiting(Box::Recv) != recvs.size()) {
            out.broken = QStringLiteral("the pairing lost count of the waiting sets after %1 arrivals").arg(added);
            return false;
        }
        return true;
    };
    for (const Arrival& a : arrivals) {
        pairing.Add(a.box, a.ms);
        (a.box == Box::Send ? sends : recvs) << a.push;
        ++added;
        if (!apply(pairing.TakeContinuous(pushMs, false)))
            return out;
    }
    // The steps the stop decides come after every arrival: numbered one past them.
    ++added;
    if (stop && !apply(pairing.TakeContinuous(pushMs, true)))
        return out;
    out.leftSends = sends;
    out.leftRecvs = recvs;
    return out;
}

// The steps of a run that are wrong and neither marked nor excused, by index.
inline QVector<int> unsaid(const QVector<Taken>& steps)
{
    QVector<int> out;
    bool announced = false;
    int shift = 0;
    int least = 0; // the shifts the readings announced so far allow together
    int most = 0;
    bool untimed = false;
    for (int i = 0; i < steps.size(); ++i) {
        const Decision& d = steps[i].d;
        // A new reading ends the one before: a drop or an announcement. A
        // marked pair only marks itself.
        if (d.step != SetPairing::Step::Pair || d.Announces())
            announced = untimed = false;
        if (d.Announces()) {
            announced = d.otherReading != 0;
            shift = d.otherReading;
            least = d.readingsLeast;
            most = d.readingsMost;
            untimed = d.timing == Decision::Timing::Untimed;
        }
        if (!steps[i].wrong() || d.Doubtful())
            continue;
        const int s = steps[i].recv - steps[i].send;
        if ((announced && (s == shift || (s >= least && s <= most))) || untimed)
            continue;
        out << i;
    }
    return out;
}

struct Figures
{
    int pairs = 0;
    int wrongUnsaid = 0;
    int rightMarked = 0; // right pairs that are Doubtful()
    int marks = 0;       // decisions that are Doubtful() or announce
    int goodDropped = 0; // sets dropped whose partner push the other box made
    int stranded = 0;    // sets left waiting at the end while the other box has one waiting
    bool broken = false;

    bool violates() const { return broken || wrongUnsaid > 0 || stranded > 0; }
};

// Judges a played run against the pushes each box made.
inline Figures check(const Played& played, const QSet<int>& sendsMade, const QSet<int>& recvsMade)
{
    Figures f;
    f.broken = !played.broken.isEmpty();
    f.wrongUnsaid = unsaid(played.steps).size();
    for (const Taken& t : played.steps) {
        if (t.d.Doubtful() || t.d.Announces())
            ++f.marks;
        if (t.isPair()) {
            ++f.pairs;
            if (!t.wrong() && t.d.Doubtful())
                ++f.rightMarked;
        } else if (t.send >= 0 ? recvsMade.contains(t.send) : sendsMade.contains(t.recv)) {
            ++f.goodDropped;
        }
    }
    if (!played.leftSends.isEmpty() && !played.leftRecvs.isEmpty())
        f.stranded = played.leftSends.size() + played.leftRecvs.size();
    return f;
}

// ---------------------------------------------------------------------------
// The runs.

struct LinkPlan
{
    double offsetMs = 0;   // the box's pushes, this much after the common ones
    double latencyMs = 0;
    double jitterMs = 0;
    QSet<int> skips;
    int stepAt = -1;       // from this push on, the latency moves by stepMs
    double stepMs = 0;
    int restartAt = -1;    // from this push on, the pushes come restartMs later
    double restartMs = 0;
    QVector<QPair<double, double>> stalls; // held from first to second
};

struct RunPlan
{
    int T = 400;           // the sounding time
    double E = 400;        // the cadence both boxes keep
    double t0 = 1000;
    int last = 40;         // the last push made (the stop)
    LinkPlan links[2];     // transmitter, receiver

    // When push k of a box is made.
    double pushAt(int box, int k) const
    {
        const LinkPlan& l = links[box];
        double t = t0 + k * E + l.offsetMs;
        if (l.restartAt >= 0 && k >= l.restartAt)
            t += l.restartMs;
        return t;
    }

    QString describe() const
    {
        QString s = QStringLiteral("T %1, E %2 (%3 T), pushes 0..%4")
                        .arg(T).arg(E, 0, 'f', 1).arg(E / T, 0, 'f', 3).arg(last);
        for (int b = 0; b < 2; ++b) {
            const LinkPlan& l = links[b];
            s += QStringLiteral("; %1: offset %2, latency %3, jitter %4")
                     .arg(b ? 'R' : 'S').arg(l.offsetMs, 0, 'f', 0).arg(l.latencyMs, 0, 'f', 0).arg(l.jitterMs, 0, 'f', 0);
            QList<int> skips = l.skips.values();
            std::sort(skips.begin(), skips.end());
            for (int k : skips)
                s += QStringLiteral(", skips %1").arg(k);
            if (l.stepAt >= 0)
                s += QStringLiteral(", latency %1%2 from push %3").arg(l.stepMs > 0 ? "+" : "").arg(l.stepMs, 0, 'f', 0).arg(l.stepAt);
            if (l.restartAt >= 0)
                s += QStringLiteral(", restarts at push %1, %2 ms later").arg(l.restartAt).arg(l.restartMs, 0, 'f', 0);
            for (const auto& st : l.stalls)
                s += QStringLiteral(", held %1..%2").arg(st.first, 0, 'f', 0).arg(st.second, 0, 'f', 0);
        }
        return s;
    }
};

// The sets as they arrive, ties between the boxes in a random order.
inline QVector<Arrival> arrivalsOf(const RunPlan& plan, QRandomGenerator& rng)
{
    QVector<QPair<quint32, Arrival>> keyed;
    for (int b = 0; b < 2; ++b) {
        const LinkPlan& l = plan.links[b];
        qint64 previous = std::numeric_limits<qint64>::min() / 2;
        for (int k = 0; k <= plan.last; ++k) {
            if (l.skips.contains(k))
                continue;
            double at = plan.pushAt(b, k) + l.latencyMs + rng.generateDouble() * l.jitterMs;
            if (l.stepAt >= 0 && k >= l.stepAt)
                at += l.stepMs;
            for (const auto& st : l.stalls) {
                if (at >= st.first && at < st.second)
                    at = st.second;
            }
            const qint64 ms = std::max(previous + 1, qint64(std::floor(at)));
            previous = ms;
            keyed << qMakePair(rng.generate(), Arrival{b ? Box::Recv : Box::Send, k, ms});
        }
    }
    std::sort(keyed.begin(), keyed.end(), [](const QPair<quint32, Arrival>& x, const QPair<quint32, Arrival>& y) {
        if (x.second.ms != y.second.ms)
            return x.second.ms < y.second.ms;
        if (x.second.box == y.second.box)
            return x.second.push < y.second.push;
        return x.first < y.first;
    });
    QVector<Arrival> out;
    out.reserve(keyed.size());
    for (const auto& k : keyed)
        out << k.second;
    return out;
}

inline QSet<int> made(const QVector<Arrival>& arrivals, Box box)
{
    QSet<int> out;
    for (const Arrival& a : arrivals) {
        if (a.box == box)
            out.insert(a.push);
    }
    return out;
}

// A run's arrivals and decisions, one token each: "S3@1234", "3-3 InStep",
// "drop S5 GapInArrivals"; "*" marks a Doubtful() step, "+1" an announced
// shift, "untimed"/"timed" a change of timing, "!" a wrong pair left unsaid.
inline QString trace(const QVector<Arrival>& arrivals, const Played& played)
{
    const QVector<int> bad = unsaid(played.steps);
    QStringList out;
    int step = 0;
    auto flush = [&](int upTo) {
        for (; step < played.steps.size() && played.steps[step].afterArrival <= upTo; ++step) {
            const Taken& t = played.steps[step];
            QString s = t.isPair() ? QStringLiteral("%1-%2").arg(t.send).arg(t.recv)
                                   : QStringLiteral("drop %1%2").arg(t.send >= 0 ? 'S' : 'R').arg(t.send >= 0 ? t.send : t.recv);
            s += QLatin1Char(' ') + QLatin1String(reasonName(t.d.reason));
            if (t.d.Doubtful())
                s += QLatin1Char('*');
            if (t.d.otherReading != 0)
                s += QStringLiteral(" %1%2").arg(t.d.otherReading > 0 ? "+" : "").arg(t.d.otherReading);
            if (t.d.timing == Decision::Timing::Untimed)
                s += QStringLiteral(" untimed");
            else if (t.d.timing == Decision::Timing::Timed)
                s += QStringLiteral(" timed");
            if (bad.contains(step))
                s += QLatin1Char('!');
            out << QStringLiteral("[%1]").arg(s);
        }
    };
    for (int i = 0; i < arrivals.size(); ++i) {
        flush(i);
        out << QStringLiteral("%1%2@%3").arg(arrivals[i].box == Box::Send ? 'S' : 'R').arg(arrivals[i].push).arg(arrivals[i].ms);
    }
    flush(arrivals.size());
    out << QStringLiteral("| no more sets");
    flush(arrivals.size() + 1);
    if (!played.broken.isEmpty())
        out << QStringLiteral("| broken: ") + played.broken;
    if (!played.leftSends.isEmpty() || !played.leftRecvs.isEmpty()) {
        QStringList left;
        for (int k : played.leftSends)
            left << QStringLiteral("S%1").arg(k);
        for (int k : played.leftRecvs)
            left << QStringLiteral("R%1").arg(k);
        out << QStringLiteral("| left waiting: ") + left.join(QLatin1Char(' '));
    }
    return out.join(QLatin1Char(' '));
}

} // namespace PairingContract
