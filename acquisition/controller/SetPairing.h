#pragma once
// Which data sets of the transmitter and the receiver belong together.
//
// Each box's sets are added in the order they arrived, with the time each
// was received, in milliseconds on any clock that moves on evenly; the
// pairing never looks at the data themselves, only at the order and the
// times, and says what to do with the oldest sets waiting.
//
// The model. Both boxes measure together and push one set each per push,
// every E ms: a box measures for the sounding time T and then writes its
// sets, so E is a little over T (T to 1.5 T), and only the arrivals tell
// it. The boxes carry no push counter. A set reaches the program through
// its box's link, which:
// - delivers every set of its box, in order, while it stays up (TCP);
// - delays each set by its latency and a jitter (0 to J ms), never less;
// - may stall, holding sets and then delivering them all at once;
// - may turn slower or faster for good.
// A box may skip a push (it sends no set for it), or start its pushes anew
// at another phase. Since links only delay, the earliest arrivals trace the
// pushes: E is the slope of each box's sets at their usual time against
// their count, and a count far from those sets allows for its error; each
// box's own arrivals count its pushes from its phase (the earliest its
// latest sets at their usual time came against their count). A set at its
// usual time falls on its own push, one after a gap of about two pushes is a
// skip; the sets a stall held fill the pushes up to their release, and the
// box's next set at its usual time shows how many pushes the stall spanned;
// a set at its usual time a fraction of a push off the count is its link
// turned slower or faster. Sets of the same push pair; a set whose push the
// other box skipped is dropped. The lag between the boxes confirms the
// counts: it is learned from the pairs it finds in step (a stall's released
// sets are in step only where both links held them alike, and then show the
// usual lag), and a lag that moved by whole pushes for good says a count was
// wrong. From 0.45 of a push of jitter on, times tell a late set from a
// skipped push no longer, and each box's order alone pairs until the jitter
// is under 0.3 of a push again.
//
// What arrival times cannot tell apart, the pairing decides one way and
// says so: a marked pair (Doubtful()), or a decision that announces the
// other reading (Announces()), said once where it starts:
// - a box's first push missing, and boxes a whole push apart from the
//   start (one link slower by a push): the run's first lag over a quarter
//   push (and beyond the jitter) is taken as pushes missing when it is
//   about whole pushes, else as a slower link, or as held where the later
//   box's next set came close behind (a stall, or that box's first push
//   missing as its link turned faster);
// - a box that skipped a push as its link turned faster, and its link
//   turning slower for good by the rest of the push: the count decides (a
//   set within the jitter of its push's time after a skip is a skip; one
//   that keeps to a phase a good part of a push later is a slower link),
//   and where that is more than half a push beyond the jitter, or about a
//   push, says so;
// - a set at its usual time after a gap, so late for its push that with
//   the cadence's error it may be the push after come early: taken as late
//   (Reason::LateOrSkipped; the run's first pushes, with links that jitter
//   much, tell the cadence to a few percent only, and the jitter low: over
//   a box's first few arrivals, where they tell a jitter of a sixth of a
//   push or more, a set late beyond the jitter is said so too);
// - a set its link held a push or more, after which its box's next set
//   apart from the stall's shows the link turned slower or faster, and a
//   box that skipped that push while its link turned the other way: taken
//   as held (Reason::HeldOrSkipped: a stall alone leaves a link as it was);
// - where, within a stall of a link, its box skipped a push: the stall's
//   pairs are made in order with the skip just after them, each of them
//   marked (Reason::SkipInStall), and the drop announces the other reading
//   (the pair after the skip, where the other box skipped that push too);
// - a stall the run ends in, whose box delivered fewer sets than the other
//   of those pushes: a skip in it, or that box stopped sooner (marked,
//   Reason::EndedInStall);
// - links too jittery to time: where that begins, a skip from there on
//   puts every later point a push apart, and no line will say where
//   (announced, Timing::Untimed, and where the times tell again).
// Each announcement also says how far apart the later points may be with
// every reading announced before, since each may have been the right one.
// The run's end decides as the run going on would, on what it can know: a
// last set off its count was held by the stall the stop came in, unless
// the other box showed the push its phase counts it as; where the links
// jitter by an eighth of a push or more, each box skipping one of the last
// pushes leaves the same sets, and such a last pair is marked
// (Reason::Unconfirmed where its lag is a whole push off, else
// Reason::LastPastCount).

#include <QPair>
#include <QVector>
#include <QtGlobal>

class SetPairing
{
public:
    enum class Box { Send, Recv };
    // What to do with the oldest waiting sets, one step after the other.
    enum class Step {
        Pair,       // the oldest set of each box belong together
        DropSend,   // the oldest transmitter set has no partner
        DropRecv,   // the oldest receiver set has no partner
    };
    // Why a step was taken.
    enum class Reason {
        // Pairs the times vouch for.
        InStep,       // its lag is the one expected, or it is the run's first and its sets came together, or the links are too jittery to time
        CatchingUp,   // one of its sets came late with what a stalled link held back; its box's count shows no push missing
        LinkLatency,  // its lag moved as one box's own gaps show: that link turned slower or faster
        LagMoved,     // its lag moved, which neither box's gaps show, but by less than a push less both links' jitter: no other push's sets could be as near
        // Pairs the times do not vouch for.
        LagChanged,   // its lag moved by less than a push, which neither box's gaps show, too far to rule out sets a push apart
        Unconfirmed,  // its lag moved by whole pushes, not for good
        LastPastCount, // the run's last set of a box, placed in order though its phase counts it past that (in step with the other box's set, or alone in the stall the stop came in), on links that jitter by an eighth of a push or more: a stall the stop came in, or each box skipped one of the last pushes
        SkipInStall,  // a pair or a drop of a stall in which a box skipped a push: which pushes of the stall lost a partner cannot be told (the stall's pairs say so); or the pair after the skip, where the other box skipped that push too (announced: or the stalled link turned a push slower)
        EndedInStall, // a pair of a stall the run ended in, in which the other box delivered more sets: a push skipped in the stall, or the stalled box stopped sooner, cannot be told
        FirstLag,     // the run's first lag, over a quarter push: taken as a link slower or faster for good (announced)
        FirstHeld,    // the run's first lag, over a quarter push and under a push and a half, the later set with its box's next close behind: taken as held by its link (announced: or that box's first push missing, its link turning faster)
        LateOrSkipped, // one set came so late for its push, at its usual time after a gap, that with the cadence's error it may be the push after come early, or late beyond the jitter while its box's first few arrivals tell a jitter of a sixth of a push or more: taken as late (announced: or the box skipped a push)
        HeldOrSkipped, // one set came a push or more past its box's count, held by its link, and its box's next set apart from the stall's showed the link turned slower or faster: taken as held (announced: or the box skipped a push, its link turning the other way)
        SlowerOrSkipped, // one set came more than half a push (beyond the jitter) or about a push past its box's count, and its box's next set kept to that: taken as its link turned slower (announced: or the box skipped a push)
        // Drops.
        GapInArrivals,    // the other box's own gaps show a push it skipped (announced: or its link turned a push slower)
        LagShifted,       // the lag moved by whole pushes for good: a push skipped where a stall hid the gap (announced)
        FirstPushMissing, // the run's first sets came about whole pushes apart: taken as the later box's first pushes missing (announced)
    };
    struct Decision
    {
        Step step = Step::Pair;
        Reason reason = Reason::InStep;
        // A pair's lag less the one expected, in ms (0 while none is known).
        qint64 lagOffMs = 0;
        // The sounding time, or the longer cadence the boxes were seen to keep.
        int cadenceMs = 0;
        // GapInArrivals: the skipping box's gap before the set after its
        // skip; FirstLag, FirstHeld and FirstPushMissing: how much later
        // the receiver's first set came than the transmitter's; LagShifted:
        // how much the lag moved; SlowerOrSkipped, HeldOrSkipped and
        // LateOrSkipped: how much later than its push's time the box's set
        // came.
        qint64 gapMs = 0;
        // A decision that reads the times one way where they could be read
        // another: had the other reading been right, each pair from here on
        // holds a receiver set this many pushes on from its transmitter set
        // (negative: before it). 0: nothing announced.
        int otherReading = 0;
        // With the other readings announced before in the run, each of
        // which may have been the right one as well: the pushes apart a
        // later pair's receiver set may be from its transmitter set, from
        // the least to the most (both 0 while no reading was announced).
        int readingsLeast = 0;
        int readingsMost = 0;
        // The other reading's latency change, in ms, less than 0 for
        // faster: how the link would have turned (GapInArrivals, FirstLag,
        // FirstHeld; SlowerOrSkipped and HeldOrSkipped, as its box skipped
        // a push).
        qint64 otherMs = 0;
        // The box the step is about: for a drop, the box that skipped the
        // push (whose partner set was dropped); for SkipInStall, the box
        // whose link stalled; for SlowerOrSkipped, HeldOrSkipped,
        // LateOrSkipped, FirstLag and FirstHeld, the box whose sets came
        // later; for LastPastCount, the box whose last set it is.
        Box box = Box::Send;
        // Where the links turn too jittery to time, or time again: from this
        // step on each box's order alone pairs (announced: a push either box
        // skips meanwhile puts every later point's sets a push apart, any
        // number of pushes), or the times decide again.
        enum class Timing { Same, Untimed, Timed };
        Timing timing = Timing::Same;
        qint64 jitterMs = 0; // and how much they jitter; for LastPastCount as well

        // The decision reads the times one way where another reading would
        // put the later points' sets apart: said once, where it starts.
        bool Announces() const { return otherReading != 0 || timing == Timing::Untimed; }

        // A step the times do not vouch for: a drop, or a pair of the kinds
        // above. Harmless steps (a stall whose box is back on cadence with
        // the count it should have, jitter, a latency change its box's gaps
        // show) are not.
        bool Doubtful() const
        {
            if (step != Step::Pair)
                return true;
            return reason == Reason::LagChanged || reason == Reason::Unconfirmed || reason == Reason::LastPastCount
                || reason == Reason::SkipInStall
                || reason == Reason::EndedInStall
                || reason == Reason::FirstLag || reason == Reason::FirstHeld
                || reason == Reason::SlowerOrSkipped || reason == Reason::HeldOrSkipped || reason == Reason::LateOrSkipped;
        }
    };

    // A new sounding: nothing waits and nothing is known of the links.
    void Reset();
    // A set of `box` arrived at `receivedMs`, after every set added before.
    void Add(Box box, qint64 receivedMs);
    int Waiting(Box box) const;

    // A single sounding: its record holds every waiting set of both boxes,
    // oldest first. False while the record cannot be made yet; otherwise
    // the oldest sets of each box to drop first (the surplus of a box that
    // delivered more, once both have at least `repeats`). Pairs are not
    // taken: they wait for the next repeat's record.
    bool TakeSingle(int repeats, int* dropSends, int* dropRecvs);

    // A continuous run, each box pushing one set every `pushMs` (a sounding
    // time) or, as the sets show, less often: the steps to take now; the
    // sets they pair or drop are taken off the waiting ones. A set whose
    // place is not known yet waits: a set after a long gap until its box's
    // next set shows it on cadence, and the sets a stall held until their
    // box is on cadence again, one push after the stall, where the count
    // could hide a skipped push. `noMoreSets`: the boxes deliver nothing
    // more to this run, and what still waits is decided on what is known.
    QVector<Decision> TakeContinuous(int pushMs, bool noMoreSets = false);

private:
    // The place of a waiting set in its box's pushes, once known.
    struct Numbered
    {
        qint64 push = 0;          // counted from the run's first set of its box
        qint64 latencyMs = 0;     // the box's link latency change so far, as its gaps showed
        bool uncertain = false;   // held by a stall in which a push was skipped
        bool skipInStall = false; // the pushes skipped before it fell somewhere in a stall
        bool skipSaid = false;    // and a drop said so
        bool endedHeld = false;   // released by a stall the run ended in: no later set confirms its count
        bool guessed = false;     // the run's last set, after a long gap: placed in order, for the lag to decide
        bool pastOrder = false;   // and its box's phase counts it past that order
        // For a set after skipped pushes: how late it came for the push it
        // would be had its box skipped none.
        qint64 lateIfNoSkipMs = 0;
        // For a set at its usual time after a gap: how late it came for its
        // push, and whether the push after is as near, the cadence's error
        // allowed for.
        qint64 lateMs = 0;
        bool pushAfterNear = false;
    };
    // A set that came at its link's usual time: what the box's later sets
    // are counted from.
    struct Base
    {
        qint64 ms = 0;
        qint64 push = 0;
        qint64 latencyMs = 0;
    };
    struct Queue
    {
        QVector<qint64> times;      // waiting sets, oldest first
        QVector<Numbered> numbered; // the places of the oldest waiting sets
        qint64 lastTaken = 0;       // the last set taken off, paired or dropped
        bool anyTaken = false;
        qint64 lastTakenGap = 0;    // its gap to the set before it
        qint64 lastGap = 0;         // between the two latest sets added
        qint64 lastAdded = 0;       // when the latest set was added
        bool anyAdded = false;
        qint64 lastPush = 0;        // the push of the last set taken off
        qint64 lastLatencyMs = 0;   // and its link's latency change
        // Added to the box's pushes where the lag showed them a whole number
        // of pushes off the other box's.
        qint64 offset = 0;
        bool hasBase = false;
        Base base;                  // the box's phase: push 0's time, and the link's latency change
        QVector<QPair<qint64, qint64>> onTimeSets; // the latest sets at their usual time: ms and push
        qint64 lastOnTimePush = 0;
        // The latest sets at their usual time, ms and push: the cadence
        // both boxes keep.
        QVector<QPair<qint64, qint64>> cadenceSets;
        QVector<qint64> recentGaps; // the box's latest gaps
        QVector<qint64> recentTimes;// and arrivals, for its link's jitter

        // Gaps to the box's set before and after the i-th; -1 for a gap not
        // known yet, kNoGap where there is no such set at all.
        qint64 gapBefore(int i) const;
        qint64 gapAfter(int i, bool noMoreSets) const;
        void takeFront();
        // Against the box's phase: how long after push `push`'s time a set
        // at `ms` came (negative: before it), and the latest push a set at
        // `ms` may be, `early` allowed for a set its jitter delayed less.
        qint64 pastPush(qint64 ms, qint64 push, qint64 T) const { return ms - base.ms - (push - base.push) * T; }
        qint64 latestPush(qint64 ms, qint64 early, qint64 T) const;
    };

    struct Run
    {
        qint64 pushMs;
        bool noMoreSets;
        qint64 jitter;   // of both links, -1 while not known
        qint64 drift;    // how far the cadence may be off, a push
    };

    // In the ticks times are kept in.
    // And how far it may be off, a push (`drift`).
    qint64 cadence(qint64 pushTicks, qint64* drift) const;
    // How far a gap may be off whole pushes and still count them: a quarter
    // push, or the jitter and T/8 for a link that jitters, at most 3/5 of a
    // push.
    static qint64 tolerance(const Queue& q, const Run& run);
    // How much earlier than its box's base foretells a set may come: the
    // link's jitter, and a little more.
    static qint64 earliness(const Queue& q, const Run& run);
    // The pushes a gap of the box spans, or 0 where it is no whole number
    // of them (a stall, or a link turned slower or faster).
    // How far a count of the box's pushes, from its sets at their usual
    // time to a set at `ms`, may have drifted with the cadence's error.
    static qint64 drift(const Queue& q, qint64 ms, const Run& run);
    static qint64 pushesIn(qint64 gap, const Queue& q, const Run& run);
    bool jittery(const Run& run);
    // How much the links jitter, -1 while too few arrivals tell.
    qint64 linkJitter(qint64 T, int needed) const;
    static void number(Queue& q, const Queue& other, const Run& run);
    // At the run's end: the sets a stall released with nothing after them
    // to count from are in order unless the other box delivered more of
    // those pushes, where they are marked.
    static void markEndedStall(Queue& held, const Queue& other);
    static void noteBases(Queue& q, const Run& run);
    // A set of the box came at its usual time: it joins the box's phase.
    // Returns its link's latency change, as the jitter now tells it.
    static qint64 noteOnTime(Queue& q, qint64 ms, qint64 push, qint64 latencyMs, const Run& run);
    static void notePhase(Queue& q, const Run& run);
    // -1: not known yet; 0: late (a stall held it); 1: at its usual time.
    static int onTime(const Queue& q, int i, const Run& run);
    static int status(const Queue& q, qint64 ms, qint64 before, qint64 nextMs, const Run& run, qint64 push);
    qint64 expectedLag() const;
    void noteLag(qint64 lag);

    Queue sends;
    Queue recvs;
    QVector<QPair<qint64, qint64>> pushGaps; // the latest gaps both boxes showed alike, each box's
    // How much later than its receiver set a transmitter set of the same
    // push arrives, less the latency changes each box's gaps showed, as the
    // latest pairs in step showed (none at a start).
    QVector<qint64> lags;
    // The lag the run's first pair showed, while no pair taught one: later
    // pairs are not the run's first.
    // The pushes apart the readings announced so far allow, together.
    int readingsLeast = 0;
    int readingsMost = 0;
    bool untimed = false;       // links too jittery to time
    bool untimedSaid = false;   // and a decision said so
    qint64 untimedJitter = 0;   // how much they jitter
    bool lagSettled = false;
    int firstHeldReading = 0;   // the other reading the run's first set held announced, if any
    qint64 settledLag = 0;
    // Sets still to drop because the lag moved by whole pushes, and why.
    int shiftedDrops = 0;
    Reason shiftReason = Reason::LagShifted;
    qint64 shiftGapMs = 0;
    int shiftOther = 0;
};
