/*
 * Turns one pairing decision into one log line. Drop and Lag each join up to three clauses with ";
 * ": a change of timing mode, then the drop or doubt itself, then the span that the readings
 * announced so far allow. A clause with nothing to say is empty and leaves no separator. The
 * helpers only read the decision, whose gap, jitter, other and lag-off values TakeContinuous has
 * already turned into ms.
 */
#include "PairingText.h"

namespace PairingText {

namespace {

// Box::Send names the transmitter; any other box names the receiver.
QString boxName(SetPairing::Box box)
{
    return box == SetPairing::Box::Send ? QStringLiteral("transmitter") : QStringLiteral("receiver");
}

// A latency change in words: "120 ms slower", "40 ms faster".
QString slowerBy(qint64 ms)
{
    // The sign picks the word and the magnitude is printed: 120 gives "120 ms slower", -40 gives
    // "40 ms faster", and 0 reads "0 ms slower".
    return ms >= 0 ? QStringLiteral("%1 ms slower").arg(ms) : QStringLiteral("%1 ms faster").arg(-ms);
}

// The dropped box comes from the step (DropSend drops a transmitter set), while d.box names the
// box whose arrivals caused the drop. So `dropped` and `skipper` name different boxes, and each
// reason appends its explanation to the shared head.
QString drop(const SetPairing::Decision& d)
{
    using Reason = SetPairing::Reason;
    const QString dropped = boxName(d.step == SetPairing::Step::DropSend ? SetPairing::Box::Send : SetPairing::Box::Recv);
    const QString skipper = boxName(d.box);
    const QString head = QStringLiteral("a %1 set without partner was dropped").arg(dropped);
    // Each says both readings the times allow, and the one the later points
    // follow.
    switch (d.reason) {
    // gapMs here is minus the first lag, so its sign only tells which box came later; the
    // magnitude is what gets printed.
    case Reason::FirstPushMissing:
        return head
            + QStringLiteral(": the %1's first set came %2 ms after the %3's over a %4 ms push, taken as the %1's first push"
                             " missing; had the %1's link been that much slower from the start instead, every point of the"
                             " run pairs sets a push apart; the later points follow the missing push")
                  .arg(skipper)
                  .arg(qAbs(d.gapMs))
                  .arg(dropped)
                  .arg(d.cadenceMs);
    // gapMs is the pair's offset from the expected lag. Its magnitude is printed twice: as the
    // offset, and as how much slower the link would have turned.
    case Reason::LagShifted:
        return head
            + QStringLiteral(": the %1's sets came a whole push later against the %2's than before (%3 ms off over a %4 ms"
                             " push), as when the %1 skips a push while its link stalls")
                  .arg(skipper, dropped)
                  .arg(qAbs(d.gapMs))
                  .arg(d.cadenceMs)
            + QStringLiteral("; had the %1's link turned %2 ms slower instead, every later point pairs sets a push apart;"
                             " the later points follow the skipped push")
                  .arg(skipper)
                  .arg(qAbs(d.gapMs));
    case Reason::SkipInStall:
        // Which of the stall's points lost its partner cannot be told: the
        // stall's points say so themselves; this says what the later
        // points follow.
        return head
            + QStringLiteral(": the %1 skipped a push while its link stalled, by its own count after the stall; had the"
                             " %1's link turned a push slower instead, every later point pairs sets a push apart; the"
                             " later points follow the skipped push")
                  .arg(skipper);
    // Reached for GapInArrivals and any other reason. Here gapMs is the skipping box's gap before
    // its set, printed signed, and otherMs is how late that set would be had no push been skipped.
    default:
        return head
            + QStringLiteral(": by the %1's own arrivals it skipped a push (its next set came %2 ms after its previous"
                             " one, over a %3 ms push); had the %1's link turned %4 instead, every later point pairs"
                             " sets a push apart; the later points follow the skipped push")
                  .arg(skipper)
                  .arg(d.gapMs)
                  .arg(d.cadenceMs)
                  .arg(slowerBy(d.otherMs));
    }
}

// The run's first sets, a good part of a push apart, read one way where
// the later box's first push may as well have been missing.
QString firstSets(const SetPairing::Decision& d, const QString& later, const QString& taken, const QString& turned,
                  const QString& follows)
{
    // All seven values go in one multi-argument arg() call. A `%` inside the caller's phrases is
    // therefore not substituted again. `later` is an optional clause that FirstLag passes empty.
    return QStringLiteral("the run's first sets came %1 ms apart over a %2 ms push (the %3's later%4): taken as %5, paired in"
                          " each box's order; had the %3's first push been missing instead (and its link %6), every point of"
                          " the run pairs sets a push apart; the later points follow %7")
        .arg(QString::number(qAbs(d.gapMs)), QString::number(d.cadenceMs), boxName(d.box), later, taken, turned, follows);
}

// A set that came late for its push, read one way where its box may as
// well have skipped that push.
QString lateOrSkipped(const SetPairing::Decision& d, const QString& why, const QString& taken, bool linkTurned,
                      const QString& follows)
{
    const QString box = boxName(d.box);
    // LateOrSkipped passes false, so its sentence names no link change. SlowerOrSkipped and
    // HeldOrSkipped add the change given by otherMs.
    const QString turned = linkTurned ? QStringLiteral(" (and its link turned %1)").arg(slowerBy(d.otherMs)) : QString();
    return QStringLiteral("paired in each box's order, though the %1's set came %2 ms after its push's time over a %3 ms"
                          " push%4: taken as %5; had the %1 skipped a push instead%6, this and every later point pair"
                          " sets a push apart; the later points follow %7")
        .arg(box, QString::number(d.gapMs), QString::number(d.cadenceMs), why, taken, turned, follows);
}

// Empty unless Doubtful() holds. Most reasons get their own sentence; any reason without a case
// falls through to the generic lag-off sentence at the end.
QString doubt(const SetPairing::Decision& d)
{
    if (!d.Doubtful())
        return QString();
    using Reason = SetPairing::Reason;
    const QString box = boxName(d.box);
    const QString other = boxName(d.box == SetPairing::Box::Send ? SetPairing::Box::Recv : SetPairing::Box::Send);
    switch (d.reason) {
    case Reason::SkipInStall:
        // A non-zero otherReading comes from the pair that states a stall's skip no drop had
        // stated. A zero one comes from a set marked uncertain within the stall.
        if (d.otherReading != 0) {
            return QStringLiteral("paired in each box's order after the %1's link stalled: by its own count the %1 skipped a"
                                  " push during the stall, and the %2 skipped the same push; had the %1's link turned a"
                                  " push slower instead, this and every later point pair sets a push apart; the later"
                                  " points follow the skipped push")
                .arg(box, other);
        }
        // Whether the other box's set of that push was dropped, or the other
        // box skipped it too, the stall's points cannot tell either way.
        return QStringLiteral("paired in each box's order while the %1's link stalled; the %1 skipped a push during the"
                              " stall, by its count after it, but which one cannot be told: this point's sets may be a push"
                              " apart")
            .arg(box);
    // d.box is the box whose link held its sets when the run ended; `other` is the box that
    // delivered more of those pushes.
    case Reason::EndedInStall:
        return QStringLiteral("paired in each box's order: the run ended while the %1's link held its sets, and the %2"
                              " delivered more of those pushes; had the %1 skipped a push during the stall (rather than"
                              " stopped sooner), this point's sets are a push apart")
            .arg(box, other);
    case Reason::FirstLag:
        // FirstLag gives no extra clause after "later". Its link change is otherMs, which is the
        // first lag less the pushes taken as missing.
        return firstSets(d, QString(), QStringLiteral("the %1's link that much slower for good").arg(box), slowerBy(d.otherMs),
                         QStringLiteral("the slower link"));
    case Reason::FirstHeld:
        return firstSets(d, QStringLiteral(", and its next set close behind it"), QStringLiteral("held by the %1's link").arg(box),
                         QStringLiteral("turned ") + slowerBy(d.otherMs), QStringLiteral("the stall"));
    case Reason::SlowerOrSkipped:
        return lateOrSkipped(d, QStringLiteral(" and its next sets kept to that"),
                             QStringLiteral("the %1's link turned that much slower").arg(box), true, QStringLiteral("the slower link"));
    // jitterMs is printed because this reading is made only where the links jitter by an eighth of
    // a push or more.
    case Reason::LastPastCount:
        return QStringLiteral("paired in each box's order: the %1's last set came a push or more past its count over a %2 ms"
                              " push, and the other box showed no set of that push; the stop may have come in a stall, or"
                              " each box skipped one of the last pushes (the links jitter by about %3 ms)")
            .arg(box)
            .arg(d.cadenceMs)
            .arg(d.jitterMs);
    case Reason::LateOrSkipped:
        return lateOrSkipped(d, QStringLiteral(", as near the push after as the cadence is known"), QStringLiteral("late"),
                             false, QStringLiteral("the late set"));
    case Reason::HeldOrSkipped:
        return lateOrSkipped(d, QStringLiteral(", held by its link, and its next set on cadence showed the link moved"),
                             QStringLiteral("held"), true, QStringLiteral("the stall"));
    default:
        break;
    }
    // LagMoved, LagChanged, Unconfirmed and any other pair land here. Only LagChanged gets the
    // "slower or faster" explanation. lagOffMs is filled only for Pair steps.
    const QString why = d.reason == Reason::LagChanged ? QStringLiteral("a link turned slower or faster, which neither box's gaps show")
                                                       : QStringLiteral("whole pushes off, not lasting");
    return QStringLiteral("paired in each box's order, %1 ms off the lag expected over a %2 ms push (%3)")
        .arg(d.lagOffMs)
        .arg(d.cadenceMs)
        .arg(why);
}

// Where the links turn too jittery to time, or time again.
QString timing(const SetPairing::Decision& d)
{
    using Timing = SetPairing::Decision::Timing;
    // Same is the default. TakeContinuous sets Untimed once, where order-only pairing begins, and
    // sets Timed once on the first decision after it ends.
    if (d.timing == Timing::Same)
        return QString();
    const QString text = d.timing == Timing::Untimed
        ? QStringLiteral("from this point the links jitter by about %1 ms over a %2 ms push, too much to tell a late"
                         " set from a skipped push: paired in each box's order; a push either box skips while this"
                         " lasts puts every later point's sets a push apart, and no line will say where")
        : QStringLiteral("from here the links jitter little enough to count pushes again (about %1 ms over a %2 ms"
                         " push); where a box skipped a push while they jittered, the points from here stay a push"
                         " apart until a line says the counts moved");
    // Both templates take the jitter as %1 and the cadence as %2, so one arg chain serves either.
    return text.arg(d.jitterMs).arg(d.cadenceMs);
}

// Where readings announced before still stand beside this one.
QString together(const SetPairing::Decision& d)
{
    // A decision that announces no reading of its own never reports the accumulated span.
    if (d.otherReading == 0)
        return QString();
    // Silent while no earlier reading widens the span beyond this one's own. Example: a first
    // reading of +1 leaves least 0 and most 1, which equals [min(0,1), max(0,1)], so nothing is
    // said. A second +1 raises most to 2, so the clause says "up to 2 pushes after".
    if (d.readingsLeast >= qMin(0, d.otherReading) && d.readingsMost <= qMax(0, d.otherReading))
        return QString();
    // The farther end of the span. With least -1 and most 2, this gives 2, and `way` reads "before
    // or after".
    const int most = qMax(-d.readingsLeast, d.readingsMost);
    const QString way = d.readingsLeast < 0 && d.readingsMost > 0 ? QStringLiteral("before or after")
                        : d.readingsLeast < 0                     ? QStringLiteral("before")
                                                                  : QStringLiteral("after");
    // The suffix makes "push" for exactly one and "pushes" for any other count.
    return QStringLiteral("with the other readings named before in this run, which may have been right as well, a later"
                          " point's receiver set may be up to %1 push%2 %3 its transmitter set")
        .arg(most)
        .arg(most == 1 ? "" : "es")
        .arg(way);
}

QString joined(const QString& first, const QString& second)
{
    // With either side empty, the other passes through unchanged, so two empty clauses give an
    // empty line.
    if (first.isEmpty() || second.isEmpty())
        return first + second;
    return first + QStringLiteral("; ") + second;
}

} // namespace

QString Drop(const SetPairing::Decision& d)
{
    // Nested so the timing clause leads, the drop follows, and the readings' span comes last.
    return joined(joined(timing(d), drop(d)), together(d));
}

QString Lag(const SetPairing::Decision& d)
{
    // In the same order as Drop, with the pair's doubt in the middle. Empty when all three clauses
    // are.
    return joined(joined(timing(d), doubt(d)), together(d));
}

} // namespace PairingText
