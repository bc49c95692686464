/*
 * Gives the two emulated boxes their device behaviour. A request passes through
 * EmuDeviceBox::HandleFrame, which applies any scripted rule before the subclass's Act, and
 * commands Act does not know fall back to the frame layer's handlers. Start arms a single-shot
 * timer in the transmitter; each expiry pushes a waveform and emits cycleCompleted. DeviceEmulator
 * wires that signal to the receiver, so an armed receiver pushes its decay right after each
 * waveform. Every automatic push goes through PushData, where skips are checked before overrides.
 */
#include "EmuDevices.h"

#include "EmuGates.h"

#include <QDateTime>
#include <QTimer>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace
{
// Copies the float's bit pattern rather than converting its value, so the four bytes are its IEEE
// encoding in little-endian order.
void appendFloat(QByteArray& b, float f)
{
    quint32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    char le[4];
    qToLittleEndian<quint32>(bits, le);
    b.append(le, 4);
}

// Overwrites four bytes in place; `at + 4` must not exceed the size of `b`.
void putFloat(QByteArray& b, int at, float f)
{
    quint32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    qToLittleEndian<quint32>(bits, b.data() + at);
}

// Gives samples per second: SampleTimes spaces samples 1e6 / rate microseconds apart. Index 0 and
// any unlisted index give 625000.
double rateOfIndex(qint32 index)
{
    switch (index) {
    case 1: return 78125.0;
    case 2: return 9765.0;
    case 3: return 1220.0;
    default: return 625000.0;
    }
}

constexpr int SelfCheckSamples = 100;
constexpr int MaxFixedRateSamples = 4096;
constexpr int WaveformSamples = 500;
}

// ---- EmuDeviceBox ----

QByteArray EmuDeviceBox::ResultPayload(quint32 code)
{
    // A four-byte little-endian result code; the boxes answer 1 for accepted and 0 for refused.
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(code, b.data());
    return b;
}

void EmuDeviceBox::OverridePush(quint16 cmd, const QByteArray& payload, int times)
{
    // A later call for the same command replaces the earlier override and its remaining count.
    m_pushOverrides.insert(cmd, Override{payload, times});
}

void EmuDeviceBox::HandleFrame(const EmuFrameRecord& frame)
{
    // With no rule for the command, this default-constructed rule answers Normal with no delay.
    EmuRule rule;
    auto it = m_rules.find(frame.cmd);
    // The rule is copied before any erase, so dropping it on its last use leaves the copy intact.
    // A count of -1 is never decremented, so that rule stays.
    if (it != m_rules.end()) {
        rule = it.value();
        if (it->times > 0 && --it->times == 0)
            m_rules.erase(it);
    }
    switch (rule.answer) {
    case EmuRule::Normal:
        // Commands Act does not know fall through to the handlers registered on the frame layer.
        if (!Act(frame, rule.delayMs))
            EmulatedBox::HandleFrame(frame);
        break;
    case EmuRule::Refuse:
        Reply(frame, RefusalOf(frame.cmd), rule.delayMs, rule.type);
        break;
    case EmuRule::Silent:
        break;
    case EmuRule::Malformed:
        Reply(frame, rule.payload, rule.delayMs, rule.type);
        break;
    case EmuRule::Lagging:
        // A box busy with something else: the command takes effect late.
        QTimer::singleShot(rule.delayMs, this, [this, frame] {
            if (!Act(frame, 0))
                EmulatedBox::HandleFrame(frame);
        });
        break;
    }
}

QByteArray EmuDeviceBox::RefusalOf(quint16) const
{
    // The base refusal is a four-byte result 0; the transmitter gives Start a one-byte refusal
    // instead.
    return ResultPayload(0);
}

void EmuDeviceBox::PushData(quint16 cmd, const QByteArray& payload)
{
    auto skip = m_pushSkips.find(cmd);
    // Skips are checked before overrides, so a skipped push does not use up an override.
    if (skip != m_pushSkips.end() && skip.value() > 0) {
        --skip.value();
        return;
    }
    auto it = m_pushOverrides.find(cmd);
    if (it == m_pushOverrides.end()) {
        Push(cmd, payload);
        return;
    }
    // The payload is copied before the entry may be erased, which would invalidate `it`. An
    // override set with -1 never runs out.
    const QByteArray replaced = it->payload;
    if (it->times > 0 && --it->times == 0)
        m_pushOverrides.erase(it);
    Push(cmd, replaced);
}

int EmuDeviceBox::CycleMs(double freq, int periods) const
{
    // A set cycle length wins; 0 becomes 1 ms so the timer never runs back to back.
    if (m_cycleMs >= 0)
        return qMax(1, m_cycleMs);
    // The negated comparison also catches a NaN frequency.
    if (!(freq > 0.0) || periods <= 0)
        return 1000;
    // For example, 4 periods at 25 Hz gives trunc(4 * 1000 / 25) = 160 ms.
    return qMax(1, int(std::trunc(periods * 1000.0 / freq)));
}

// ---- EmuReceiverBox ----

EmuReceiverBox::EmuReceiverBox(QObject* parent)
    : EmuDeviceBox(QStringLiteral("receiver"), parent)
{
}

bool EmuReceiverBox::Act(const EmuFrameRecord& frame, int delayMs)
{
    switch (frame.cmd) {
    case CmdConfig:
        // Only an exact-size record is accepted; anything else is answered with result 0 and
        // leaves the old configuration and arming as they were.
        if (frame.payload.size() != int(sizeof(st_RecvParam))) {
            Reply(frame, ResultPayload(0), delayMs);
            return true;
        }
        std::memcpy(&m_config, frame.payload.constData(), sizeof m_config);
        // Arming waits for the transmitter's next completed cycle; see OnTransmitterCycle.
        m_armed = true;
        emit configured(m_config);
        Reply(frame, ResultPayload(1), delayMs);
        return true;
    case CmdStop:
        m_armed = false;
        emit stopped();
        Reply(frame, ResultPayload(1), delayMs);
        return true;
    case CmdAutoChannel: {
        st_ConfigAutoTimeChannel_DUD4004 req;
        // A longer payload is accepted, and only the leading record is read.
        if (frame.payload.size() < int(sizeof req)) {
            Reply(frame, ResultPayload(0), delayMs);
            return true;
        }
        std::memcpy(&req, frame.payload.constData(), sizeof req);
        // Channel counts the box cannot lay out are refused.
        if (req.ChannelCount < 2 || req.ChannelCount > 100000) {
            Reply(frame, ResultPayload(0), delayMs);
            return true;
        }
        // A successful request replaces the gate list that SampleTimes returns in gate mode.
        const std::vector<double> centres = EmuGates::Centres(double(req.BaseFreq), 625000.0, req.ChannelCount);
        if (centres.empty()) {
            Reply(frame, ResultPayload(0), delayMs);
            return true;
        }
        m_gateCentres = QVector<double>(centres.begin(), centres.end());
        Reply(frame, ResultPayload(1), delayMs);
        return true;
    }
    case CmdTimeSync: {
        if (frame.payload.size() < 8) {
            Reply(frame, ResultPayload(0), delayMs);
            return true;
        }
        // The eight little-endian bytes are read as the bit pattern of a double, not as an integer
        // count.
        const quint64 bits = qFromLittleEndian<quint64>(frame.payload.constData());
        std::memcpy(&m_syncedTime, &bits, sizeof m_syncedTime);
        Reply(frame, ResultPayload(1), delayMs);
        return true;
    }
    default:
        // TimeChannel and any other unlisted command are left to the base handlers.
        return false;
    }
}

QVector<double> EmuReceiverBox::SampleTimes() const
{
    const double freq = double(m_config.BaseFreq);
    // In gate mode the times are the gate centres, which stay empty until a channel request
    // succeeds.
    if (m_config.SampleMode == 0)
        return m_gateCentres;
    if (m_config.SampleMode == 1) {
        // For example, 25 Hz gives 1e6 / 25 * 0.25 / 100 = 100 us, so samples fall at 50, 150, …
        // 9950 us. Without a frequency the step is 100 us.
        const double step = freq > 0.0 ? 1e6 / freq * 0.25 / SelfCheckSamples : 100.0;
        QVector<double> t(SelfCheckSamples);
        for (int j = 0; j < t.size(); ++j)
            t[j] = (j + 0.5) * step;
        return t;
    }
    const double rate = rateOfIndex(m_config.RateIndex);
    int n = 1024;
    if (freq > 0.0)
        n = int(qBound(1.0, std::trunc(rate / freq * 0.25), double(MaxFixedRateSamples)));
    QVector<double> t(n);
    for (int j = 0; j < n; ++j)
        t[j] = (j + 0.5) * 1e6 / rate;
    return t;
}

QByteArray EmuReceiverBox::DecayPayload()
{
    QVector<float> values;
    // Self-check mode takes its pulse straight from EmuSynth and ignores SampleTimes.
    if (m_config.SampleMode == 1)
        values = EmuSynth::SelfCheck(SelfCheckSamples, rng);
    else
        values = EmuSynth::Decay(SampleTimes(), m_config.Period, decayModel, rng);
    QByteArray b;
    b.reserve(values.size() * 4 + 8);
    for (float v : values)
        appendFloat(b, v);
    char clock[8];
    // The trailer is the host's wall clock in milliseconds, as a little-endian 64-bit integer.
    qToLittleEndian<qint64>(QDateTime::currentMSecsSinceEpoch(), clock);
    b.append(clock, 8);
    return b;
}

void EmuReceiverBox::PushDecay()
{
    PushData(CmdData, DecayPayload());
}

void EmuReceiverBox::OnTransmitterCycle()
{
    // An unarmed receiver ignores the transmitter's cycles, so no decay is pushed before Config or
    // after Stop.
    if (!m_armed)
        return;
    PushDecay();
    // In single mode one decay is pushed per configuration; a new Config re-arms the receiver.
    if (m_config.ContinueMode == 0)
        m_armed = false;
}

// ---- EmuTransmitterBox ----

EmuTransmitterBox::EmuTransmitterBox(QObject* parent)
    : EmuDeviceBox(QStringLiteral("transmitter"), parent)
{
    m_cycleTimer = new QTimer(this);
    // The timer is single-shot because scheduleNextCycle sets each interval anew from the running
    // clock.
    m_cycleTimer->setSingleShot(true);
    // A coarse timer may fire 5 % off, more than the write time the
    // cadence carries over the sounding time.
    m_cycleTimer->setTimerType(Qt::PreciseTimer);
    connect(m_cycleTimer, &QTimer::timeout, this, &EmuTransmitterBox::onCycle);
    m_monitorTimer = new QTimer(this);
    connect(m_monitorTimer, &QTimer::timeout, this, [this] {
        // Monitor ticks that fire with no client connected are dropped, not queued.
        if (HasClient())
            PushMonitor();
    });
    SetMonitorInterval(1000);
}

void EmuTransmitterBox::SetMonitorInterval(int ms)
{
    // Stopping first makes a new interval restart the count; 0 or less leaves monitoring off.
    m_monitorTimer->stop();
    if (ms > 0)
        m_monitorTimer->start(ms);
}

QByteArray EmuTransmitterBox::DeviceInfoPayload()
{
    // The layout is an 8-byte name, two version bytes at offsets 8 and 9, and a little-endian
    // 32-bit value at offset 12. The rest stays zero.
    QByteArray b(24, '\0');
    std::memcpy(b.data(), "VODEZ-TX", 8);
    b[8] = 2;   // firmware 2.3
    b[9] = 3;
    qToLittleEndian<quint32>(20260117u, b.data() + 12);   // serial number
    return b;
}

bool EmuTransmitterBox::Act(const EmuFrameRecord& frame, int delayMs)
{
    switch (frame.cmd) {
    case CmdDeviceInfo:
        Reply(frame, DeviceInfoPayload(), delayMs);
        return true;
    case CmdConfig:
        if (frame.payload.size() != int(sizeof(st_TEMSendInfo))) {
            Reply(frame, ResultPayload(0), delayMs);
            return true;
        }
        std::memcpy(&m_info, frame.payload.constData(), sizeof m_info);
        // Only a configuration of the exact record size counts; a failed Config leaves an earlier
        // one in force.
        m_configured = true;
        Reply(frame, ResultPayload(1), delayMs);
        return true;
    case CmdStart:
        // Without a configuration the box has nothing to transmit.
        if (!m_configured) {
            Reply(frame, RefusalOf(CmdStart), delayMs);
            return true;
        }
        m_running = true;
        // A Start while running restarts the clock and the cadence from zero.
        m_runClock.start();
        m_nextCycleDueMs = 0;
        scheduleNextCycle();
        emit started();
        // Start is acknowledged with a single byte, not the four-byte result other commands use.
        Reply(frame, QByteArray(1, '\x01'), delayMs);
        return true;
    case CmdStop:
        m_running = false;
        // Stopping the timer drops the pending cycle, so no waveform follows Stop.
        m_cycleTimer->stop();
        emit stopped();
        Reply(frame, ResultPayload(1), delayMs);
        return true;
    default:
        return false;
    }
}

QByteArray EmuTransmitterBox::RefusalOf(quint16 cmd) const
{
    if (cmd == CmdStart)
        return QByteArray(1, '\0');
    return ResultPayload(0);
}

void EmuTransmitterBox::onCycle()
{
    if (!m_running)
        return;
    PushWaveform();
    // The signal comes after the push, so a connected receiver's decay follows the waveform on the
    // link.
    emit cycleCompleted();
    // The running flag is checked again because a slot connected to cycleCompleted may have
    // stopped the box.
    if (m_info.ContinueMode != 0 && m_running)
        scheduleNextCycle();
    else
        m_running = false;
}

void EmuTransmitterBox::scheduleNextCycle()
{
    const int intervalMs = CycleMs(double(m_info.BaseFreq), m_info.Period) + WriteMs();
    // An event loop held up for long does not make the box catch up with a
    // burst of pushes no real box sends: the late push sets the cadence anew.
    const qint64 now = m_runClock.elapsed();
    // With 160 ms cycles and a 7 ms write the interval is 167 ms. A schedule at 180 ms against a
    // due time of 167 keeps the cadence: the next is due at 334. At 400 ms it is more than 83 ms
    // late, so the next is due at 567.
    if (now - m_nextCycleDueMs > intervalMs / 2)
        m_nextCycleDueMs = now;
    m_nextCycleDueMs += intervalMs;
    // Clamped at 0, so a due time already past fires on the next turn of the event loop.
    m_cycleTimer->start(int(qMax<qint64>(0, m_nextCycleDueMs - m_runClock.elapsed())));
}

QByteArray EmuTransmitterBox::MonitorPayload()
{
    // Three floats at offsets 0, 4 and 8, each with Gaussian noise around its set value; bytes 12
    // to 15 stay zero.
    QByteArray b(16, '\0');
    putFloat(b, 0, float(sendV + 0.05 * EmuSynth::Gauss(rng)));
    putFloat(b, 4, float(deviceV + 0.01 * EmuSynth::Gauss(rng)));
    putFloat(b, 8, float(deviceTemp + 0.1 * EmuSynth::Gauss(rng)));
    return b;
}

QByteArray EmuTransmitterBox::WaveformPayload()
{
    // The total is 4024 bytes: two counts (8), 500 floats from offset 8 (2000), 500 turn-off
    // floats from offset 2008 (2000), and 16 monitor bytes at 4008. The counts are written as set,
    // whatever the sample arrays hold.
    QByteArray b(4024, '\0');
    qToLittleEndian<qint32>(m_countA, b.data());
    qToLittleEndian<qint32>(m_countB, b.data() + 4);
    const QVector<float> a = EmuSynth::CurrentWaveform(WaveformSamples, currentModel, rng);
    const QVector<float> off = EmuSynth::TurnOffWaveform(WaveformSamples, currentModel, rng);
    for (int i = 0; i < WaveformSamples; ++i) {
        putFloat(b, 8 + 4 * i, a[i]);
        putFloat(b, 2008 + 4 * i, off[i]);
    }
    const QByteArray monitor = MonitorPayload();
    std::memcpy(b.data() + 4008, monitor.constData(), 16);
    return b;
}

void EmuTransmitterBox::PushWaveform()
{
    PushData(CmdSendData, WaveformPayload());
}

void EmuTransmitterBox::PushMonitor()
{
    PushData(CmdMonitor, MonitorPayload());
}

// ---- DeviceEmulator ----

DeviceEmulator::DeviceEmulator(QObject* parent)
    : DeviceEmulator(new EmuTransmitterBox, new EmuReceiverBox, parent)
{
}

DeviceEmulator::DeviceEmulator(EmuTransmitterBox* tx, EmuReceiverBox* rx, QObject* parent)
    : InstrumentEmulator(tx, rx, parent), m_tx(tx), m_rx(rx)
{
    // This connection is what drives the receiver: it pushes only on the transmitter's cycles.
    connect(m_tx, &EmuTransmitterBox::cycleCompleted, m_rx, &EmuReceiverBox::OnTransmitterCycle);
}
