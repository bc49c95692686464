#include "VODEZ_Collector.h"

#include "CollectorStates.h"
#include "PairingText.h"
#include "ILibRecv_DUD4004.h"
#include "WifiSignal.h"
#include "iLibSend.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QRegularExpression>
#include <QSignalTransition>
#include <QThreadPool>
#include <QtConcurrent>

#include <climits>
#include <cmath>
#include <functional>

Q_LOGGING_CATEGORY(lcPairing, "vodez.acquisition.pairing")

namespace {

const quint16 kDevicePort = 12345;
const int kConnectTimeoutMs = 10000;
const int kProgressStepMs = 200;
const int kAutoChannelCount = 1250;
// How long the stop commands may take to reach the boxes when the links go.
const int kStopWaitMs = 1000;
const QEvent::Type kRepeatEvent = QEvent::Type(QEvent::User); // 1000

QString textNotConnected() { return QStringLiteral("<p style='color:red;'>未连接</p>"); }
QString textInit() { return QStringLiteral("<p style='color:red;'>初始化连接</p>"); }
QString textBadAddress() { return QStringLiteral("<p style='color:red;'>IP不合规</p>"); }
QString textConnecting()
{
    return QStringLiteral("正在连接 <span style='color:%1;'>发 </span><span style='color:%2;'>收</span>");
}
QString textLinkUpdate()
{
    return QStringLiteral("状态更新 <span style='color:%1;'>发 </span><span style='color:%2;'>收</span>");
}
QString textRetry() { return QStringLiteral("<p style='color:red;'>重试</p>"); }
QString textOnline() { return QStringLiteral("<p style='color:green;'>已连接</p>"); }

// The receiver refused the gate channels or answered with nothing usable:
// no decay of this sounding could be timed.
QString textNoGates() { return QStringLiteral("<p style='color:red;'>时间道设置失败</p>"); }
// A box never answered a command of the sounding, re-sends included.
QString textNoAnswerSend() { return QStringLiteral("<p style='color:red;'>发送机无应答</p>"); }
QString textNoAnswerRecv() { return QStringLiteral("<p style='color:red;'>接收机无应答</p>"); }
// The transmitter answered its start with a failure: it drives no loop.
QString textStartRefused() { return QStringLiteral("<p style='color:red;'>发送机启动失败</p>"); }
// The data of a repeat stopped coming.
QString textDataOverdue() { return QStringLiteral("<p style='color:red;'>数据超时</p>"); }
// A link was lost while the sounding ran: its data are gone.
QString textDropped() { return QStringLiteral("<p style='color:red;'>断线,采集已丢弃</p>"); }

// How often the wait for a repeat's data is checked, and how long a repeat
// may go without a data set beyond twice its own duration.
const int kOverdueCheckMs = 1000;
const qint64 kOverdueGraceMs = 10000;

int clampToInt(qint64 v)
{
    if (v < 0)
        return 0;
    if (v > INT_MAX)
        return INT_MAX;
    return int(v);
}

// A signal transition that is taken only while its gate says so.
class GatedSignalTransition : public QSignalTransition
{
public:
    GatedSignalTransition(const VODEZ_Collector* sender, void (VODEZ_Collector::*signal)(),
                          std::function<bool()> gate)
        : QSignalTransition(sender, signal)
        , gate(std::move(gate))
    {
    }

protected:
    bool eventTest(QEvent* event) override { return QSignalTransition::eventTest(event) && gate(); }

private:
    std::function<bool()> gate;
};

} // namespace

VODEZ_Collector::VODEZ_Collector(QObject* parent)
    : HCollector(parent)
    , receiver(nullptr)
    , transmitter(nullptr)
    , DeviceIP_Send(QStringLiteral("192.168.0.9"))
    , DeviceIP_Recv(QStringLiteral("192.168.0.10"))
    , StatusConnect(textNotConnected())
    , ParamFs(25.0)
    , ParamPeriod(25)
    , ParamRepeat(2)
{
    registerDeviceRecordTypes();

    receiver = new ILibRecv_DUD4004(this);
    transmitter = new iLibSend(this);

    connect(receiver, &Communication::ComConnected, this, &VODEZ_Collector::onRecvComConnected);
    connect(receiver, &Communication::ComClosed, this, &VODEZ_Collector::onRecvComClosed);
    connect(transmitter, &Communication::ComConnected, this, &VODEZ_Collector::onSendComConnected);
    connect(transmitter, &Communication::ComClosed, this, &VODEZ_Collector::onSendComClosed);
    // A reply moves the sounding on whatever it says: a refusal is not judged here.
    connect(receiver, &ILibRecv_DUD4004::onRecvAutoChannel, this, &VODEZ_Collector::onAutoChannelAnswer);
    connect(receiver, &ILibRecv_DUD4004::onRecvConfiged, this, &VODEZ_Collector::cmdConfigSend);
    connect(transmitter, &iLibSend::TEM_Configed, this, &VODEZ_Collector::deviceConfiged);
    connect(transmitter, &iLibSend::TEM_Strated, this, &VODEZ_Collector::onStartAnswer);
    connect(transmitter, &iLibSend::TEM_NewSendData, this, &VODEZ_Collector::onDeviceData_Send);
    connect(transmitter, &iLibSend::TEM_SendMonitor, this, &VODEZ_Collector::onDeviceData_Monitor);
    connect(receiver, &ILibRecv_DUD4004::onRecvData, this, &VODEZ_Collector::onDeviceData_Recv);
    connect(receiver, &Communication::RequestExpired, this,
            [this] { onRequestExpired(RunLedger::Receiver, textNoAnswerRecv()); });
    connect(transmitter, &Communication::RequestExpired, this,
            [this] { onRequestExpired(RunLedger::Transmitter, textNoAnswerSend()); });
    connect(receiver, &ILibRecv_DUD4004::onRecvStop, this, [this] { onStopAnswered(RunLedger::Receiver); });
    connect(transmitter, &iLibSend::TEM_Stoped, this, [this] { onStopAnswered(RunLedger::Transmitter); });
    // The project reports a failed save before it warns, inside the request.
    // The machine takes the failure's transition on the same signal, before
    // or after this handler: what it decides stands on the run's
    // bookkeeping, never on the state the machine is in by then.
    connect(this, &VODEZ_Collector::cmdSaveFailed, this, &VODEZ_Collector::onSaveFailed);
    // A stopped run still waiting for its boxes decides before the machine
    // hears of the next start (connected first, so it runs first): should
    // its store fail, the machine goes to SampleWaitSave with its pairs
    // instead of into the new sounding.
    connect(this, &VODEZ_Collector::onBtnSampleStart, this, [this] {
        if (run && run->stopping && isActive(CollectorStates::SampleWaitParam))
            settleRun(true, true);
    });

    InitStateMachine();
}

VODEZ_Collector::~VODEZ_Collector()
{
    // The protocol objects go with the QObject children, after this object's
    // own members: they must not call back into it while they close.
    disconnect(receiver, nullptr, this, nullptr);
    disconnect(transmitter, nullptr, this, nullptr);
    run.reset();
}

void VODEZ_Collector::InitStateMachine()
{
    using namespace CollectorStates;
    // Every step is checked: a name or signature that does not match would
    // leave a machine that silently stops somewhere.
    bool built = true;
    struct StateRow {
        const QString& name;
        const char* entry;
        const char* exit;
    };
    auto addStates = [&](const QString* parent, std::initializer_list<StateRow> rows) {
        bool first = true;
        for (const StateRow& row : rows) {
            built &= parent ? AddChildState(row.name, *parent, first) : AddState(row.name) != nullptr;
            first = false;
        }
        for (const StateRow& row : rows) {
            if (row.entry)
                built &= SetEntry(row.name, this, QString::fromLatin1(row.entry));
            if (row.exit)
                built &= SetExit(row.name, this, QString::fromLatin1(row.exit));
        }
    };
    auto onSignal = [&](const QString& from, const QString& to, auto signal) {
        auto* transition = new QSignalTransition(this, signal);
        transition->setParent(this);
        built &= AddTransition(from, to, transition);
    };
    auto onGuard = [&](const QString& from, const QString& to, const char* guard) {
        built &= AddGuardTransition(from, to, this, QString::fromLatin1(guard));
    };
    // A transition without target: the signal is taken by the state and
    // hides the same signal's transitions of its parents.
    auto keepState = [&](const QString& state, auto signal) {
        auto* transition = new QSignalTransition(this, signal);
        transition->setParent(this);
        if (QState* source = states.value(state, nullptr))
            source->addTransition(transition);
        else
            built = false;
        return transition;
    };

    addStates(nullptr, {{DeviceWaitSet, "OnEntry_DeviceWait()", nullptr},
                        {DeviceInit, "OnEntry_DeviceInit()", nullptr},
                        {DeviceConnecting, "OnEntry_DeviceConnecting()", "OnExit_DeviceConnecting()"},
                        {DeviceOnline, "OnEntry_DeviceOnline()", nullptr}});
    onSignal(DeviceWaitSet, DeviceInit, &VODEZ_Collector::onBtnConnect);
    onSignal(DeviceInit, DeviceWaitSet, &VODEZ_Collector::onBtnDisconn);
    onSignal(DeviceInit, DeviceConnecting, &VODEZ_Collector::tryConnect);
    onSignal(DeviceConnecting, DeviceWaitSet, &VODEZ_Collector::onBtnDisconn);
    onSignal(DeviceConnecting, DeviceInit, &VODEZ_Collector::deviceDisconnect);
    onSignal(DeviceConnecting, DeviceOnline, &VODEZ_Collector::deviceConnected);
    onSignal(DeviceOnline, DeviceWaitSet, &VODEZ_Collector::onBtnDisconn);
    onSignal(DeviceOnline, DeviceInit, &VODEZ_Collector::deviceDisconnect);
    built &= AddTimeout(DeviceConnecting, DeviceInit, kConnectTimeoutMs);
    built &= WorkInit(DeviceWaitSet);

    addStates(&DeviceOnline, {{SampleWaitParam, "OnEntry_SampleWaitParam()", nullptr},
                              {SampleSetParam, "OnEntry_SampleSetParam()", "OnExit_SampleSetParam()"},
                              {SampleDataUpload, "OnEntry_SampleDataUpload()", nullptr},
                              {SampleWaitSave, "OnEntry_SampleWaitSave()", nullptr},
                              {SampleDataSave, "OnEntry_SampleDataSave()", nullptr}});
    onSignal(SampleWaitParam, SampleSetParam, &VODEZ_Collector::onBtnSampleStart);
    // The parameters are taken when the sounding starts, before the first
    // repeat is configured; later edits apply from the next start.
    if (QAbstractTransition* start = transitions.value(SampleWaitParam + QLatin1Char(':') + SampleSetParam))
        connect(start, &QAbstractTransition::triggered, this, &VODEZ_Collector::takeSoundingParams);
    onSignal(SampleSetParam, SampleWaitParam, &VODEZ_Collector::cmdSampleStop);
    onSignal(SampleSetParam, SampleDataUpload, &VODEZ_Collector::deviceStarted);
    onSignal(SampleDataUpload, SampleWaitParam, &VODEZ_Collector::cmdSampleStop);
    onGuard(SampleDataUpload, SampleSetParam, "HSample_UploadToSet(QEvent*)");
    onGuard(SampleDataUpload, SampleWaitSave, "HSample_UploadToWaitsave(QEvent*)");
    onSignal(SampleWaitSave, SampleWaitParam, &VODEZ_Collector::onBtnSaveCancel);
    onSignal(SampleWaitSave, SampleDataSave, &VODEZ_Collector::onBtnSaveOK);
    // Kept pairs of a continuous run are saved one by one, each answered:
    // only the answer that leaves none of them behind ends the saving, and
    // with it the run, whether or not each box has answered its stop.
    {
        auto* over = new GatedSignalTransition(this, &VODEZ_Collector::cmdSaveOver,
                                               [this] { return saveLeavesRun(); });
        over->setParent(this);
        built &= AddTransition(SampleDataSave, SampleWaitParam, over);
    }
    onSignal(SampleDataSave, SampleWaitSave, &VODEZ_Collector::cmdSaveFailed);
    // A continuous run whose pair could not be stored stops and keeps it,
    // also when the pairs a stopped run stores once its boxes have answered
    // cannot be stored. Only a failure of the sounding in hand counts.
    for (const QString& from : {SampleSetParam, SampleDataUpload, SampleWaitParam}) {
        auto* failed = new GatedSignalTransition(this, &VODEZ_Collector::cmdSaveFailed,
                                                 [this] { return run && run->saveFailed; });
        failed->setParent(this);
        built &= AddTransition(from, SampleWaitSave, failed);
    }

    // A finished sounding lives only in memory until the operator saves or
    // discards it, and saving needs no link: a link lost meanwhile is
    // re-opened only once the decision is made (SampleWaitParam's entry).
    for (const QString& kept : {SampleWaitSave, SampleDataSave}) {
        auto* lost = keepState(kept, &VODEZ_Collector::deviceDisconnect);
        connect(lost, &QSignalTransition::triggered, this, [this] { showLinkFlags(textLinkUpdate()); });
    }

    addStates(&SampleSetParam, {{SetParam_ConfigChannel, "OnEntry_SetParam_ConfigChannel()", nullptr},
                                {SetParam_ConfigRecv, "OnEntry_SetParam_ConfigRecv()", nullptr},
                                {SetParam_ConfigSend, "OnEntry_SetParam_ConfigSend()", nullptr},
                                {SetParam_Start, "OnEntry_SetParam_Start()", nullptr}});
    onSignal(SetParam_ConfigChannel, SetParam_ConfigRecv, &VODEZ_Collector::cmdConfigRecv);
    onSignal(SetParam_ConfigRecv, SetParam_ConfigSend, &VODEZ_Collector::cmdConfigSend);
    onSignal(SetParam_ConfigSend, SetParam_Start, &VODEZ_Collector::deviceConfiged);

    if (!built)
        qCritical("VODEZ_Collector: the state machine is not built as designed; see the warnings above");
}

// ------------------------------------------------------------------ properties

void VODEZ_Collector::SetDeviceIP_Send(const QString& v)
{
    if (v == DeviceIP_Send)
        return;
    DeviceIP_Send = v;
    emit sendIPChanged(v);
}

void VODEZ_Collector::SetDeviceIP_Recv(const QString& v)
{
    if (v == DeviceIP_Recv)
        return;
    DeviceIP_Recv = v;
    emit recvIPChanged(v);
}

void VODEZ_Collector::SetStatusConnect(const QString& v)
{
    if (v == StatusConnect)
        return;
    StatusConnect = v;
    emit statusConnectChanged(v);
}

void VODEZ_Collector::WriteParamRepeat(int v)
{
    if (v == ParamRepeat)
        return;
    ParamRepeat = v;
    emit onParamRepeatChanged();
}

void VODEZ_Collector::WriteSampleMode(VODEZSampleMode v)
{
    if (v == SampleMode)
        return;
    SampleMode = v;
    emit onSampleModeChanged();
}

void VODEZ_Collector::WriteSendV(double v)
{
    if (v == SendV)
        return;
    SendV = v;
    emit onSendVChanged();
}

void VODEZ_Collector::WriteDeviceV(double v)
{
    if (v == DeviceV)
        return;
    DeviceV = v;
    emit onDeviceVChanged();
}

void VODEZ_Collector::WriteDeviceTemp(double v)
{
    if (v == DeviceTemp)
        return;
    DeviceTemp = v;
    emit onDeviceTempChanged();
}

void VODEZ_Collector::WriteProgress(int v)
{
    if (v == Progress)
        return;
    Progress = v;
    emit onProgressChanged(v);
}

void VODEZ_Collector::WriteProgressMax(int v)
{
    if (v == ProgressMax)
        return;
    ProgressMax = v;
    emit onProgressMaxChanged(v);
}

void VODEZ_Collector::WriteContinueMode(VODEZContinueMode v)
{
    if (v == ContinueMode)
        return;
    ContinueMode = v;
    emit onContinueModeChanged();
}

void VODEZ_Collector::SetSampleStatus(VODEZ_Collector::VODEZSampleStatus v)
{
    SampleStatus = v;
    emit onSampleStatusChanged();
}

void VODEZ_Collector::SetParamFs(double v)
{
    ParamFs = v;
    emit onParamFsChanged();
}

void VODEZ_Collector::SetParamPeriod(int v)
{
    ParamPeriod = v;
    emit onParamPeriodChanged();
}

void VODEZ_Collector::SetParamRepeat(int v)
{
    ParamRepeat = v;
    emit onParamRepeatChanged();
}

// --------------------------------------------------------------- public slots

namespace {

// How the project tree lists a continuous point: by the time its receiver
// set arrived (the sample's StartTime), in local time.
QString listedText(qint64 listedMs)
{
    if (listedMs < 0)
        return QString();
    return QStringLiteral(" (listed in the project tree as %1)")
        .arg(QDateTime::fromMSecsSinceEpoch(listedMs).toString(QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz")));
}

} // namespace

void VODEZ_Collector::onPointStored(double line, double point)
{
    if (!run)
        return;
    run->lastStored = RunLedger::StoredPoint{line, point, run->savingDoubts.listedMs};
    const QString at = QStringLiteral("line %1 point %2: ").arg(line).arg(point);
    const QString listed = listedText(run->savingDoubts.listedMs);
    for (const QString& drop : run->savingDoubts.dropsBefore) {
        if (!drop.isEmpty())
            qCWarning(lcPairing).noquote() << at + drop + QStringLiteral(", just before this point") + listed;
    }
    if (!run->savingDoubts.lag.isEmpty())
        qCWarning(lcPairing).noquote() << at + run->savingDoubts.lag + listed;
    run->savingDoubts = RunLedger::PairDoubts();
}

void VODEZ_Collector::flushPairingDoubts()
{
    // Drops no stored pair followed are told with the point they came
    // after; a pair that was never stored casts no doubt on a point.
    if (!run)
        return;
    QStringList drops;
    for (const RunLedger::PairToStore& pair : run->pairsToStore)
        drops += pair.doubts.dropsBefore;
    drops += run->dropsPending;
    run->dropsPending.clear();
    const auto& lastStored = run->lastStored;
    const QString at = lastStored ? QStringLiteral("after line %1 point %2%3: ")
                                        .arg(lastStored->line)
                                        .arg(lastStored->point)
                                        .arg(listedText(lastStored->listedMs))
                                  : QStringLiteral("before the run stored a point: ");
    for (const QString& drop : drops) {
        if (!drop.isEmpty())
            qCWarning(lcPairing).noquote() << at + drop;
    }
}

void VODEZ_Collector::Start()
{
    WorkStart();
}

void VODEZ_Collector::onTestEvent()
{
    postRepeatEvent();
}

void VODEZ_Collector::onBtnSampleStop()
{
    const bool running = soundingRuns() && run;
    // What a continuous run's boxes measured before the stop is the run's:
    // each box answers its stop only after every set it sent before, so its
    // sets are taken until it answers, then decided and stored.
    stopBoxes(true, true, running && run->continuous);
    if (running) {
        run->stopping = true;
        run->storeWhenSettled = run->continuous;
    }
    emit cmdSampleStop();
}

void VODEZ_Collector::stopBoxes(bool recv, bool send, bool keepSets)
{
    // A request of the stopped sounding that is still pending would be sent
    // again by the link much later, into whatever runs then. While a stop
    // is awaited it is the only request on its link, so the link's give-up
    // of a request is the give-up of that stop.
    abandonRequests();
    if (run)
        run->acquisitionOver();
    for (const RunLedger::Box box : {RunLedger::Receiver, RunLedger::Transmitter}) {
        if (!(box == RunLedger::Receiver ? recv : send))
            continue;
        if (!linkUp(box)) {
            // Nothing goes out over a link that is down: the box owes its
            // stop until it is back, and no answer is waited for.
            owed[box] = true;
            if (run)
                run->letGo(box);
            continue;
        }
        sendStop(box);
        if (run)
            run->stopSent(box, keepSets);
    }
}

void VODEZ_Collector::onStopAnswered(RunLedger::Box box)
{
    if (!run)
        return;
    run->stopAnswered(box);
    settleRun();
}

void VODEZ_Collector::stopUnanswered(RunLedger::Box box, const QString& why, bool owes)
{
    if (!run || !run->awaits(box))
        return;
    if (run->keeps(box)) {
        // The box answers its stop only after every set it measured before
        // it: without the answer, the sets of the other box that have no
        // partner yet are those this one measured and never delivered.
        const int own = box == RunLedger::Receiver ? run->sets.Recvs.size() : run->sets.Sends.size();
        const int other = box == RunLedger::Receiver ? run->sets.Sends.size() : run->sets.Recvs.size();
        const QString name = box == RunLedger::Receiver ? QStringLiteral("receiver") : QStringLiteral("transmitter");
        qCWarning(lcPairing).noquote()
            << QStringLiteral("%1 %2 set(s) measured before the stop did not come and could not be stored: the %2"
                              " did not answer its stop (%3)")
                   .arg(qMax(0, other - own))
                   .arg(name, why);
    }
    if (run->letGo(box))
        letGoOf(box, owes);
}

void VODEZ_Collector::settleRun(bool now, bool stopAhead)
{
    if (!run)
        return;
    // A box that has not answered by now may not have read its stop: what
    // it delivers is no longer the run's, and it is told again later. Not
    // when what comes next (a start's commands, the links' end with their
    // flush) follows the stop on the same link, which keeps their order:
    // then only the request is let go, so that the link neither sends it
    // again nor gives it up into a later sounding.
    if (now) {
        for (const RunLedger::Box box : {RunLedger::Receiver, RunLedger::Transmitter})
            stopUnanswered(box, QStringLiteral("the run had to decide before the answer came"), !stopAhead);
    }
    // How a stopped run ends: once no stop of it awaits an answer. Each box
    // answers only after every set it sent before, so its answer closes
    // what it measured. One that does not answer is waited for while its
    // link is up and keeps the stop, that is until the link gives the stop
    // up after its re-sends, as it gives up any command of a silent box.
    // The run keeps no clock of its own for this: the link ages the stop
    // only while it can read what the box sent (see
    // Communication::OnRequestTimout), so a warning box that holds the
    // controller in its event loop never makes an answer already received
    // late.
    if (!run->stopsSettled())
        return;
    // A run stopped by a failed save waits for the operator instead.
    if (!run->stopping)
        return;
    run->stopping = false;
    bool stored = true;
    if (run->storeWhenSettled) {
        run->storeWhenSettled = false;
        CheckDataPair(true);
        // A failure leads the machine to SampleWaitSave with what was kept,
        // once it is back in SampleWaitParam when the links were away.
        const bool away = !isActive(CollectorStates::SampleWaitParam);
        stored = saveContinuousPairs();
        if (!stored && run && away)
            run->storeFailedAway = true;
    }
    if (stored && !SoundingHeld())
        endRun();
}

void VODEZ_Collector::letGoOf(RunLedger::Box box, bool owes)
{
    owed[box] = owed[box] || owes;
    // Its unanswered stop would otherwise be sent again by the link, and
    // its final give-up could end a later sounding.
    if (linkUp(box))
        linkOf(box)->AbandonRequests();
}

Communication* VODEZ_Collector::linkOf(RunLedger::Box box) const
{
    return box == RunLedger::Receiver ? static_cast<Communication*>(receiver) : transmitter;
}

bool VODEZ_Collector::linkUp(RunLedger::Box box) const
{
    return box == RunLedger::Receiver ? receiverUp : transmitterUp;
}

void VODEZ_Collector::sendStop(RunLedger::Box box)
{
    if (box == RunLedger::Receiver)
        receiver->RecvStop();
    else
        transmitter->TEM_Stop();
    owed[box] = false;
}

void VODEZ_Collector::endRun()
{
    if (!run)
        return;
    for (const RunLedger::Box box : {RunLedger::Receiver, RunLedger::Transmitter})
        if (run->letGo(box))
            letGoOf(box, true);
    flushPairingDoubts();
    // Its clocks go with it, and the bar shows no sounding.
    run.reset();
    WriteProgressMax(0);
    WriteProgress(0);
}

void VODEZ_Collector::endSounding(const QString& text)
{
    onBtnSampleStop();
    SetStatusConnect(text);
    endingShown = true;
}

void VODEZ_Collector::onRequestExpired(RunLedger::Box box, const QString& text)
{
    // The link gave up the stop of a box that never answered it: the run
    // waits no longer for that box.
    if (run && run->awaits(box)) {
        stopUnanswered(box, QStringLiteral("its link gave it up after %1 s of re-sends")
                                .arg(linkOf(box)->GiveUpMs() / 1000), true);
        settleRun();
        return;
    }
    // Only the commands of the running sounding are waited for: a box that
    // never answers one of them would leave it in the parameter phase for
    // good.
    if (soundingRuns())
        endSounding(text);
}

void VODEZ_Collector::onSaveFailed()
{
    if (!run)
        return;
    run->saveFailed = true;
    // The warning comes next and runs while the boxes of a continuous run
    // still record: stop them first, and keep every set they deliver until
    // each has answered its stop, to be saved or discarded with the failed
    // pair. Whether they record is the run's to say: the machine may have
    // left the running state on this signal already.
    if (!run->continuous || !run->mayRun())
        return;
    stopBoxes(true, true, true);
}

void VODEZ_Collector::noteRepeatData(bool fromBoxAhead)
{
    // A set beyond what the other box has delivered is not of the pair
    // awaited: a box pushing on alone must not hide that its partner went
    // silent.
    if (fromBoxAhead || !run || !run->repeatStarted || !soundingRuns())
        return;
    run->repeatSeen = now();
}

void VODEZ_Collector::checkRepeatOverdue()
{
    if (!run || !run->repeatSeen || !run->repeatStarted || !soundingRuns()) {
        if (run)
            run->overdueTimer.stop();
        return;
    }
    // Until the start is answered the link's own give-up decides.
    if (!isActive(CollectorStates::SampleDataUpload))
        return;
    const qint64 limit = 2 * qint64(run->soundingTime) + kOverdueGraceMs;
    if (now() - *run->repeatSeen >= limit)
        endSounding(textDataOverdue());
}

void VODEZ_Collector::StopBoxesForExit(int waitMs)
{
    StoreStoppedRun();
    stopBoxesBeforeLinksGo(soundingRuns(), waitMs);
}

void VODEZ_Collector::StoreStoppedRun()
{
    settleRun(true, true);
}

void VODEZ_Collector::stopBoxesBeforeLinksGo(bool sounding, int waitMs)
{
    const QDeadlineTimer deadline(waitMs);
    // Only a box that can be reached is told; one whose link is down keeps
    // owing its stop.
    auto needsStop = [this](RunLedger::Box box) { return owed[box] || (run && run->mayRun(box)); };
    const bool recv = receiverUp && (sounding || needsStop(RunLedger::Receiver));
    const bool send = transmitterUp && (sounding || needsStop(RunLedger::Transmitter));
    // Sets read while the commands leave belong to no sounding any more.
    if (recv || send)
        stopBoxes(recv, send);
    // A socket only writes from the event loop, which the program leaves
    // before the links close: unflushed, the commands would die with them.
    // Both are waited for together, the transmitter's first: the box that
    // drives the loop gets its share however the receiver's link fares.
    // What reached the wire before the program let the links go is no
    // longer in doubt.
    if (Communication::Flush({transmitter, receiver}, deadline) && run) {
        run->stopAnswered(RunLedger::Receiver);
        run->stopAnswered(RunLedger::Transmitter);
    }
}

void VODEZ_Collector::abandonRequests()
{
    receiver->AbandonRequests();
    transmitter->AbandonRequests();
}

void VODEZ_Collector::SetClock(Communication::Clock clock)
{
    this->clock = clock;
    receiver->SetClock(clock);
    transmitter->SetClock(clock);
}

qint64 VODEZ_Collector::now() const
{
    return clock ? clock() : Communication::SteadyNow();
}

void VODEZ_Collector::SweepLinks()
{
    receiver->OnRequestTimout();
    transmitter->OnRequestTimout();
    checkRepeatOverdue();
}

bool VODEZ_Collector::IsIPv4Address(const QString& text)
{
    // Four decimal numbers 0-255 without leading zeros: the forms a socket
    // library also reads (octal, hexadecimal, fewer parts, one number) would
    // reach another host than the one the operator sees.
    static const QRegularExpression dotted(QStringLiteral(
        "^(?:(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])\\.){3}"
        "(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])$"));
    return dotted.match(text).hasMatch();
}

void VODEZ_Collector::onLoad_Param(double SendFs, int SendPeriod, int ContinueModeArg)
{
    ParamFs = SendFs;
    emit onParamFsChanged();
    ParamPeriod = SendPeriod;
    emit onParamPeriodChanged();
    ContinueMode = ContinueModeArg != 0 ? Continue : Single;
    emit onContinueModeChanged();
}

void VODEZ_Collector::onLoad_Param(double SendFs, int SendPeriod)
{
    onLoad_Param(SendFs, SendPeriod, 0);
}

// ---------------------------------------------------------------- link events

void VODEZ_Collector::linkConnected(Communication* link, bool& up)
{
    // An attempt still under way when the operator disconnected: Close does
    // not stop an attempt, so the link that comes up late is closed here.
    // It never counts as up, so nothing is sent over it while it closes;
    // its close is announced like any other and finds it down already.
    if (lateLink()) {
        up = false;
        link->Close();
        return;
    }
    up = true;
    // A box left acquiring when its link went (the transmitter may still
    // drive its loop) is told to stop as soon as it can be reached, not at
    // its next push or the operator's next start.
    payStopOwed(link == receiver ? RunLedger::Receiver : RunLedger::Transmitter);
    onDeviceConnected();
}

void VODEZ_Collector::linkClosed(RunLedger::Box box, bool& up)
{
    up = false;
    // Nothing more comes from the box; one that may still be acquiring, or
    // whose stop may not have gone out, is told once it is back.
    stopUnanswered(box, QStringLiteral("its link closed first"), true);
    if (run && run->letGo(box))
        owed[box] = true;
    if (soundingRuns()) {
        // The sounding is abandoned with the link: no progress may run on
        // against the boxes, and the operator is told once they are back.
        wasDropped = true;
        if (run)
            run->acquisitionOver();
    }
    // A box still reachable would go on acquiring for nothing, the
    // transmitter driving its loop, until its next push or the next start:
    // at the lowest frequencies minutes. It is told now; the run ends once
    // it has answered, or its own link has gone too.
    if (run && run->mayRun() && (receiverUp || transmitterUp)) {
        stopBoxes(receiverUp, transmitterUp);
        run->stopping = true;
    }
    settleRun();
    emit deviceDisconnect();
}

void VODEZ_Collector::onRecvComConnected()
{
    linkConnected(receiver, receiverUp);
}

void VODEZ_Collector::onRecvComClosed()
{
    linkClosed(RunLedger::Receiver, receiverUp);
}

void VODEZ_Collector::onSendComConnected()
{
    linkConnected(transmitter, transmitterUp);
}

void VODEZ_Collector::onSendComClosed()
{
    linkClosed(RunLedger::Transmitter, transmitterUp);
}

void VODEZ_Collector::onDeviceConnected()
{
    if (transmitterUp && receiverUp)
        emit deviceConnected();
    else
        showLinkFlags(textLinkUpdate());
}

void VODEZ_Collector::showLinkFlags(const QString& format)
{
    const QString up = QStringLiteral("green");
    const QString down = QStringLiteral("red");
    SetStatusConnect(format.arg(transmitterUp ? up : down, receiverUp ? up : down));
}

QString VODEZ_Collector::WifiStatusText(int quality)
{
    if (quality < 0)
        return QStringLiteral("已连接");
    if (quality <= 79)
        return QStringLiteral("<span style='color:green;'>已连接 📶弱 %1</span>").arg(quality);
    if (quality <= 89)
        return QStringLiteral("<span style='color:green;'>已连接 📶中 %1</span>").arg(quality);
    return QStringLiteral("<span style='color:green;'>已连接 📶强 %1</span>").arg(quality);
}

void VODEZ_Collector::applyWifiStatus(const QString& text)
{
    // The probe may finish after a link went down: its "connected" text must
    // not cover the state of the links, nor why a sounding ended.
    if (transmitterUp && receiverUp && isActive(CollectorStates::DeviceOnline) && !endingShown)
        SetStatusConnect(text);
}

bool VODEZ_Collector::isActive(const QString& stateName) const
{
    QState* state = states.value(stateName, nullptr);
    return state && machine->configuration().contains(state);
}

bool VODEZ_Collector::lateLink() const
{
    // Links are opened only on the way into DeviceConnecting. One that comes
    // up after a disconnect, also while a later connect sits on a refused
    // address in DeviceInit, belongs to an attempt the operator gave up.
    return isActive(CollectorStates::DeviceWaitSet) || isActive(CollectorStates::DeviceInit);
}

bool VODEZ_Collector::soundingRuns() const
{
    return isActive(CollectorStates::SampleSetParam) || isActive(CollectorStates::SampleDataUpload);
}

bool VODEZ_Collector::SoundingHeld() const
{
    return soundingRuns() || isActive(CollectorStates::SampleWaitSave)
        || isActive(CollectorStates::SampleDataSave);
}

// ----------------------------------------------------------- entry and exit

void VODEZ_Collector::noteAbandonedRun()
{
    // A run left without stop commands (a lost link, a box out of reach when
    // the links were let go) may go on in the boxes; each is told to stop
    // once its link is back. One whose reachable box was just told to stop
    // ends once that box has answered.
    if (run && !run->stopping)
        endRun();
    if (run)
        run->acquisitionOver();
    // Whatever the bar showed belonged to the sounding that is gone.
    WriteProgressMax(0);
    WriteProgress(0);
}

void VODEZ_Collector::OnEntry_DeviceWait()
{
    // The operator lets the links go (the disconnect button, the project
    // closed): a box that may still be acquiring is told to stop first, as
    // at the program's end. The machine has left the sounding already; the
    // run's bookkeeping says which box may still acquire.
    stopBoxesBeforeLinksGo(false, kStopWaitMs);
    // With the links gone nothing more comes: the run decides on what it
    // has, and ends with the links.
    settleRun(true);
    noteAbandonedRun();
    SetSampleStatus(DISCONN);
    SetStatusConnect(textNotConnected());
    // The links are let go: how an earlier sounding ended is no longer
    // said, also not once they are back.
    forgetEnding();
    transmitterUp = false;
    receiverUp = false;
    receiver->Close();
    transmitter->Close();
}

void VODEZ_Collector::OnEntry_DeviceInit()
{
    noteAbandonedRun();
    // The start button comes back: the abandoned sounding no longer runs.
    if (wasDropped)
        SetSampleStatus(DISCONN);
    SetStatusConnect(textInit());
    if (!IsIPv4Address(DeviceIP_Send) || !IsIPv4Address(DeviceIP_Recv)) {
        SetStatusConnect(textBadAddress());
        return;
    }
    if (!receiverUp)
        openLink(receiver, DeviceIP_Recv);
    if (!transmitterUp)
        openLink(transmitter, DeviceIP_Send);
    emit tryConnect();
}

void VODEZ_Collector::openLink(Communication* link, const QString& host)
{
    st_ComAddress address;
    address.host = host;
    address.port = kDevicePort;
    link->SetAddress(address);
    link->Open();
}

void VODEZ_Collector::OnEntry_DeviceConnecting()
{
    showLinkFlags(textConnecting());
}

void VODEZ_Collector::OnExit_DeviceConnecting()
{
    if (!(transmitterUp && receiverUp))
        SetStatusConnect(textRetry());
}

void VODEZ_Collector::OnEntry_DeviceOnline()
{
    if (wasDropped) {
        SetStatusConnect(textDropped());
        endingShown = true;
    } else {
        SetStatusConnect(textOnline());
    }
}

void VODEZ_Collector::OnEntry_SampleWaitParam()
{
    // The sounding is over, saved, discarded or stopped; a stopped one ends
    // once its boxes have answered the stop, with what they measured
    // before it. Pairs of a stopped run that could not be stored while the
    // links were away wait for the operator's decision.
    const bool storeFailed = run && run->storeFailedAway;
    if (storeFailed)
        run->storeFailedAway = false;
    else if (!run || !run->stopping)
        endRun();
    // A stopped run that lives on until its boxes have answered acquires no
    // more: the bar shows no sounding.
    if (run)
        run->acquisitionOver();
    WriteProgressMax(0);
    WriteProgress(0);
    SetSampleStatus(IDLE);
    emit dataSave(false);
    if (storeFailed) {
        emit cmdSaveFailed();
        return;
    }
    // A link lost while a finished sounding waited for the operator: now
    // that it is saved or discarded, reconnect.
    if (!transmitterUp || !receiverUp)
        emit deviceDisconnect();
}

void VODEZ_Collector::takeSoundingParams()
{
    // A stopped run still waiting for its boxes' answers has decided before
    // the machine heard of this start (see the constructor): what comes
    // from here on is of this sounding.
    endRun();
    // A stop sent outside any sounding (a box back after a lost link) that
    // was never answered must not be sent again, nor given up, into this
    // one. Boxes that still owe a stop have it before anything of this
    // sounding goes out.
    abandonRequests();
    payStopOwed(RunLedger::Receiver);
    payStopOwed(RunLedger::Transmitter);
    if (forgetEnding())
        SetStatusConnect(textOnline());
    run.emplace(ParamFs, ParamPeriod, ParamRepeat, SampleMode == SelfCheck, ContinueMode == Continue,
                SoundingTimeMs(ParamFs, ParamPeriod));
    run->progressTimer.setInterval(kProgressStepMs);
    connect(&run->progressTimer, &QTimer::timeout, this, &VODEZ_Collector::ProgressAdd);
    run->overdueTimer.setInterval(kOverdueCheckMs);
    connect(&run->overdueTimer, &QTimer::timeout, this, &VODEZ_Collector::checkRepeatOverdue);
}

bool VODEZ_Collector::forgetEnding()
{
    const bool shown = endingShown;
    wasDropped = false;
    endingShown = false;
    return shown;
}

void VODEZ_Collector::OnEntry_SampleSetParam()
{
    if (run)
        run->repeatStarted = false;
    SetSampleStatus(SETPARAM);
}

void VODEZ_Collector::OnExit_SampleSetParam()
{
    // Whatever the reason the commands of this repeat end, none of them may
    // go out again later; stops sent just now must still be answered.
    if (!run || run->stopsSettled())
        abandonRequests();
}

void VODEZ_Collector::onAutoChannelAnswer(bool ok)
{
    if (!isActive(CollectorStates::SetParam_ConfigChannel))
        return;
    // Without a gate table for this sounding's frequency every decay would
    // be dropped while the panel shows sampling.
    if (ok && run && receiver->GetGateCount() > 0 && receiver->GetGateFreq() == float(run->fs)) {
        emit cmdConfigRecv();
        return;
    }
    endSounding(textNoGates());
}

void VODEZ_Collector::onStartAnswer(bool ok)
{
    // A transmitter that refuses the start drives no loop: no data of this
    // repeat will come, and waiting would only end in a time-out.
    if (!ok && isActive(CollectorStates::SetParam_Start)) {
        endSounding(textStartRefused());
        return;
    }
    emit deviceStarted();
}

void VODEZ_Collector::OnEntry_SetParam_ConfigChannel()
{
    if (!run || run->selfCheck || run->repeatsDone != 0) {
        emit cmdConfigRecv();
        return;
    }
    st_ConfigAutoTimeChannel_DUD4004 request;
    request.BaseFreq = float(run->fs);
    request.ChannelCount = kAutoChannelCount;
    receiver->RecvConfig_AutoChannel(&request);
}

void VODEZ_Collector::OnEntry_SetParam_ConfigRecv()
{
    if (!run)
        return;
    st_RecvParam param;
    param.BaseFreq = float(run->fs);
    param.Period = run->period;
    param.ContinueMode = run->continuous ? int(Continue) : int(Single);
    param.SampleMode = run->selfCheck ? int(SelfCheck) : int(TEM);
    param.Zero = 0;
    // A time of day for the box, not one of the watches' steady clock.
    param.SendTime = QDateTime::currentMSecsSinceEpoch();
    param.RateIndex = 0;
    receiver->RecvConfig(&param);
}

void VODEZ_Collector::OnEntry_SetParam_ConfigSend()
{
    if (!run)
        return;
    st_TEMSendInfo info;
    info.BaseFreq = float(run->fs);
    info.Period = run->period;
    info.Flag0 = 1;
    info.Flag1 = 1;
    info.ContinueMode = run->continuous ? int(Continue) : int(Single);
    info.Zero = 0;
    transmitter->TEM_Config(&info);

    // The quality probe may block in the system: it runs on the pool and
    // only its text comes back to this thread.
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher] {
        applyWifiStatus(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(),
                                         [] { return WifiStatusText(GetWifiSignalQuality()); }));
}

void VODEZ_Collector::OnEntry_SetParam_Start()
{
    if (!run)
        return;
    transmitter->TEM_Strat();
    run->repeatStarted = true;
    run->started();
    run->repeatSeen = now();
    run->overdueTimer.start();
}

void VODEZ_Collector::OnEntry_SampleDataUpload()
{
    SetSampleStatus(SAMPLING);
    if (!run)
        return;
    const int soundingTime = run->soundingTime;
    const int repeatsDone = run->repeatsDone;
    const bool early = run->repeatDoneEarly;
    run->repeatDoneEarly = false;
    // An early repeat is already counted: the first one makes repeatsDone 1.
    if (repeatsDone == (early ? 1 : 0))
        WriteProgressMax(clampToInt(qint64(soundingTime) * run->repeats));
    if (early) {
        // The data of this repeat came before the start reply: move on now
        // instead of waiting for data that has already arrived.
        WriteProgress(repeatsDone >= run->repeats ? ProgressMax
                                                  : clampToInt(qint64(repeatsDone) * soundingTime));
        postRepeatEvent();
    } else if (repeatsDone == 0) {
        WriteProgress(0);
        run->progressTimer.start();
    } else if (repeatsDone < run->repeats) {
        run->progressTimer.start();
    }
}

void VODEZ_Collector::OnEntry_SampleWaitSave()
{
    if (run)
        run->progressTimer.stop();
    WriteProgress(ProgressMax);
    SetSampleStatus(UPLOAD);
}

void VODEZ_Collector::OnEntry_SampleDataSave()
{
    SetSampleStatus(SAVING);
    // Pairs of a continuous run kept after a failed save are stored as the
    // run would have stored them, each as its own point.
    if (!run || !run->continuous) {
        emit dataSave(true);
        return;
    }
    // The operator saves what the boxes have delivered: a box still owing
    // its answer delivers no more to the run, and sets whose partner was not
    // known yet are paired in order.
    for (const RunLedger::Box box : {RunLedger::Receiver, RunLedger::Transmitter})
        stopUnanswered(box, QStringLiteral("the operator saved first"), true);
    CheckDataPair(true);
    // What a box delivers from now on is not the run's: one that has not
    // answered its stop yet is told again once the run is over.
    run->keepNoMore();
    if (run->pairsToStore.isEmpty()) {
        // Nothing reaches the project, which would answer: the save is over.
        emit cmdSaveOver();
    } else {
        saveContinuousPairs();
    }
}

bool VODEZ_Collector::saveContinuousPairs()
{
    // A save in progress (its warning box runs an event loop) takes the
    // pairs made meanwhile once it returns, so that a project that cannot
    // store warns once, not once per pair.
    if (!run || run->saving)
        return true;
    run->saving = true;
    bool stored = true;
    // A warning box of a failed save runs an event loop, in which the run
    // may end (a new start after a stop): its pairs go with it.
    while (run && !run->pairsToStore.isEmpty()) {
        run->saveFailed = false;
        run->savingDoubts = run->pairsToStore.first().doubts;
        const VODEZ_Data pair = run->pairsToStore.first().data;
        emit dataUpload(pair);
        emit dataSave(true);
        if (!run)
            return false;
        run->savingDoubts = RunLedger::PairDoubts();
        if (run->saveFailed) {
            stored = false;
            break;
        }
        if (!run->pairsToStore.isEmpty())
            run->pairsToStore.removeFirst();
    }
    if (run)
        run->saving = false;
    return stored;
}

bool VODEZ_Collector::saveLeavesRun() const
{
    return !run || !run->continuous || run->pairsToStore.isEmpty();
}

// ------------------------------------------------------------------- guards

bool VODEZ_Collector::HSample_UploadToSet(QEvent* e)
{
    return e && e->type() == kRepeatEvent && run && run->repeatsDone < run->repeats;
}

bool VODEZ_Collector::HSample_UploadToWaitsave(QEvent* e)
{
    return e && e->type() == kRepeatEvent && run && run->repeatsDone >= run->repeats;
}

// ------------------------------------------------------------ data assembly

bool VODEZ_Collector::measuredForThisRepeat(double baseFreq) const
{
    // Sets that arrive while no sounding runs (idle, stopped, finished),
    // before this repeat's start went out, or decoded for another frequency
    // were not measured for it and would be paired into it.
    return run && run->repeatStarted && soundingRuns() && float(baseFreq) == float(run->fs);
}

void VODEZ_Collector::payStopOwed(RunLedger::Box box)
{
    if (linkUp(box) && owed[box])
        sendStop(box);
}

bool VODEZ_Collector::keepsSet(bool fromReceiver, double baseFreq) const
{
    if (measuredForThisRepeat(baseFreq))
        return true;
    // A continuous run stopped by the operator or by a failed save: what
    // the box measured before it stopped belongs to the run.
    const bool draining = run && run->keeps(fromReceiver ? RunLedger::Receiver : RunLedger::Transmitter);
    return draining && float(baseFreq) == float(run->fs);
}

void VODEZ_Collector::onDeviceData_Send(st_TEMSendData data)
{
    if (!keepsSet(false, data.BaseFreq)) {
        // A box still pushing an abandoned run, while nothing is being
        // configured: stop it now.
        if (!soundingRuns())
            payStopOwed(RunLedger::Transmitter);
        return;
    }
    noteRepeatData(run->sets.Sends.size() > run->sets.Recvs.size());
    run->sets.Sends.append(data);
    run->pairing.Add(SetPairing::Box::Send, now());
    CheckDataPair();
}

void VODEZ_Collector::onDeviceData_Recv(st_RecvData_DUD4004 data)
{
    if (!keepsSet(true, data.BaseFreq)) {
        if (!soundingRuns())
            payStopOwed(RunLedger::Receiver);
        return;
    }
    noteRepeatData(run->sets.Recvs.size() > run->sets.Sends.size());
    run->sets.Recvs.append(data);
    run->pairing.Add(SetPairing::Box::Recv, now());
    CheckDataPair();
}

void VODEZ_Collector::onDeviceData_Monitor(st_TEMSendMonitor data)
{
    setProperty("SendV", double(data.SendV));
    setProperty("DeviceV", double(data.DeviceV));
    setProperty("DeviceTemp", double(data.DeviceTemp));
}

int VODEZ_Collector::SoundingTimeMs(double fs, int periods)
{
    if (!std::isfinite(fs) || !(fs > 0.0) || periods <= 0)
        return 0;
    const double ms = std::trunc(double(periods) * 1000.0 / fs);
    if (!(ms < double(INT_MAX)))
        return INT_MAX;
    return int(ms);
}

void VODEZ_Collector::postRepeatEvent()
{
    onStateEvent(new QEvent(kRepeatEvent), QStateMachine::NormalPriority);
}

void VODEZ_Collector::CheckDataPair(bool noMoreSets)
{
    // Sets of a continuous run kept after a stop or a failed save are paired
    // as the live run pairs them; only single soundings take nothing once
    // over.
    if (!run || (!run->continuous && !soundingRuns()))
        return;
    QList<st_TEMSendData>& sends = run->sets.Sends;
    QList<st_RecvData_DUD4004>& recvs = run->sets.Recvs;
    // Which sets belong together is the pairing's to say. A continuous run
    // takes its pairs off the lists, in order; a single sounding's record
    // holds every pair so far.
    QList<st_TEMSendData> pairedSends;
    QList<st_RecvData_DUD4004> pairedRecvs;
    QList<RunLedger::PairDoubts> doubts;
    if (run->continuous) {
        for (const SetPairing::Decision& d : run->pairing.TakeContinuous(run->soundingTime, noMoreSets)) {
            if (d.step == SetPairing::Step::Pair) {
                pairedSends.append(sends.takeFirst());
                pairedRecvs.append(recvs.takeFirst());
                doubts.append(RunLedger::PairDoubts{run->dropsPending, PairingText::Lag(d), pairedRecvs.last().RecvTime});
                run->dropsPending.clear();
                continue;
            }
            run->dropsPending << PairingText::Drop(d);
            if (d.step == SetPairing::Step::DropSend)
                sends.removeFirst();
            else
                recvs.removeFirst();
        }
        if (pairedSends.isEmpty())
            return;
    } else {
        int dropSends = 0;
        int dropRecvs = 0;
        if (!run->pairing.TakeSingle(run->repeats, &dropSends, &dropRecvs))
            return;
        sends = sends.mid(dropSends);
        recvs = recvs.mid(dropRecvs);
    }

    VODEZ_Data& record = run->sets;
    record.Reserved0 = 0;
    record.Reserved1 = 0;
    record.SampleMode = quint8(run->selfCheck ? SelfCheck : TEM);
    record.ContinueMode = quint8(run->continuous ? Continue : Single);
    record.ParamFs = float(run->fs);
    record.ParamPeriod = run->period;
    record.RepeatCount = run->repeats;

    if (run->continuous) {
        SetParamRepeat(1);
        VODEZ_Data pair = record;
        pair.RepeatCount = 1;
        for (int i = 0; i < pairedSends.size(); ++i) {
            pair.Sends = {pairedSends.at(i)};
            pair.Recvs = {pairedRecvs.at(i)};
            run->pairsToStore.append(RunLedger::PairToStore{pair, doubts.at(i)});
        }
        // A save in progress (its warning box runs an event loop) stores the
        // pair once it returns; pairs kept after a stop or a failed save are
        // stored once the boxes have answered, or wait for the operator.
        if (run->saving || !soundingRuns())
            return;
        if (!saveContinuousPairs()) {
            // The project cannot store: the run ends here and what it could
            // not store waits for the operator, as a single sounding does.
            // The failure itself has already stopped the boxes and led the
            // machine to SampleWaitSave.
            if (run)
                run->acquisitionOver();
            return;
        }
        // A warning box of a failed save runs an event loop, in which the
        // run may have ended (a link lost): then no progress may run on.
        if (!run || !soundingRuns())
            return;
        WriteProgressMax(run->soundingTime);
        WriteProgress(0);
        run->progressTimer.start();
        return;
    }

    emit dataUpload(record);
    ++run->repeatsDone;
    // A single acquisition is over: the boxes wait for the next start.
    run->acquisitionIn();
    run->repeatSeen.reset();
    run->overdueTimer.stop();
    run->progressTimer.stop();
    if (run->repeatsDone < run->repeats) {
        WriteProgress(clampToInt(qint64(run->repeatsDone) * run->soundingTime));
    } else {
        emit beepRequested();
        WriteProgress(ProgressMax);
    }
    if (isActive(CollectorStates::SampleDataUpload))
        postRepeatEvent();
    else
        run->repeatDoneEarly = true;
}

void VODEZ_Collector::ProgressAdd()
{
    // A tick that outlives its sounding (queued before a lost link ended
    // it) must not move the bar of a sounding that no longer runs.
    if (!run || !soundingRuns()) {
        if (run)
            run->progressTimer.stop();
        return;
    }
    qint64 p = qint64(Progress) + kProgressStepMs;
    const qint64 limit = (qint64(run->repeatsDone) + 1) * run->soundingTime;
    if (p >= limit) {
        run->progressTimer.stop();
        p = limit - 1;
    }
    WriteProgress(clampToInt(p));
}
