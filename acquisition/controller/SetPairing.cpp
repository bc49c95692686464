#include "SetPairing.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A gap to a set that does not exist: longer than any sounding, and still
// safe to multiply by a few.
const qint64 kNoGap = std::numeric_limits<qint64>::max() / 16;
const qint64 kGapUnknown = -1;
// Times are kept in sixteenths of a ms: a cadence rounded to whole ms would
// be up to half a ms a push off, and a stall's sets are counted over tens
// of pushes.
const qint64 kTicksPerMs = 16;

qint64 toMs(qint64 ticks)
{
    return ticks >= 0 ? (ticks + kTicksPerMs / 2) / kTicksPerMs : -((-ticks + kTicksPerMs / 2) / kTicksPerMs);
}

// How many of the latest lags between the boxes tell the one to expect: a
// single late pair does not move it, a lasting change does within a few.
const int kLagsKept = 5;
// How many of the latest gaps both boxes showed alike tell their cadence
// until their sets at their usual time do.
const int kPushGapsKept = 8;
// How many of a box's latest sets at their usual time tell the cadence:
// over some fifty pushes the slope errs by well under a ms even on links
// that jitter by a third of a push. And how many, beyond each box's first,
// it takes before they rather than the gaps do: three, a slope over two
// pushes of each box, already averages as many gaps as the gaps hold.
const int kCadenceSetsKept = 64;
const int kCadenceSetsNeeded = 3;
// How many standard errors of the cadence a count allows for.
const double kDriftErrors = 2;
// The longest cadence the boxes are taken to keep, in sounding times.
const double kLongestCadence = 1.75;
// How many of a box's latest gaps and arrivals tell how much its link
// jitters.
const int kJitterGapsKept = 16;
// How many of a box's latest sets at their usual time tell its phase.
const int kPhaseSetsKept = 8;
// How many arrivals of a box measure its link's jitter at all, and how
// many say that it jitters too much to be timed.
const int kJitterGapsNeeded = 4;
const int kUntimedGapsNeeded = 6;
// A box's first arrivals, before they tell its jitter and the cadence
// well: two more than those that say a link is too jittery.
const int kFirstSets = kUntimedGapsNeeded + 2;

qint64 distance(qint64 a, qint64 b)
{
    return a > b ? a - b : b - a;
}

// The nearest whole number of d in v, for either sign.
qint64 nearest(qint64 v, qint64 d)
{
    return v >= 0 ? (v + d / 2) / d : -((-v + d / 2) / d);
}

// The whole number of d in v, rounded down, for either sign.
qint64 floorDiv(qint64 v, qint64 d)
{
    return v >= 0 ? v / d : -((-v + d - 1) / d);
}

// How much later than its receiver set a transmitter set came, less the
// latency changes each box's gaps showed.
qint64 lagOf(qint64 sendMs, qint64 sendLatencyMs, qint64 recvMs, qint64 recvLatencyMs)
{
    return (sendMs - sendLatencyMs) - (recvMs - recvLatencyMs);
}

int toInt(qint64 v)
{
    return int(qBound(qint64(std::numeric_limits<int>::min()), v, qint64(std::numeric_limits<int>::max())));
}

} // namespace

// The thresholds, for boxes pushing every T ms (the cadence they keep,
// see cadence()), and links that jitter by J ms (each set delayed by 0 to
// J; see linkJitter):
// - a box's phase is the earliest its latest sets at their usual time came
//   against their count: links only ever delay a set. A set is the latest
//   push it can be, coming no earlier than its push's time less a little
//   (the earliness: T/16, and the share of J by which the phase, the
//   earliest of a few sets, may still be late);
// - counted away from the box's latest sets at their usual time, a push's
//   time may be off by the cadence's drift (two standard errors of the
//   cadence, at most T/16, a push counted). The count takes none of it: a
//   set that may be one push come early as well as the push before come
//   late is the push before, and says so where its box's arrivals left
//   room for a skipped push. Over a box's first eight arrivals, which tell
//   the jitter low as well, where they tell T/6 or more (and under the
//   0.45 T that turns the links untimed), a set past its count beyond the
//   jitter says so too;
// - a set is on its count when it came no later than the tolerance after
//   its push's time (J + T/8, at least T/4, at most 3T/5: beyond that the
//   next push's earliest sets are nearer); a set later than that was held
//   by a stall, or its link turned slower;
// - a set came at its link's usual time when it did not come close behind
//   its box's previous set (less than T/2 after it, as what a stall
//   releases does; a set before its push's time was held by nothing, its
//   link turned faster) and its box's next set came no sooner than a push
//   less the tolerance after it; for a set off its count, only when that next
//   set is on cadence after it and off the old count too: the link turned
//   slower, and its latency moves the phase and the lag to expect. Slower
//   by T less the tolerance, or (once the arrivals tell J) by T/2 + J, its
//   set is nearer the push after than its own: said, as a skip with the
//   link turned faster reads the same;
// - the sets a stall held fill the pushes up to their arrival: once a box's
//   waiting sets leave no room for a skipped push (counted with T/8 and the
//   drift more earliness), they take the next pushes at once. Where they
//   leave room, they wait for the box's next set at its usual time, whose
//   count says how many pushes the stall spanned; pushes missing from it
//   were skipped after the stall's last set when no held set could have
//   been one of them, else somewhere in the stall, which the times cannot
//   tell: those sets are marked;
// - a held set a push late or more pairs once its box's next set apart from
//   the stall's shows the link as it was (its latency, and its lag within
//   J + T/16 of the one expected); one that shows it moved is announced, as
//   a skip with the link turned the other way reads the same;
// - the run's first lag is in step within J + T/8 (at least T/4), and
//   before it a set its box's next followed soon is held only where a
//   stall released them together (less than T/2 apart); else the first
//   lag decides. The run's first set so held, over the first lag's bar and
//   under 1.5 T from its partner, is said as its box's first push missing
//   as well (beyond that, as many pushes missing and the link as many
//   faster);
// - the pairs in step, and those a little off it, teach the lag to expect
//   (a median of the latest few, which one late pair does not move); a
//   stall's released sets are in step only where both links held them
//   alike, and then show the usual lag. A lag within twice the jitter and
//   T/8 (at least T/4, at most 3T/4) of the expected one is in step; one
//   further off by less than a push less 2J and T/8 cannot be sets a push
//   apart and is not marked;
// - a pair whose lag is whole pushes off the expected one, its sets at
//   their usual time, says that a count was wrong where the times hid it:
//   the later box skipped that many pushes if the earlier box's set that
//   many pushes on is in step with the later set. At the run's end, with
//   no such set, it is the stall the stop came in, marked from a jitter of
//   T/8 on, or where the earlier box delivered more sets from that push on
//   (a skip in the stall, or the later box stopped sooner);
// - from a jitter of 0.45 T (once six arrivals of each box tell it; until
//   it is under 0.3 T again) a late set and a skipped push look alike, and
//   each box's order alone pairs. Links loaded by a busy computer jitter
//   more than their own 0.3 T: the margin keeps them timed.

qint64 SetPairing::Queue::gapBefore(int i) const
{
    if (i > 0)
        return times.at(i) - times.at(i - 1);
    return anyTaken ? times.at(0) - lastTaken : kNoGap;
}

qint64 SetPairing::Queue::gapAfter(int i, bool noMoreSets) const
{
    if (i + 1 < times.size())
        return times.at(i + 1) - times.at(i);
    return noMoreSets ? kNoGap : kGapUnknown;
}

qint64 SetPairing::Queue::latestPush(qint64 ms, qint64 early, qint64 T) const
{
    return base.push + floorDiv(ms - base.ms + early, T);
}

void SetPairing::Queue::takeFront()
{
    if (!numbered.isEmpty()) {
        lastPush = numbered.at(0).push;
        lastLatencyMs = numbered.at(0).latencyMs;
        numbered.removeFirst();
    } else {
        ++lastPush;
    }
    lastTakenGap = gapBefore(0);
    lastTaken = times.at(0);
    anyTaken = true;
    times.removeFirst();
}

void SetPairing::Reset()
{
    sends = Queue();
    pushGaps.clear();
    recvs = Queue();
    lags.clear();
    lagSettled = false;
    firstHeldReading = 0;
    settledLag = 0;
    untimed = false;
    readingsLeast = 0;
    readingsMost = 0;
    untimedSaid = false;
    untimedJitter = 0;
    shiftedDrops = 0;
    shiftReason = Reason::LagShifted;
    shiftGapMs = 0;
    shiftOther = 0;
}

void SetPairing::Add(Box box, qint64 receivedMs)
{
    receivedMs *= kTicksPerMs;
    Queue& q = box == Box::Send ? sends : recvs;
    const Queue& other = box == Box::Send ? recvs : sends;
    if (!q.times.isEmpty() || q.anyTaken) {
        q.lastGap = receivedMs - (q.times.isEmpty() ? q.lastTaken : q.times.last());
        q.recentGaps.append(q.lastGap);
        if (q.recentGaps.size() > kJitterGapsKept)
            q.recentGaps.removeFirst();
        // Where the latest gaps of both boxes are alike, within 15 %, they
        // tell how often the boxes push: a skipped push or a stall lengthens
        // the gap of one box only, and a link catching up shortens it.
        // Only a gap the other box showed lately counts: a stalled link's
        // last gap is old.
        const qint64 shorter = qMin(q.lastGap, other.lastGap);
        const bool lately = other.anyAdded && receivedMs - other.lastAdded <= q.lastGap;
        if (lately && shorter > 0 && 20 * distance(q.lastGap, other.lastGap) <= 3 * shorter) {
            pushGaps.append(qMakePair(q.lastGap, other.lastGap));
            if (pushGaps.size() > kPushGapsKept)
                pushGaps.removeFirst();
        }
    }
    q.times.append(receivedMs);
    q.recentTimes.append(receivedMs);
    if (q.recentTimes.size() > kJitterGapsKept)
        q.recentTimes.removeFirst();
    q.lastAdded = receivedMs;
    q.anyAdded = true;
}

qint64 SetPairing::cadence(qint64 pushMs, qint64* drift) const
{
    // A box measures for the sounding time and then writes its sets, so the
    // boxes push a little less often than that, both alike: how much less,
    // only their arrivals tell. Counted over many pushes (a stall's sets
    // are), an error of a fraction of a ms a push adds up to a wrong count,
    // so the cadence is the slope of each box's latest sets at their usual
    // time against their count, each box on its own line (their links
    // differ): unbiased, since a count drifts whichever way it errs. Never
    // under the sounding time: no box pushes sooner than it measures.
    double sxx = 0;
    double sxy = 0;
    double syy = 0;
    int points = 0;
    int lines = 0;
    for (const Queue* q : {&sends, &recvs}) {
        const int n = q->cadenceSets.size();
        if (n < 2)
            continue;
        double mp = 0;
        double mm = 0;
        for (const auto& set : q->cadenceSets) {
            mp += double(set.second) / n;
            mm += double(set.first) / n;
        }
        for (const auto& set : q->cadenceSets) {
            sxx += (double(set.second) - mp) * (double(set.second) - mp);
            sxy += (double(set.second) - mp) * (double(set.first) - mm);
            syy += (double(set.first) - mm) * (double(set.first) - mm);
        }
        points += n;
        ++lines;
    }
    double seen = double(pushMs);
    // And how far it may be off, a push: two standard errors of the slope,
    // or of the gaps' mean; while fewer than three gaps tell, as far as it
    // is taken to be off at most.
    double error = double(pushMs) / 16;
    if (points - lines >= kCadenceSetsNeeded && sxx > 0) {
        seen = sxy / sxx;
        // What the lines leave unexplained, over the points they do not fit.
        const double squares = qMax(0.0, syy - sxy * seen);
        error = kDriftErrors * std::sqrt(squares / (points - lines - 1) / sxx);
    } else {
        // Too few sets at their usual time yet (the cadence may be what
        // keeps them from it): the gaps both boxes showed alike, else each
        // box's own gaps of about a push (over half a sounding time, as a
        // link that jitters by half a push leaves them, and no longer than
        // the longest cadence). Gaps alike of two sounding times or more
        // are none: both boxes skipping a push each, one after the other,
        // leave two gaps alike that span two pushes.
        QVector<double> gaps;
        for (const auto& alike : pushGaps) {
            const double gap = double(alike.first + alike.second) / 2;
            if (gap < 2 * pushMs)
                gaps << gap;
        }
        const bool alike = !gaps.isEmpty();
        for (const Queue* q : {&sends, &recvs}) {
            for (const qint64 gap : q->recentGaps) {
                if (!alike && 2 * gap >= pushMs && gap <= kLongestCadence * pushMs)
                    gaps << double(gap);
            }
        }
        if (!gaps.isEmpty()) {
            double sum = 0;
            for (const double gap : gaps)
                sum += gap;
            seen = sum / gaps.size();
            if (gaps.size() >= 3) {
                double squares = 0;
                for (const double gap : gaps)
                    squares += (gap - seen) * (gap - seen);
                error = kDriftErrors * std::sqrt(squares / (gaps.size() - 1) / gaps.size());
            }
        }
    }
    // Links that jitter by half a push, told by the run's first few pushes,
    // leave the slope's error near a tenth of a push: beyond a sixteenth it
    // would tell no count from the next over a few pushes.
    *drift = std::llround(qMin(error, double(pushMs) / 16));
    return std::llround(qBound(double(pushMs), seen, kLongestCadence * pushMs));
}

int SetPairing::Waiting(Box box) const
{
    return (box == Box::Send ? sends : recvs).times.size();
}

bool SetPairing::TakeSingle(int repeats, int* dropSends, int* dropRecvs)
{
    *dropSends = 0;
    *dropRecvs = 0;
    const int s = sends.times.size();
    const int r = recvs.times.size();
    if (s == 0 || r == 0)
        return false;
    if (s != r) {
        // Each repeat is started on its own, so the lists grow together; a
        // box that delivered more is cut to its newest sets.
        const int wanted = qMax(1, repeats);
        if (qMin(s, r) < wanted)
            return false;
        *dropSends = s - wanted;
        *dropRecvs = r - wanted;
        sends.times.remove(0, *dropSends);
        recvs.times.remove(0, *dropRecvs);
    }
    return true;
}

namespace {

// How much a box's link jitters, from its latest arrivals: a link that
// delays each set by 0 to J ms puts them, taken modulo the push, within an
// arc J wide. The narrowest arc that holds four fifths of them is not moved
// by a skipped push (which keeps the phase) nor by the few sets a stall
// held; its width, scaled to all of them, is the jitter. -1 while fewer
// than `needed` arrivals tell.
qint64 jitterOf(const QVector<qint64>& times, qint64 T, int needed)
{
    const int n = times.size();
    if (n < needed || n < 3)
        return -1;
    QVector<qint64> phases;
    phases.reserve(n);
    for (const qint64 t : times)
        phases.append(((t % T) + T) % T);
    std::sort(phases.begin(), phases.end());
    const int m = qMax(3, (4 * n + 4) / 5);
    qint64 narrowest = T;
    for (int i = 0; i < n; ++i) {
        const int j = i + m - 1;
        const qint64 width = j < n ? phases.at(j) - phases.at(i) : phases.at(j - n) + T - phases.at(i);
        narrowest = qMin(narrowest, width);
    }
    return narrowest * (n + 1) / (m - 1);
}

// The same from the box's gaps of about one push: they stray from it by up
// to the jitter, by a third of it on average. A link that turned slower or
// faster puts its phases in two arcs, but strays in one gap only.
qint64 gapJitterOf(const QVector<qint64>& gaps, qint64 T, int needed)
{
    qint64 strays = 0;
    int n = 0;
    for (const qint64 gap : gaps) {
        if (2 * gap >= T && 2 * gap <= 3 * T) {
            strays += distance(gap, T);
            ++n;
        }
    }
    return n >= needed ? 3 * strays / n : -1;
}

} // namespace

qint64 SetPairing::tolerance(const Queue&, const Run& run)
{
    // How much later than its box's phase foretells a set at its usual
    // time may come: the jitter, and a little more; a quarter push until
    // the arrivals tell the jitter.
    const qint64 T = run.pushMs;
    return qBound(T / 4, run.jitter + T / 8, 3 * T / 5);
}

qint64 SetPairing::earliness(const Queue& q, const Run& run)
{
    // How much earlier: the phase is the earliest of a few sets, each
    // delayed by up to the jitter J, so a set the jitter delayed less than
    // all of them comes before it; of K sets, by less than 1 - 0.05^(1/K)
    // of J nineteen times in twenty.
    const qint64 T = run.pushMs;
    if (run.jitter < 0)
        return T / 8;
    const int k = qMax(1, q.onTimeSets.size());
    const double share = 1.0 - std::pow(0.05, 1.0 / k);
    return qBound(T / 16, T / 16 + qint64(share * double(run.jitter)), T / 2);
}

qint64 SetPairing::pushesIn(qint64 gap, const Queue& q, const Run& run)
{
    // n pushes: from a little early to the tolerance late of n pushes; 0
    // for a gap between.
    const qint64 T = run.pushMs;
    const qint64 n = floorDiv(gap + earliness(q, run), T);
    return n >= 1 && gap - n * T <= tolerance(q, run) ? n : 0;
}

qint64 SetPairing::drift(const Queue& q, qint64 ms, const Run& run)
{
    if (q.onTimeSets.isEmpty())
        return 0;
    return run.drift * distance(ms, q.onTimeSets.first().first) / run.pushMs;
}

qint64 SetPairing::linkJitter(qint64 T, int needed) const
{
    // Each estimate errs upwards where the other does not: the lesser of
    // the two, for the link that jitters more.
    auto of = [&](const Queue& q) {
        const qint64 arc = jitterOf(q.recentTimes, T, needed);
        const qint64 gaps = gapJitterOf(q.recentGaps, T, needed - 1);
        return arc < 0 || gaps < 0 ? qint64(-1) : qMin(arc, gaps);
    };
    return qMax(of(sends), of(recvs));
}

bool SetPairing::jittery(const Run& run)
{
    // Near half a push, a late set and a skipped push look alike and each
    // box's order alone decides: from a jitter of 0.45 of a push on, until
    // it is back under 0.3 (the way back lower, so that a jitter near the
    // bound does not turn the mode on and off).
    const qint64 jitter = linkJitter(run.pushMs, kUntimedGapsNeeded);
    if (jitter < 0)
        return untimed;
    untimedJitter = jitter;
    untimed = 20 * jitter >= (untimed ? 6 : 9) * run.pushMs;
    return untimed;
}

int SetPairing::status(const Queue& q, qint64 ms, qint64 before, qint64 nextMs, const Run& run, qint64 push)
{
    const qint64 T = run.pushMs;
    const qint64 early = earliness(q, run);
    // Close behind its box's previous set: what a stall released. Unless
    // it came before its push's time: nothing held it, its link turned
    // faster.
    if (before != kNoGap && 2 * before < T && !(q.hasBase && push > 0 && q.pastPush(ms, push, T) < -early))
        return 0;
    if (nextMs == kGapUnknown)
        return -1;
    const qint64 tol = tolerance(q, run);
    const bool last = nextMs == kNoGap;
    const qint64 after = last ? kNoGap : nextMs - ms;
    if (!q.hasBase) {
        // Nothing to count from: at its usual time unless its box's next
        // set came sooner than a push after it.
        return after + tol >= T ? 1 : 0;
    }
    // How far past the latest push it may be a set came.
    auto past = [&](qint64 t) { return q.pastPush(t, q.latestPush(t, early, T), T); };
    // A set already counted is off its own push; else off the latest push
    // it may be.
    const qint64 off = push > 0 ? q.pastPush(ms, push, T) : past(ms);
    if (off <= tol) {
        // On the count: at its usual time unless its box's next set came
        // sooner than a push after it.
        return after + tol >= T ? 1 : 0;
    }
    // The run's last set, off the count: nothing can show its link turned
    // slower, and a stall the stop came in is what holds a last set far
    // more often.
    if (last)
        return 0;
    // Off the count: a link turned slower if its box's next set came on
    // cadence after it, off the count as well; else a set a stall held.
    const qint64 nextOff = past(nextMs);
    return pushesIn(after, q, run) >= 1 && nextOff > tol ? 1 : 0;
}

int SetPairing::onTime(const Queue& q, int i, const Run& run)
{
    const qint64 after = q.gapAfter(i, run.noMoreSets);
    const qint64 next = after == kGapUnknown || after == kNoGap ? after : q.times.at(i + 1);
    return status(q, q.times.at(i), q.gapBefore(i), next, run, i < q.numbered.size() ? q.numbered.at(i).push : 0);
}

qint64 SetPairing::noteOnTime(Queue& q, qint64 ms, qint64 push, qint64 latencyMs, const Run& run)
{
    // The box's phase: the earliest any of its latest sets at their usual
    // time came, against its count. Links only ever delay a set, so the
    // earliest is the one its jitter delayed least; a link that turned
    // slower or faster starts it anew. Whether it did is told again here,
    // with what the jitter is now.
    if (q.hasBase) {
        const qint64 off = q.pastPush(ms, push, run.pushMs);
        latencyMs = q.base.latencyMs + (off > tolerance(q, run) || off < -earliness(q, run) ? off : 0);
    }
    if (!q.hasBase || latencyMs != q.base.latencyMs)
        q.onTimeSets.clear();
    // Kept across a latency change: the change may be no more than the
    // cadence still misjudged, and a real one moves a slope over many
    // pushes by little.
    q.cadenceSets.append(qMakePair(ms, push));
    if (q.cadenceSets.size() > kCadenceSetsKept)
        q.cadenceSets.removeFirst();
    q.onTimeSets.append(qMakePair(ms, push));
    if (q.onTimeSets.size() > kPhaseSetsKept)
        q.onTimeSets.removeFirst();
    q.hasBase = true;
    q.base.latencyMs = latencyMs;
    q.lastOnTimePush = push;
    notePhase(q, run);
    return latencyMs;
}

void SetPairing::notePhase(Queue& q, const Run& run)
{
    if (!q.hasBase)
        return;
    qint64 phase = std::numeric_limits<qint64>::max();
    for (const auto& set : q.onTimeSets)
        phase = qMin(phase, set.first - set.second * run.pushMs);
    q.base.ms = phase;
    q.base.push = 0;
}

void SetPairing::noteBases(Queue& q, const Run& run)
{
    // The set taken last, once its box's next set shows it on time.
    if (q.anyTaken && !q.times.isEmpty() && (!q.hasBase || q.lastPush > q.lastOnTimePush)
        && status(q, q.lastTaken, q.lastTakenGap, q.times.at(0), run, q.lastPush) == 1)
        q.lastLatencyMs = noteOnTime(q, q.lastTaken, q.lastPush, q.lastLatencyMs, run);
    for (int i = 0; i < q.numbered.size(); ++i) {
        const Numbered n = q.numbered.at(i);
        if (q.hasBase && n.push <= q.lastOnTimePush)
            continue;
        // The run's last set: nothing follows to count from it, and what it
        // is, the lag decides.
        if (q.gapAfter(i, run.noMoreSets) == kNoGap)
            continue;
        if (onTime(q, i, run) != 1)
            continue;
        q.numbered[i].latencyMs = noteOnTime(q, q.times.at(i), n.push, n.latencyMs, run);
    }
}

void SetPairing::number(Queue& q, const Queue& other, const Run& run)
{
    const qint64 T = run.pushMs;
    const qint64 tol = tolerance(q, run);
    qint64 early = earliness(q, run);
    // The latency change a set at `ms` shows as push `push`: how much later
    // (or earlier) than its push's time it came, where that is more than
    // the jitter.
    auto latency = [&](qint64 ms, qint64 push) {
        if (!q.hasBase)
            return q.numbered.isEmpty() ? q.lastLatencyMs : q.numbered.last().latencyMs;
        const qint64 off = q.pastPush(ms, push, T);
        return q.base.latencyMs + (off > tol || off < -early ? off : 0);
    };
    // The latest push a set at `ms` may belong to: it cannot come before its
    // push, give or take the jitter. Counted a long way from the phase, it
    // may be later still by the cadence's drift, and T/8 more: a set held
    // with others is only given the next push in order where no skip could
    // be among them.
    auto latest = [&](qint64 ms) { return q.latestPush(ms, early + T / 8 + drift(q, ms, run), T); };

    notePhase(q, run);
    for (;;) {
        noteBases(q, run);
        early = earliness(q, run);
        const int i = q.numbered.size();
        if (i >= q.times.size())
            return;
        const qint64 next = (i > 0 ? q.numbered.at(i - 1).push : q.lastPush) + 1;
        if (!q.hasBase) {
            // Nothing to count from (the run's first sets, or after links
            // too jittery to time): each set is its box's next push.
            q.numbered.append(Numbered{next, latency(q.times.at(i), next)});
            continue;
        }
        // The waiting sets that fill every push up to their arrival.
        int fit = -1;
        for (int h = i; h < q.times.size(); ++h) {
            if (latest(q.times.at(h)) <= next + (h - i))
                fit = h;
        }
        if (fit >= 0) {
            for (int h = i; h <= fit; ++h)
                q.numbered.append(Numbered{next + (h - i), latency(q.times.at(h), next + (h - i))});
            continue;
        }
        // Room for a skipped push: the box's next set at its usual time says.
        int j = -1;
        for (int h = i; h < q.times.size() && j < 0; ++h) {
            const int status = onTime(q, h, run);
            if (status < 0)
                return;
            if (status == 1)
                j = h;
        }
        if (j < 0) {
            if (!run.noMoreSets)
                return;
            // The run ended with what a stall released: in order, with no
            // skip among them; the lag decides.
            for (int h = i; h < q.times.size(); ++h) {
                Numbered held{next + (h - i), q.base.latencyMs};
                held.endedHeld = true;
                q.numbered.append(held);
            }
            // The run's last set alone, which its phase counts past that
            // order: as well the push after, each box having skipped one of
            // the last pushes, where the links jitter. (Where the stall
            // released several, the first was held long.)
            if (i + 1 == q.times.size())
                q.numbered[i].pastOrder = q.latestPush(q.times.at(i), early, T) > next;
            return;
        }
        const qint64 least = next + (j - i);
        qint64 pj = least;
        bool guessed = false;
        bool pastOrder = false;
        if (q.gapAfter(j, run.noMoreSets) == kNoGap) {
            // The run's last set, after a long gap: a stall the stop came in
            // as well as a skip. Where the other box showed the push the
            // phase counts it as, both measured it: a skip; else the lag
            // decides.
            const qint64 counted = q.latestPush(q.times.at(j), early, T);
            const qint64 theirs = counted + q.offset - other.offset;
            bool shown = other.anyTaken && other.lastPush >= theirs;
            for (const Numbered& n : other.numbered)
                shown = shown || (n.push == theirs && !n.guessed);
            if (counted > least && shown)
                pj = counted;
            else
                guessed = true;
            pastOrder = guessed && counted > least;
        } else {
            // Whole pushes from the base, and a link turned slower by what
            // is past them beyond the jitter.
            pj = qMax(q.latestPush(q.times.at(j), early, T), least);
        }
        const qint64 skipped = pj - least;
        bool inStall = false;
        for (int h = i; h < j; ++h) {
            const qint64 push = next + (h - i);
            // A held set that could have been a later push than the least:
            // the skip may have been before it.
            const bool uncertain = skipped > 0 && qMin(latest(q.times.at(h)), pj - (j - h)) > push;
            inStall = inStall || uncertain;
            q.numbered.append(Numbered{push, latency(q.times.at(h), push), uncertain});
        }
        Numbered last{pj, guessed ? q.base.latencyMs : latency(q.times.at(j), pj)};
        last.skipInStall = inStall;
        last.guessed = guessed;
        last.pastOrder = pastOrder;
        last.lateIfNoSkipMs = q.pastPush(q.times.at(j), least, T) - q.base.latencyMs;
        // Where the cadence's error reaches the push after, the set may as
        // well be that push come early: a skip the count cannot tell from
        // a late set.
        last.lateMs = last.lateIfNoSkipMs - skipped * T;
        last.pushAfterNear = !guessed && last.lateMs + early + drift(q, q.times.at(j), run) >= T;
        q.numbered.append(last);
    }
}

void SetPairing::markEndedStall(Queue& held, const Queue& other)
{
    int first = 0;
    while (first < held.numbered.size() && !held.numbered.at(first).endedHeld)
        ++first;
    if (first == held.numbered.size())
        return;
    const qint64 from = held.numbered.at(first).push + held.offset;
    int others = 0;
    for (const Numbered& n : other.numbered)
        others += n.push + other.offset >= from ? 1 : 0;
    // The run going on would have waited for the box's next set to count
    // the stall; with none to come, the other box's sets of the same
    // pushes are all there is. As many or fewer: nothing says a push was
    // skipped (a stalled link carries the stop late, so its box may run
    // on). More: a skip in the stall, or the stalled box stopped sooner.
    if (others <= held.numbered.size() - first)
        return;
    for (int i = first; i < held.numbered.size(); ++i)
        held.numbered[i].uncertain = true;
}

qint64 SetPairing::expectedLag() const
{
    if (lags.isEmpty())
        return settledLag;
    QVector<qint64> sorted = lags;
    std::sort(sorted.begin(), sorted.end());
    return sorted.at(sorted.size() / 2);
}

void SetPairing::noteLag(qint64 lag)
{
    lags.append(lag);
    if (lags.size() > kLagsKept)
        lags.removeFirst();
}

QVector<SetPairing::Decision> SetPairing::TakeContinuous(int pushMs, bool noMoreSets)
{
    QVector<Decision> out;
    qint64 drift = 0;
    const qint64 T0 = qMax(qint64(1), cadence(qint64(pushMs) * kTicksPerMs, &drift));
    const Run run{T0, noMoreSets, linkJitter(T0, kJitterGapsNeeded), drift};
    const qint64 T = run.pushMs;

    if (jittery(run)) {
        // Links too jittery to be timed: each box's order alone pairs them,
        // and what the times said before no longer holds.
        while (!sends.times.isEmpty() && !recvs.times.isEmpty()) {
            Decision d;
            d.step = Step::Pair;
            d.reason = Reason::InStep;
            d.cadenceMs = toInt(toMs(T));
            if (!untimedSaid) {
                // Said once, where it begins: from here a skip shifts
                // every later point and nothing here can tell.
                d.timing = Decision::Timing::Untimed;
                d.jitterMs = toMs(untimedJitter);
                untimedSaid = true;
            }
            out.append(d);
            sends.takeFront();
            recvs.takeFront();
            const qint64 push = qMax(sends.lastPush + sends.offset, recvs.lastPush + recvs.offset);
            sends.lastPush = recvs.lastPush = push;
            sends.offset = recvs.offset = 0;
        }
        for (Queue* q : {&sends, &recvs}) {
            q->numbered.clear();
            q->cadenceSets.clear();
            q->hasBase = false;
        }
        lags.clear();
        shiftedDrops = 0;
        return out;
    }

    number(sends, recvs, run);
    number(recvs, sends, run);
    if (noMoreSets) {
        markEndedStall(sends, recvs);
        markEndedStall(recvs, sends);
    }
    // A lag strays from the one expected by both links' jitter, and the one
    // expected itself by as much: within twice the jitter it is in step;
    // whole pushes off are told within the tolerance of a gap.
    const qint64 lagTolerance = qMax(tolerance(sends, run), tolerance(recvs, run));
    const qint64 stepTolerance = qBound(T / 4, 2 * run.jitter + T / 8, 3 * T / 4);
    auto inStep = [&](qint64 lag) { return distance(lag, expectedLag()) <= stepTolerance; };

    for (;;) {
        if (sends.numbered.isEmpty() || recvs.numbered.isEmpty())
            break;
        const Numbered s = sends.numbered.at(0);
        const Numbered r = recvs.numbered.at(0);
        const qint64 sPush = s.push + sends.offset;
        const qint64 rPush = r.push + recvs.offset;
        const qint64 sMs = sends.times.at(0);
        const qint64 rMs = recvs.times.at(0);
        const bool known = !lags.isEmpty() || lagSettled;
        const qint64 lag = lagOf(sMs, s.latencyMs, rMs, r.latencyMs);
        const qint64 off = known ? lag - expectedLag() : 0;
        auto take = [&](Decision d) {
            d.cadenceMs = toInt(toMs(T));
            if (untimedSaid) {
                // And where it ends: the counts hold again from here.
                d.timing = Decision::Timing::Timed;
                d.jitterMs = run.jitter;
                untimedSaid = false;
            }
            if (d.otherReading != 0) {
                // Each reading announced may have been the right one, this
                // one as well as any before it: their shifts add up.
                readingsLeast = qMin(readingsLeast, readingsLeast + d.otherReading);
                readingsMost = qMax(readingsMost, readingsMost + d.otherReading);
                d.readingsLeast = readingsLeast;
                d.readingsMost = readingsMost;
            }
            // The rest in ms, as the decision states them.
            d.jitterMs = toMs(d.jitterMs);
            d.gapMs = toMs(d.gapMs);
            d.otherMs = toMs(d.otherMs);
            if (d.step == Step::Pair)
                d.lagOffMs = toMs(off);
            if (d.step != Step::DropRecv)
                sends.takeFront();
            if (d.step != Step::DropSend)
                recvs.takeFront();
            out.append(d);
        };
        auto decision = [](Step step, Reason reason) {
            Decision d;
            d.step = step;
            d.reason = reason;
            return d;
        };
        auto pair = [&](Reason reason) { take(decision(Step::Pair, reason)); };
        // A set of one box later than its count, read one way; had that box
        // skipped a push instead, its set is the push after.
        auto laterSet = [&](Reason reason, bool send, qint64 gapMs, qint64 otherMs) {
            Decision d = decision(Step::Pair, reason);
            d.box = send ? Box::Send : Box::Recv;
            d.gapMs = gapMs;
            d.otherMs = otherMs;
            d.otherReading = send ? -1 : 1;
            take(d);
        };

        // The run's first sets, `lag` apart, read one way; had the later
        // box's first `missing` pushes been missing instead, every pair
        // holds sets that many pushes apart. Its link would then have
        // turned by `otherMs`.
        auto firstSets = [&](Reason reason, qint64 otherMs, int missing) {
            Decision d = decision(Step::Pair, reason);
            d.gapMs = -lag;
            d.box = lag < 0 ? Box::Recv : Box::Send;
            d.otherMs = otherMs;
            d.otherReading = lag < 0 ? missing : -missing;
            return d;
        };

        if (sPush != rPush) {
            // One box skipped the push of the other's oldest set.
            const bool dropSend = sPush < rPush;
            Queue& ahead = dropSend ? recvs : sends;
            Decision d = decision(dropSend ? Step::DropSend : Step::DropRecv, Reason::GapInArrivals);
            d.box = dropSend ? Box::Recv : Box::Send;
            if (shiftedDrops > 0) {
                --shiftedDrops;
                d.reason = shiftReason;
                d.gapMs = shiftGapMs;
                d.otherReading = shiftOther;
            } else if (ahead.numbered.at(0).skipInStall) {
                d.reason = Reason::SkipInStall;
                d.otherReading = dropSend ? -1 : 1;
                ahead.numbered[0].skipSaid = true;
            } else {
                d.gapMs = ahead.gapBefore(0);
                d.otherMs = ahead.numbered.at(0).lateIfNoSkipMs;
                // Had the skipping box's link turned a push slower instead,
                // its sets belong one push before the ones they pair with.
                d.otherReading = dropSend ? -1 : 1;
            }
            take(d);
            continue;
        }
        shiftedDrops = 0;

        // The run's last set placed in order, though its phase counts it
        // past that: where the links jitter by an eighth of a push or more,
        // as well a skip by each box of one of the last pushes as a stall
        // the stop came in.
        auto lastPastCount = [&]() {
            if (!(s.pastOrder || r.pastOrder) || 8 * run.jitter < T)
                return false;
            Decision d = decision(Step::Pair, Reason::LastPastCount);
            d.box = s.pastOrder ? Box::Send : Box::Recv;
            d.jitterMs = run.jitter;
            take(d);
            return true;
        };
        if ((s.endedHeld || r.endedHeld) && !s.uncertain && !r.uncertain) {
            // Released by the stall the run ended in, as many as the other
            // box's sets of those pushes: in order.
            if (!lastPastCount())
                pair(Reason::CatchingUp);
            continue;
        }
        // A box's count after a stall says it skipped a push in it, and the
        // other box skipped the same push: nothing to drop, but had the
        // stalled link turned a push slower instead, the points from here
        // pair sets a push apart. Said where the drop would have said it.
        const bool sSkip = s.skipInStall && !s.skipSaid;
        if (sSkip || (r.skipInStall && !r.skipSaid)) {
            Decision d = decision(Step::Pair, Reason::SkipInStall);
            d.box = sSkip ? Box::Send : Box::Recv;
            d.otherReading = sSkip ? 1 : -1;
            take(d);
            continue;
        }
        if (s.uncertain || r.uncertain) {
            const bool ended = s.uncertain ? s.endedHeld : r.endedHeld;
            Decision d = decision(Step::Pair, ended ? Reason::EndedInStall : Reason::SkipInStall);
            d.box = s.uncertain ? Box::Send : Box::Recv;
            take(d);
            continue;
        }
        // A link that turned slower by more than half a push beyond its
        // jitter, or by about a push: its set is nearer the push after than
        // its own, and by times alone its box may as well have skipped a
        // push as its link turned faster. Once its box's next set shows the
        // set at its usual time, the link is taken as slower, and said so.
        // (Until the arrivals tell the jitter, a set that late may be its
        // jitter: about a push only.)
        const qint64 sSlower = s.latencyMs - sends.lastLatencyMs;
        const qint64 rSlower = r.latencyMs - recvs.lastLatencyMs;
        const qint64 aboutPush = run.jitter < 0 ? lagTolerance : qMax(lagTolerance, T / 2 - run.jitter);
        const bool sAboutPush = sSlower + aboutPush >= T;
        const bool rAboutPush = rSlower + aboutPush >= T;
        if (sAboutPush || rAboutPush) {
            const int sOn = sAboutPush ? onTime(sends, 0, run) : 0;
            const int rOn = rAboutPush ? onTime(recvs, 0, run) : 0;
            if (sOn < 0 || rOn < 0)
                break;
            if (sOn == 1 || rOn == 1) {
                const qint64 slower = sOn == 1 ? sSlower : rSlower;
                laterSet(Reason::SlowerOrSkipped, sOn == 1, slower, slower - T);
                continue;
            }
            // A set a push late or more that its link held: where its box's
            // next set apart from the stall's shows the link turned slower or
            // faster, or the lag moved beyond the jitter, the box may as well
            // have skipped that push, its link turning the other way, and the
            // count cannot tell (a set a push early is one push less). A stall
            // alone leaves the link as it was. 1: moved, by `by` ms; 0: not;
            // -1: not known yet.
            auto moved = [&](const Queue& q, const Queue& other, bool about, qint64* by) {
                if (!about)
                    return 0;
                for (int k = 1; k < q.numbered.size(); ++k) {
                    // Past what the stall released together with it.
                    if (2 * q.gapBefore(k) < T)
                        continue;
                    const Numbered& n = q.numbered.at(k);
                    *by = n.latencyMs - q.lastLatencyMs;
                    if (*by != 0)
                        return 1;
                    // Or the lag it pairs with moved, by more than the jitter.
                    bool past = false;
                    for (int o = 0; o < other.numbered.size() && !past; ++o) {
                        const Numbered& m = other.numbered.at(o);
                        past = m.push + other.offset > n.push + q.offset;
                        if (m.push + other.offset != n.push + q.offset)
                            continue;
                        const qint64 lagThen = &q == &sends ? lagOf(q.times.at(k), n.latencyMs, other.times.at(o), m.latencyMs)
                                                            : lagOf(other.times.at(o), m.latencyMs, q.times.at(k), n.latencyMs);
                        // How much later its box's set came than the lag expects.
                        *by = &q == &sends ? lagThen - expectedLag() : expectedLag() - lagThen;
                        return distance(lagThen, expectedLag()) > qMax(qint64(0), run.jitter) + T / 16 ? 1 : 0;
                    }
                    // Where the other box skipped that push, its next set tells.
                    if (!past)
                        return noMoreSets ? 0 : -1;
                }
                return noMoreSets ? 0 : -1;
            };
            qint64 sBy = 0;
            qint64 rBy = 0;
            const int sMoved = moved(sends, recvs, sAboutPush, &sBy);
            const int rMoved = moved(recvs, sends, rAboutPush, &rBy);
            if (sMoved < 0 || rMoved < 0)
                break;
            if (sMoved == 1 || rMoved == 1) {
                const bool send = sMoved == 1;
                laterSet(Reason::HeldOrSkipped, send, send ? sSlower : rSlower, (send ? sBy : rBy) - T);
                continue;
            }
        }
        // Before any lag is known, sets that come together belong together:
        // within a quarter push, or within the links' jitter and T/8 once it
        // shows. Not twice the jitter, as for a lag against the one expected:
        // no expected lag errs here, and near half a push of jitter twice
        // would take sets a push apart for sets that came together.
        if (known ? inStep(lag) : distance(lag, 0) <= lagTolerance) {
            noteLag(lag);
            if (!known) {
                lagSettled = true;
                settledLag = lag;
            }
            // In step, but the run's last set past its count: see above.
            if (lastPastCount())
                continue;
            if (s.pushAfterNear || r.pushAfterNear) {
                laterSet(Reason::LateOrSkipped, s.pushAfterNear, s.pushAfterNear ? s.lateMs : r.lateMs, 0);
                continue;
            }
            const bool moved = s.latencyMs != sends.lastLatencyMs || r.latencyMs != recvs.lastLatencyMs;
            // While a box's first few arrivals are all there is, the jitter
            // and the cadence are known only roughly, the jitter low (by a
            // third to a half: a sixth of a push as they tell it may be a
            // quarter): a set past its count beyond that jitter may be the
            // push after come early as well as its link turned slower. Said,
            // where the evidence is that thin. (Under a sixth, a link turned
            // 0.6 push slower stays apart from a skip; from 0.45 of a push,
            // each box's order pairs once the arrivals tell it.)
            auto thin = [&](const Queue& q, qint64 slower) {
                return slower > 0 && 6 * run.jitter >= T && 20 * run.jitter < 9 * T
                    && q.recentTimes.size() < kFirstSets;
            };
            const bool sThin = thin(sends, sSlower);
            if (sThin || thin(recvs, rSlower)) {
                laterSet(Reason::LateOrSkipped, sThin, sThin ? sSlower : rSlower, 0);
                continue;
            }
            pair(moved ? Reason::LinkLatency : Reason::InStep);
            continue;
        }
        // A set that came close behind its box's previous one, or whose
        // box's next set came soon after it, came late with what its link
        // held back: its place is its box's count. 1: at its usual time; 0:
        // late; -1: not known yet. `released`: within half a push of its
        // box's previous or next set, as what a stall releases together.
        auto usual = [&](const Queue& q, bool* released) {
            const qint64 before = q.gapBefore(0);
            const qint64 after = q.gapAfter(0, noMoreSets);
            const bool closeBehind = before != kNoGap && 2 * before < T;
            *released = closeBehind || (after != kGapUnknown && 2 * after < T);
            if (closeBehind)
                return 0;
            if (after == kGapUnknown)
                return -1;
            return after + tolerance(q, run) >= T ? 1 : 0;
        };
        bool sReleased = false;
        bool rReleased = false;
        const int sUsual = usual(sends, &sReleased);
        const int rUsual = usual(recvs, &rReleased);
        // Before any lag is known, a set its box's next merely followed soon
        // may as well be that box's first after a missing push: the first
        // lag decides. What a stall released together is in order.
        const bool held = (sUsual == 0 && (known || sReleased)) || (rUsual == 0 && (known || rReleased));
        if (held) {
            // The run's first sets, over a quarter push apart, the later one
            // with its box's next close behind: held by its link, or that
            // box's first push missing and its link turned faster. Said, as
            // the first lag would be. Not for a set held a push and a half
            // or more: that reading would need as many first pushes missing
            // and the link as many pushes faster.
            const bool sLater = lag > 0;
            const bool first = !known && !sends.anyTaken && !recvs.anyTaken;
            if (first && (sLater ? sUsual == 0 && sReleased : rUsual == 0 && rReleased) && 2 * distance(lag, 0) < 3 * T) {
                // Released with its box's next, the box's first set: that
                // next one is known.
                const Decision d = firstSets(Reason::FirstHeld, (sLater ? sends : recvs).gapAfter(0, noMoreSets) - T, 1);
                firstHeldReading = d.otherReading;
                take(d);
                continue;
            }
            pair(Reason::CatchingUp);
            continue;
        }
        if (sUsual < 0 || rUsual < 0)
            break;
        // How far off is too far shows once the arrivals tell the jitter.
        if (run.jitter < 0 && !noMoreSets)
            break;

        const qint64 pushes = nearest(known ? off : lag, T);
        const bool whole = pushes != 0 && distance(known ? off : lag, pushes * T) <= lagTolerance;
        const bool recvLater = pushes < 0;
        const int k = toInt(qAbs(pushes));
        if (!known) {
            // The run's first lag, over a quarter push and beyond the links'
            // jitter: the boxes a whole push apart from the start, or a box's
            // first push missing. Decided once the gaps tell the jitter.
            lagSettled = true;
            settledLag = lag;
            if (whole) {
                // About whole pushes: the later box's first pushes are
                // missing, and as many of the earlier box's sets have no
                // partner.
                settledLag = lag - pushes * T;
                (recvLater ? recvs : sends).offset += k;
                shiftedDrops = k;
                shiftReason = Reason::FirstPushMissing;
                shiftGapMs = -lag;
                shiftOther = recvLater ? -k : k;
                continue;
            }
            noteLag(lag);
            const int missing = toInt(qMax(qint64(1), qAbs(pushes)));
            Decision d = firstSets(Reason::FirstLag, qAbs(lag) - missing * T, missing);
            // The run's first set held said that reading already: still
            // marked, but it is one reading, not a second.
            if (d.otherReading == firstHeldReading)
                d.otherReading = 0;
            take(d);
            continue;
        }
        if (!whole) {
            // Off by less than a push, which neither box's gaps show.
            noteLag(lag);
            // Sets of pushes apart come a push, less both links' jitter,
            // off the lag: a lag nearer than that moved, but no other
            // pairing could be right.
            const bool near = run.jitter >= 0 && distance(off, 0) + 2 * run.jitter + T / 8 < T;
            pair(near ? Reason::LagMoved : Reason::LagChanged);
            continue;
        }
        // Whole pushes later: the later box skipped as many, if the earlier
        // box's set that many pushes on is in step with the later set.
        const Queue& earlier = recvLater ? sends : recvs;
        if (earlier.times.size() <= k) {
            if (!noMoreSets)
                break;
            // The run ended before the earlier box showed those pushes: had
            // the later box skipped them, the earlier one skipped its last
            // pushes too, or stopped that much sooner, though the stop
            // reaches both boxes together. A stall the stop came in holds a
            // set this late far more often, and its sets are in order;
            // unless the links jitter by an eighth of a push or more: then
            // each box skipping one of the last pushes leaves the same sets,
            // its last set late by the jitter as well as by a push. Where
            // the earlier box delivered more sets from this push on than the
            // later one, a skip in that stall, or the later box stopped
            // sooner: marked, as for any stall the run ends in.
            const Queue& later = recvLater ? recvs : sends;
            if (earlier.times.size() > later.times.size()) {
                Decision d = decision(Step::Pair, Reason::EndedInStall);
                d.box = recvLater ? Box::Recv : Box::Send;
                take(d);
                continue;
            }
            pair(8 * run.jitter >= T ? Reason::Unconfirmed : Reason::CatchingUp);
            continue;
        }
        const qint64 ahead = recvLater ? lagOf(sends.times.at(k), s.latencyMs, rMs, r.latencyMs)
                                       : lagOf(sMs, s.latencyMs, recvs.times.at(k), r.latencyMs);
        if (!inStep(ahead)) {
            pair(Reason::Unconfirmed);
            continue;
        }
        (recvLater ? recvs : sends).offset += k;
        shiftedDrops = k;
        shiftReason = Reason::LagShifted;
        shiftGapMs = off;
        shiftOther = recvLater ? -k : k;
    }
    return out;
}
