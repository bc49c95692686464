#pragma once
// One sounding's bookkeeping beside the controller's state machine, made
// when the sounding starts and dropped whole when it ends: the parameters it
// was configured with, its repeats and the wait for their data, the sets
// both boxes delivered and the pairs still to store, and what each box was
// told. Every way a sounding ends (saved, discarded, stopped, a lost link,
// the data watchdog, a refused start) ends this one object, so nothing of
// one sounding reaches the next.
//
// Plain bookkeeping: it sends nothing and knows neither links nor states.
// The controller writes it as things happen and decides on it, so a
// decision does not depend on whether the machine has already taken the
// transition of the same signal.

#include "DeviceRecords.h"
#include "SetPairing.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

class RunLedger
{
public:
    enum Box { Receiver = 0, Transmitter = 1 };

    RunLedger(double fs, int period, int repeats, bool selfCheck, bool continuous, int soundingTimeMs)
        : fs(fs)
        , period(period)
        , repeats(continuous ? 1 : repeats)
        , selfCheck(selfCheck)
        , continuous(continuous)
        , soundingTime(soundingTimeMs)
    {
    }
    RunLedger(const RunLedger&) = delete;
    RunLedger& operator=(const RunLedger&) = delete;

    // ---- what the sounding was configured with, at its start
    const double fs;
    const int period;
    // The repeats a single sounding waits for; a continuous run pairs one
    // set of each box at a time, whatever the repeat count says later.
    const int repeats;
    const bool selfCheck;
    const bool continuous;
    const int soundingTime;

    // ---- its clocks
    //
    // The progress bar's steps and the watch over a repeat's data: both
    // belong to this sounding alone and go with it.
    QTimer progressTimer;
    QTimer overdueTimer;

    // ---- repeats
    int repeatsDone = 0;
    // A repeat completed while its parameters were still being set (a box
    // pushed before it answered start): the machine hears of it once it
    // reaches SampleDataUpload.
    bool repeatDoneEarly = false;
    // This repeat's start command has gone out: only now can data of it come.
    bool repeatStarted = false;
    // Since the start command or the last data set of the repeat awaited
    // (none when nothing is awaited), on the links' steady clock: data that
    // stop coming end the sounding.
    std::optional<qint64> repeatSeen;
    // The boxes acquire no more for the run (stopped, abandoned, its store
    // failed): no data of a repeat is awaited and no progress runs.
    void acquisitionOver()
    {
        repeatStarted = false;
        repeatSeen.reset();
        progressTimer.stop();
        overdueTimer.stop();
    }

    // ---- the sets and the pairs
    //
    // The sets both boxes delivered and not yet paired off; a single
    // sounding's record holds every pair so far.
    VODEZ_Data sets;
    // Which of those sets belong together, with the time each arrived.
    SetPairing pairing;
    // What the pairing is doubtful of about one pair: the sets it dropped
    // since the pair before, and the pair's own doubt, when it has one; and
    // the time by which the project tree lists the point the pair is stored
    // as (its receiver set's arrival, the sample's StartTime; -1: none).
    struct PairDoubts
    {
        QStringList dropsBefore;
        QString lag;
        qint64 listedMs = -1;
    };
    // A pair of a continuous run not stored yet.
    struct PairToStore
    {
        VODEZ_Data data;
        PairDoubts doubts;
    };
    // In the order they were made: each is saved as its own point.
    QList<PairToStore> pairsToStore;
    // Drops that no pair has followed yet.
    QStringList dropsPending;
    // The doubts of the pair being saved: they go to the log with the point
    // the project stores it as.
    PairDoubts savingDoubts;
    // The line and point the run stored last, and the time by which the
    // project tree lists it (-1: not a continuous point).
    struct StoredPoint
    {
        double line;
        double point;
        qint64 listedMs;
    };
    std::optional<StoredPoint> lastStored;

    // ---- the boxes
    //
    // The start command went out: the boxes may acquire until stopped.
    void started() { running[Receiver] = running[Transmitter] = true; }
    // A single acquisition is in: the boxes wait for the next start.
    void acquisitionIn() { running[Receiver] = running[Transmitter] = false; }
    bool mayRun() const { return running[Receiver] || running[Transmitter]; }
    bool mayRun(Box box) const { return running[box]; }
    // The box's stop command went out: it no longer acquires once it has
    // read it, and its answer is awaited. `keepSets`: what it delivers
    // until then was measured before the stop and belongs to the run.
    void stopSent(Box box, bool keepSets);
    // What the boxes deliver from now on is not the run's, whether or not
    // they have answered their stops.
    void keepNoMore() { kept[Receiver] = kept[Transmitter] = false; }
    // The box answered its stop.
    void stopAnswered(Box box) { kept[box] = awaited[box] = false; }
    // The run asks nothing more of the box: its link closed, the wait for
    // its answer is over, or the run ends. True when it may still be
    // acquiring or not have read its stop, and must be told to stop again
    // at the next chance.
    bool letGo(Box box);
    bool keeps(Box box) const { return kept[box]; }
    bool awaits(Box box) const { return awaited[box]; }
    // No box has a stop command unanswered.
    bool stopsSettled() const { return !awaited[Receiver] && !awaited[Transmitter]; }

    // ---- how the run ends
    //
    // The operator (or a watchdog on his behalf) stopped a running sounding,
    // or a lost link abandoned it while the other box was told to stop. The
    // run ends once no stop of it awaits an answer: each box answered, its
    // link closed, or its link gave the stop up after its re-sends. A
    // continuous run stopped by the operator (`storeWhenSettled`) then
    // stores what its boxes delivered; the machine is back in
    // SampleWaitParam meanwhile.
    bool stopping = false;
    bool storeWhenSettled = false;
    // Its store failed while the links were away: the operator decides on
    // the pairs once they are back.
    bool storeFailedAway = false;

    // ---- a save of continuous pairs in progress
    //
    // The project may warn of a failed save, and the warning box runs an
    // event loop inside the save: pairs made meanwhile wait for the save in
    // progress instead of starting another, so a project that cannot store
    // warns once.
    bool saving = false;
    // The project reported the save just asked for as failed.
    bool saveFailed = false;

private:
    bool running[2] = {false, false};
    bool kept[2] = {false, false};
    bool awaited[2] = {false, false};
};
