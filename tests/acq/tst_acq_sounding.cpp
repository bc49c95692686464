// The acquisition controller against the emulated instrument on loopback:
// the connection road, whole single and continuous soundings, and the roads
// of refused, unanswered and dropped links. The controller fixes the port
// (12345); the boxes listen on this test's own loopback addresses.

#include "CollectorProbe.h"
#include "EmuDevices.h"
#include "EmuSynth.h"
#include "VODEZ_Collector.h"
#include "ILibRecv_DUD4004.h"
#include "iLibSend.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <QHostAddress>
#include <QSemaphore>
#include <QSignalSpy>
#include <QState>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest>


#include <cstring>
#include <functional>
#include <memory>

namespace {

const QString kTxAddress = InstrumentEmulator::RunAddress(4, 20);
const QString kRxAddress = InstrumentEmulator::RunAddress(4, 21);
const QString kSilentAddress = InstrumentEmulator::RunAddress(4, 22);   // nothing listens here
const quint16 kPort = 12345;

// The commands one box read, in order (the two boxes' frames interleave
// in no fixed order).
QString commandsOf(const EmulatedBox& box)
{
    QStringList out;
    for (const EmuFrameRecord& f : box.Received())
        out << QString::number(f.cmd);
    return out.join(QLatin1Char(' '));
}

template <typename T>
T payloadAs(const EmuFrameRecord& frame)
{
    T value;
    std::memcpy(&value, frame.payload.constData(), qMin(int(sizeof value), frame.payload.size()));
    return value;
}

// A box on a thread of its own behind a stalled link: it reads nothing until
// released, then everything until the program lets go. Its link drains
// while the program's own thread waits.
class StalledLinkBox : public QThread
{
public:
    StalledLinkBox(const QString& address, quint16 port) : address(address), port(port) {}

    bool waitListening()
    {
        ready.acquire();
        return listening;
    }
    // From now on the box reads.
    void release() { go.release(); }
    // Runs on the box's own thread for every command it reads.
    std::function<void(quint16)> onCommand;
    // The commands it read, once the thread has ended.
    QList<quint16> commands() const { return cmds; }

protected:
    void run() override
    {
        QTcpServer server;
        listening = server.listen(QHostAddress(address), port);
        ready.release();
        if (!listening || !server.waitForNewConnection(20000))
            return;
        QTcpSocket* link = server.nextPendingConnection();
        if (!go.tryAcquire(1, 60000))
            return;
        EmuFrame::Reader reader;
        QDeadlineTimer enough(60000);
        EmuFrameRecord frame;
        while (!enough.hasExpired()) {
            const bool more = link->waitForReadyRead(100);
            reader.Feed(link->readAll());
            while (reader.Next(frame)) {
                cmds << frame.cmd;
                if (onCommand)
                    onCommand(frame.cmd);
            }
            if (!more && link->state() != QAbstractSocket::ConnectedState)
                break;
        }
    }

private:
    const QString address;
    const quint16 port;
    bool listening = false;
    QSemaphore ready;
    QSemaphore go;
    QList<quint16> cmds;
};

} // namespace

class TstAcqSounding : public QObject
{
    Q_OBJECT

    std::unique_ptr<DeviceEmulator> emu;
    std::unique_ptr<VODEZ_Collector> c;
    static QStringList* s_pairingLog;
    QStringList frames;              // what the boxes read, in order: "R1001", "T2", ...
    QList<VODEZ_Data> uploads;
    QList<bool> saves;

    bool in(const char* state) const { return inState(*c, state); }

    VODEZ_Collector::VODEZSampleStatus status() const { return c->GetSampleStatus(); }

    bool connectBoth()
    {
        c->Start();
        if (!QTest::qWaitFor([this] { return in("DeviceWaitSet"); }))
            return false;
        emit c->onBtnConnect();
        return QTest::qWaitFor([this] { return status() == VODEZ_Collector::IDLE; }, 5000);
    }

public:
    // The pushes the boxes have done so far.
    int pushesDone = 0;

    // Each push is marked by its number in both boxes' data (noise-free
    // models); `during` runs as each push is done, with the next one's
    // number.
    void markPushes(const std::function<void(int next)>& during)
    {
        emu->Rx().decayModel.relativeNoise = 0.0;
        emu->Rx().decayModel.noiseFloor = 0.0;
        emu->Tx().currentModel.noise = 0.0;
        pushesDone = 0;
        emu->Tx().currentModel.amplitude = 1;
        emu->Rx().decayModel.v0 = 1;
        connect(&emu->Tx(), &EmuTransmitterBox::cycleCompleted, this, [this, during] {
            const int next = ++pushesDone + 1;
            emu->Tx().currentModel.amplitude = next;
            emu->Rx().decayModel.v0 = next;
            if (during)
                during(next);
        });
    }

    // A stored row of a marked run: the pushes its waveform and its decay
    // come from.
    struct StoredRow
    {
        int send;
        int recv;
    };

    QList<StoredRow> storedRows() const
    {
        QList<StoredRow> rows;
        if (uploads.isEmpty())
            return rows;
        auto peak = [](const QVector<double>& v) { return *std::max_element(v.begin(), v.end()); };
        const double send1 = peak(uploads.at(0).Sends.at(0).SendData);
        const double recv1 = uploads.at(0).Recvs.at(0).Values.at(0);
        for (const VODEZ_Data& d : uploads)
            rows << StoredRow{qRound(peak(d.Sends.at(0).SendData) / send1), qRound(d.Recvs.at(0).Values.at(0) / recv1)};
        return rows;
    }

    // The push each stored row holds; a row whose waveform and decay come
    // from different pushes fails the test.
    QList<int> storedPushes()
    {
        QList<int> pushes;
        const QList<StoredRow> rows = storedRows();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i).send != rows.at(i).recv)
                QTest::qFail(qPrintable(QStringLiteral("row %1 holds the waveform of push %2 and the decay of push %3")
                                            .arg(i + 1).arg(rows.at(i).send).arg(rows.at(i).recv)),
                             __FILE__, __LINE__);
            pushes << rows.at(i).send;
        }
        return pushes;
    }

    // A continuous run of `fs` x `periods`, marked, in which `skipper` (the
    // "receiver" or the "transmitter"; none if empty) leaves out push
    // `skipped` and `during` may do more as each push is done. The project
    // stores each pair as the next point of line 7; the run is stopped once
    // `rows` are stored, and the pairing's log is kept in `log`.
    void runMarked(double fs, int periods, int rows, const QString& skipper, int skipped,
                   const std::function<void(int next)>& during, QStringList* log)
    {
        c->setProperty("ContinueMode", int(VODEZ_Collector::Continue));
        c->SetParamFs(fs);
        c->SetParamPeriod(periods);
        markPushes([this, skipper, skipped, during](int next) {
            if (next == skipped && skipper == QLatin1String("receiver"))
                emu->Rx().SkipPushes(EmuReceiverBox::CmdData);
            if (next == skipped && skipper == QLatin1String("transmitter"))
                emu->Tx().SkipPushes(EmuTransmitterBox::CmdSendData);
            if (during)
                during(next);
        });
        // The project answers each save with the point it stored.
        auto point = std::make_shared<int>(0);
        connect(c.get(), &VODEZ_Collector::dataSave, this, [this, point](bool save) {
            if (save)
                c->onPointStored(7, ++*point);
        });
        // The log is kept until the run is stopped, or the test fails.
        struct Keeping
        {
            QtMessageHandler previous;
            explicit Keeping(QStringList* log) : previous((s_pairingLog = log, qInstallMessageHandler(keepPairingLog))) {}
            ~Keeping()
            {
                qInstallMessageHandler(previous);
                s_pairingLog = nullptr;
            }
        };
        {
            const Keeping keeping(log);
            QVERIFY(connectBoth());
            emit c->onBtnSampleStart();
            QTRY_VERIFY_WITH_TIMEOUT(uploads.size() >= rows, 40000);
            c->onBtnSampleStop();
        }
        for (const QString& line : *log)
            qInfo("%s", qPrintable(line));
        QCOMPARE(status(), VODEZ_Collector::IDLE);
    }

    static void keepPairingLog(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        if (s_pairingLog && QLatin1String(context.category) == QLatin1String("vodez.acquisition.pairing"))
            *s_pairingLog << text;
    }

    // How far the arrivals of a run in which no box skips strayed from a
    // steady cadence and a steady lag between the boxes: the transmitter's
    // gaps against their median, and each receiver set against its
    // transmitter partner, leaving out what a stall of the receiver's link
    // held (a whole half push late, or come close behind the set before).
    static qint64 strayOf(const QVector<qint64>& sends, const QVector<qint64>& recvs, qint64 pushMs)
    {
        auto median = [](QVector<qint64> v) {
            std::sort(v.begin(), v.end());
            return v.isEmpty() ? qint64(0) : v.at(v.size() / 2);
        };
        QVector<qint64> gaps;
        for (int i = 1; i < sends.size(); ++i)
            gaps << sends.at(i) - sends.at(i - 1);
        QVector<qint64> lags;
        const int n = qMin(sends.size(), recvs.size());
        for (int i = 0; i < n; ++i)
            lags << recvs.at(i) - sends.at(i);
        const qint64 gap = median(gaps);
        const qint64 lag = median(lags);
        qint64 most = 0;
        for (const qint64 g : gaps)
            most = qMax(most, qAbs(g - gap));
        for (int i = 0; i < n; ++i) {
            const bool held = 2 * qAbs(lags.at(i) - lag) >= pushMs || (i > 0 && 2 * (recvs.at(i) - recvs.at(i - 1)) < pushMs);
            if (!held)
                most = qMax(most, qAbs(lags.at(i) - lag));
        }
        return most;
    }

    // Every push from the first to the last stored is stored but the skipped.
    static QString missingOtherThan(const QList<int>& stored, int skipped)
    {
        QStringList wrong;
        for (int k = 1; !stored.isEmpty() && k <= stored.last(); ++k) {
            if (stored.contains(k) == (k == skipped))
                wrong << QString::number(k);
        }
        for (int i = 1; i < stored.size(); ++i) {
            if (stored.at(i) <= stored.at(i - 1))
                wrong << QStringLiteral("out of order at row %1").arg(i + 1);
        }
        return wrong.join(QLatin1Char(' '));
    }

    // The one thing the pairing may say of a run in which a box skipped a
    // push: that it did, with the point that holds the push after it.
    void expectOnlyTheSkipSaid(const QStringList& log, const QList<int>& stored, const QString& skipper, int skipped)
    {
        const QString other = skipper == QLatin1String("receiver") ? QStringLiteral("transmitter") : QStringLiteral("receiver");
        const int point = stored.indexOf(skipped + 1) + 1;
        QVERIFY2(log.size() == 1, qPrintable(log.join(QLatin1Char('\n'))));
        const QString& line = log.at(0);
        QVERIFY2(line.startsWith(QStringLiteral("line 7 point %1: a %2 set without partner was dropped").arg(point).arg(other))
                     && line.contains(QStringLiteral("by the %1's own arrivals it skipped a push").arg(skipper))
                     && line.contains(QLatin1String(", just before this point")),
                 qPrintable(line));
    }

    // The rows whose waveform and decay come from different pushes and that
    // no line names: one that names the row's point, or, for a row one push
    // off, the last line before it, when that line said every later point
    // would be a push apart were the times read the other way. A line
    // written after a point ("after line 7 point 4") speaks for the points
    // after it, one written before the run stored a point for all.
    static QString unsaidWrongRows(const QList<StoredRow>& rows, const QStringList& log)
    {
        struct Said
        {
            double at;            // the point it names; x.5 between points
            bool laterShifted;    // it says the later points may be a push apart
        };
        QList<Said> said;
        static const QRegularExpression head(QStringLiteral("^(after )?line 7 point (\\d+)"));
        for (const QString& line : log) {
            const QRegularExpressionMatch m = head.match(line);
            const double at = !m.hasMatch() ? 0.5 : m.captured(2).toInt() + (m.capturedLength(1) > 0 ? 0.5 : 0.0);
            said << Said{at, line.contains(QLatin1String("every later point")) || line.contains(QLatin1String("every point of the run"))};
        }
        QStringList unsaid;
        for (int i = 0; i < rows.size(); ++i) {
            const int point = i + 1;
            const int off = rows.at(i).send - rows.at(i).recv;
            if (off == 0)
                continue;
            double lastAt = -1.0;
            for (const Said& s : said) {
                if (s.at <= point)
                    lastAt = qMax(lastAt, s.at);
            }
            const bool named = lastAt == point;
            const bool announced = qAbs(off) == 1
                && std::any_of(said.begin(), said.end(), [&](const Said& s) { return s.at == lastAt && s.laterShifted; });
            if (!named && !announced)
                unsaid << QStringLiteral("%1 (%2-%3)").arg(point).arg(rows.at(i).send).arg(rows.at(i).recv);
        }
        return unsaid.join(QLatin1Char(' '));
    }

private slots:
    void initTestCase()
    {
        registerDeviceRecordTypes();
        writeBoxAddresses(kTxAddress, kRxAddress);
    }

    void init()
    {
        frames.clear();
        uploads.clear();
        saves.clear();
        emu = std::make_unique<DeviceEmulator>();
        emu->Tx().SetMonitorInterval(0);
        QString error;
        QVERIFY2(emu->Start(QHostAddress(kTxAddress), kPort, QHostAddress(kRxAddress), kPort, &error),
                 qPrintable(error));
        connect(&emu->Tx(), &EmulatedBox::frameReceived, this,
                [this](const EmuFrameRecord& f) { frames << QStringLiteral("T%1").arg(f.cmd); });
        connect(&emu->Rx(), &EmulatedBox::frameReceived, this,
                [this](const EmuFrameRecord& f) { frames << QStringLiteral("R%1").arg(f.cmd); });

        c = std::make_unique<VODEZ_Collector>();
        c->setProperty("DeviceIP_Send", kTxAddress);
        c->setProperty("DeviceIP_Recv", kRxAddress);
        // No link may ever head for the built-in instrument addresses.
        QVERIFY(QHostAddress(c->GetDeviceIP_Send()).isLoopback());
        QVERIFY(QHostAddress(c->GetDeviceIP_Recv()).isLoopback());
        connect(c.get(), &VODEZ_Collector::dataUpload, this, [this](VODEZ_Data d) { uploads << d; });
        connect(c.get(), &VODEZ_Collector::dataSave, this, [this](bool s) { saves << s; });
    }

    void cleanup()
    {
        c.reset();
        emu.reset();
    }

    void connectionRoad()
    {
        QStringList texts;
        connect(c.get(), &VODEZ_Collector::statusConnectChanged, this, [&texts](QString s) { texts << s; });
        QSignalSpy connected(c.get(), &VODEZ_Collector::deviceConnected);
        QVERIFY(connectBoth());
        QCOMPARE(connected.count(), 1);
        QCOMPARE(texts.size(), 4);
        QCOMPARE(texts.at(0), kInit);
        QCOMPARE(texts.at(1), linkText("正在连接", false, false));
        QVERIFY2(texts.at(2) == linkText("状态更新", false, true) || texts.at(2) == linkText("状态更新", true, false),
                 qPrintable(texts.at(2)));
        QCOMPARE(texts.at(3), kOnline);
        QVERIFY(emu->Tx().HasClient() && emu->Rx().HasClient());

        emit c->onBtnDisconn();
        QCOMPARE(c->GetStatusConnect(), kNotConnected);
        QCOMPARE(status(), VODEZ_Collector::DISCONN);
        QTRY_VERIFY(!emu->Tx().HasClient() && !emu->Rx().HasClient());
    }

    void retryUntilTheTransmitterListens()
    {
        c->setProperty("DeviceIP_Send", kSilentAddress);
        QStringList texts;
        connect(c.get(), &VODEZ_Collector::statusConnectChanged, this, [&texts](QString s) { texts << s; });
        c->Start();
        QTRY_VERIFY(in("DeviceWaitSet"));
        emit c->onBtnConnect();
        QTRY_COMPARE(c->GetStatusConnect(), linkText("状态更新", false, true));
        // The time-out runs out now rather than in ten seconds.
        texts.clear();
        QVERIFY(expireConnectTimeout(*c));
        QCOMPARE(texts, (QStringList{kRetry, kInit, linkText("正在连接", false, true)}));

        // The next attempt takes the address as it is then.
        c->setProperty("DeviceIP_Send", kTxAddress);
        QVERIFY(expireConnectTimeout(*c));
        QTRY_VERIFY_WITH_TIMEOUT(status() == VODEZ_Collector::IDLE, 5000);
        QCOMPARE(c->GetStatusConnect(), kOnline);
        QCOMPARE(emu->Rx().ConnectionsAccepted(), 1);   // the link that was up stayed up
        QCOMPARE(emu->Tx().ConnectionsAccepted(), 1);
    }

    void invalidAddressOpensNothing()
    {
        c->setProperty("DeviceIP_Recv", QStringLiteral("vodez-receiver.invalid"));
        QSignalSpy tries(c.get(), &VODEZ_Collector::tryConnect);
        c->Start();
        QTRY_VERIFY(in("DeviceWaitSet"));
        emit c->onBtnConnect();
        QCOMPARE(c->GetStatusConnect(), QStringLiteral("<p style='color:red;'>IP不合规</p>"));
        QCOMPARE(tries.count(), 0);
        QCOMPARE(emu->Tx().ConnectionsAccepted(), 0);
        QCOMPARE(emu->Rx().ConnectionsAccepted(), 0);
        QVERIFY(in("DeviceInit"));
        emit c->onBtnDisconn();
        QVERIFY(in("DeviceWaitSet"));
    }

    void singleSounding()
    {
        // Noise-free boxes, so the values the controller hands on can be
        // checked against the emulator's models.
        emu->Rx().decayModel.relativeNoise = 0.0;
        emu->Rx().decayModel.noiseFloor = 0.0;
        emu->Tx().currentModel.noise = 0.0;
        c->setProperty("ParamFs", 62.5);
        c->setProperty("ParamPeriod", 25);
        c->setProperty("ParamRepeat", 2);
        QVERIFY(connectBoth());
        saves.clear();
        // An edit while the sounding runs applies from the next start only.
        connect(c.get(), &VODEZ_Collector::dataUpload, this, [this] { c->onLoad_Param(25.0, 50); });

        emit c->onBtnSampleStart();
        QTRY_VERIFY_WITH_TIMEOUT(status() == VODEZ_Collector::UPLOAD, 8000);
        QCOMPARE(frames.join(QLatin1Char(' ')), QStringLiteral("R1001 R1 T1 T2 R1 T1 T2"));
        for (const EmuFrameRecord& f : emu->Rx().ReceivedOf(EmuReceiverBox::CmdConfig)) {
            const auto p = payloadAs<st_RecvParam>(f);
            QCOMPARE(p.BaseFreq, 62.5f);
            QCOMPARE(p.Period, 25);
            QCOMPARE(p.SampleMode, 0);
            QCOMPARE(p.ContinueMode, 0);
        }
        for (const EmuFrameRecord& f : emu->Tx().ReceivedOf(EmuTransmitterBox::CmdConfig)) {
            const auto i = payloadAs<st_TEMSendInfo>(f);
            QCOMPARE(i.BaseFreq, 62.5f);
            QCOMPARE(i.Period, 25);
            QCOMPARE(int(i.Flag0), 1);
            QCOMPARE(int(i.Flag1), 1);
        }
        const auto channels = payloadAs<st_ConfigAutoTimeChannel_DUD4004>(
            emu->Rx().ReceivedOf(EmuReceiverBox::CmdAutoChannel).at(0));
        QCOMPARE(channels.BaseFreq, 62.5f);
        QCOMPARE(channels.ChannelCount, 1250);

        QCOMPARE(uploads.size(), 2);
        QCOMPARE(uploads.at(0).Sends.size(), 1);
        QCOMPARE(uploads.at(1).Sends.size(), 2);
        QCOMPARE(uploads.at(1).Recvs.size(), 2);
        const VODEZ_Data& last = uploads.at(1);
        QCOMPARE(last.ParamFs, 62.5f);
        QCOMPARE(last.ParamPeriod, 25);
        QCOMPARE(last.RepeatCount, 2);
        QCOMPARE(last.Sends.at(0).SendData, uploads.at(0).Sends.at(0).SendData);

        QRandomGenerator rng(1);
        const QVector<float> decay = EmuSynth::Decay(emu->Rx().SampleTimes(), 25, emu->Rx().decayModel, rng);
        const QVector<float> current = EmuSynth::CurrentWaveform(500, emu->Tx().currentModel, rng);
        for (int k = 0; k < 2; ++k) {
            const st_RecvData_DUD4004& r = last.Recvs.at(k);
            QCOMPARE(r.DataType, 1);
            QCOMPARE(r.Values.size(), decay.size());
            for (int j = 0; j < decay.size(); ++j)
                QCOMPARE(r.Values.at(j), qMax(double(decay.at(j)), 1e-9));
            const st_TEMSendData& s = last.Sends.at(k);
            QCOMPARE(s.BaseFreq, 62.5);
            QCOMPARE(s.SendData.size(), 500);
            for (int j = 0; j < 500; ++j)
                QCOMPARE(s.SendData.at(j), double(current.at(j)));
        }
        QCOMPARE(c->GetProgressMax(), 800);
        QCOMPARE(c->GetProgress(), 800);

        // Nothing more goes out while the operator decides; save ends it.
        QTest::qWait(200);
        QCOMPARE(frames.size(), 7);
        emit c->onBtnSaveOK();
        QCOMPARE(saves, QList<bool>{true});
        QCOMPARE(status(), VODEZ_Collector::SAVING);
        emit c->cmdSaveOver();
        QCOMPARE(status(), VODEZ_Collector::IDLE);
        QCOMPARE(c->GetProgress(), 0);

        // The next sounding takes the edited parameters and asks for the
        // gate channels again on its first repeat.
        frames.clear();
        uploads.clear();
        emu->SetCycleMs(50);
        c->setProperty("ParamRepeat", 1);
        emit c->onBtnSampleStart();
        QTRY_VERIFY_WITH_TIMEOUT(status() == VODEZ_Collector::UPLOAD, 5000);
        QCOMPARE(frames.join(QLatin1Char(' ')), QStringLiteral("R1001 R1 T1 T2"));
        QCOMPARE(payloadAs<st_RecvParam>(emu->Rx().ReceivedOf(EmuReceiverBox::CmdConfig).last()).BaseFreq, 25.0f);
        QCOMPARE(uploads.last().ParamPeriod, 50);
        emit c->onBtnSaveCancel();
        QCOMPARE(status(), VODEZ_Collector::IDLE);
        QCOMPARE(saves.last(), false);
    }

    void continuousSounding()
    {
        emu->SetCycleMs(80);
        markPushes(nullptr);
        c->setProperty("ContinueMode", int(VODEZ_Collector::Continue));
        c->setProperty("ParamRepeat", 3);
        QVERIFY(connectBoth());
        saves.clear();
        emit c->onBtnSampleStart();
        QTRY_VERIFY_WITH_TIMEOUT(uploads.size() >= 3, 5000);
        QCOMPARE(status(), VODEZ_Collector::SAMPLING);
        QCOMPARE(c->GetParamRepeat(), 1);
        for (const VODEZ_Data& d : uploads) {
            QCOMPARE(d.Sends.size(), 1);
            QCOMPARE(d.Recvs.size(), 1);
            QCOMPARE(d.RepeatCount, 1);
            QCOMPARE(int(d.ContinueMode), 1);
        }
        QCOMPARE(saves.count(true), uploads.size());
        QCOMPARE(emu->Tx().ReceivedOf(EmuTransmitterBox::CmdStart).size(), 1);
        // Both boxes are told the run is continuous; the receiver's request
        // carries the time it was sent and the first sampling rate.
        const auto recv = payloadAs<st_RecvParam>(emu->Rx().ReceivedOf(EmuReceiverBox::CmdConfig).at(0));
        QCOMPARE(recv.ContinueMode, 1);
        QCOMPARE(recv.Zero, qint64(0));
        QCOMPARE(recv.RateIndex, 0);
        QVERIFY(qAbs(recv.SendTime - QDateTime::currentMSecsSinceEpoch()) < 60000);
        const auto info = payloadAs<st_TEMSendInfo>(emu->Tx().ReceivedOf(EmuTransmitterBox::CmdConfig).at(0));
        QCOMPARE(info.ContinueMode, 1);
        QCOMPARE(info.Zero, 0);

        c->onBtnSampleStop();
        QCOMPARE(status(), VODEZ_Collector::IDLE);
        QTRY_COMPARE(commandsOf(emu->Rx()), QStringLiteral("1001 1 2"));
        QTRY_COMPARE(commandsOf(emu->Tx()), QStringLiteral("1 2 5"));
        QTRY_VERIFY(!emu->Tx().IsRunning() && !emu->Rx().IsArmed());
        // What both boxes measured before the stop is stored, each push
        // once, and nothing else.
        QList<int> measured;
        for (int push = 1; push <= pushesDone; ++push)
            measured << push;
        QTRY_COMPARE(storedPushes(), measured);
    }

    // A link whose latency moves by 0.6 of a sounding time mid-run, and stays
    // so (a Wi-Fi route change, a loaded box): every stored row holds the
    // waveform and the decay of one and the same push.
    void linkChangingLatencyKeepsEveryPair_data()
    {
        QTest::addColumn<bool>("receiver");
        QTest::addColumn<int>("fromMs");
        QTest::addColumn<int>("toMs");
        QTest::newRow("receiver slower") << true << 0 << 240;
        QTest::newRow("receiver faster") << true << 240 << 0;
        QTest::newRow("transmitter slower") << false << 0 << 240;
    }

    void linkChangingLatencyKeepsEveryPair()
    {
        QFETCH(bool, receiver);
        QFETCH(int, fromMs);
        QFETCH(int, toMs);
        // 62.5 Hz x 25 periods: one push every 400 ms.
        c->setProperty("ContinueMode", int(VODEZ_Collector::Continue));
        c->SetParamFs(62.5);
        c->SetParamPeriod(25);
        EmulatedBox& changed = receiver ? static_cast<EmulatedBox&>(emu->Rx()) : emu->Tx();
        changed.SetDeliveryDelay(fromMs);
        markPushes([&](int next) {
            if (next == 6)
                changed.SetDeliveryDelay(toMs);
        });
        QVERIFY(connectBoth());
        emit c->onBtnSampleStart();
        QTRY_VERIFY_WITH_TIMEOUT(uploads.size() >= 16, 30000);
        c->onBtnSampleStop();
        QCOMPARE(status(), VODEZ_Collector::IDLE);
        const QList<int> pushes = storedPushes();
        for (int i = 0; i < pushes.size(); ++i)
            QCOMPARE(pushes.at(i), i + 1);
    }

    // Runs at the boxes' own cadence (the emulator's default: an acquisition
    // plus its write time, a few per cent over the sounding time), which the
    // pairing learns from their arrivals: a stall of the
    // receiver's link over several pushes, or jitter on both links of 0.3 of
    // a push, leaves every row exact and the log quiet; with a box skipping
    // a push as well, no row is wrong and unsaid.
    void boxCadenceKeepsEveryPair_data()
    {
        QTest::addColumn<double>("fs");
        QTest::addColumn<int>("periods");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("writeMs");          // after each acquisition; -1: the emulator's default
        QTest::addColumn<int>("heldFrom");         // the push from which the receiver's link is held
        QTest::addColumn<int>("receiverHeldMs");
        QTest::addColumn<int>("jitterMs");         // on both links
        QTest::addColumn<quint32>("seed");         // of the jitter
        QTest::addColumn<QString>("skipper");      // leaves out push 9; none if empty
        // 250 Hz x 25 periods: 100 ms pushes; 62.5 Hz x 10: 160 ms.
        // The boxes write for 7 ms after each acquisition (the emulator's
        // default), or for 9 ms: 1.09 of a 100 ms push, as the emulator
        // written apart from this one keeps.
        QTest::newRow("100 ms, receiver's link held 0.6 s") << 250.0 << 25 << 60 << -1 << 6 << 600 << 0 << 1u << "";
        QTest::newRow("100 ms + 9 ms, receiver's link held 0.6 s") << 250.0 << 25 << 60 << 9 << 6 << 600 << 0 << 1u << "";
        QTest::newRow("100 ms + 9 ms, receiver's link held 0.6 s later on") << 250.0 << 25 << 60 << 9 << 20 << 600 << 0 << 1u << "";
        QTest::newRow("160 ms, 0.3 of a push of jitter") << 62.5 << 10 << 40 << -1 << 0 << 0 << 48 << 3u << "";
        QTest::newRow("160 ms, 0.3 of a push of jitter, other draws") << 62.5 << 10 << 40 << -1 << 0 << 0 << 48 << 7u << "";
        QTest::newRow("160 ms, 0.3 of a push of jitter, receiver skips") << 62.5 << 10 << 40 << -1 << 0 << 0 << 48 << 3u << "receiver";
        QTest::newRow("160 ms, 0.3 of a push of jitter, transmitter skips") << 62.5 << 10 << 40 << -1 << 0 << 0 << 48 << 3u << "transmitter";
    }

    void boxCadenceKeepsEveryPair()
    {
        QFETCH(double, fs);
        QFETCH(int, periods);
        QFETCH(int, rows);
        QFETCH(int, writeMs);
        QFETCH(int, heldFrom);
        QFETCH(int, receiverHeldMs);
        QFETCH(int, jitterMs);
        QFETCH(quint32, seed);
        QFETCH(QString, skipper);
        const int skipped = skipper.isEmpty() ? 0 : 9;
        if (writeMs >= 0)
            emu->SetWriteMs(writeMs);
        emu->Tx().SetDeliveryJitter(jitterMs, seed);
        emu->Rx().SetDeliveryJitter(jitterMs, seed + 1);
        // When each set reached the controller, as the pairing timed it.
        auto arrivals = std::make_shared<QPair<QVector<qint64>, QVector<qint64>>>();
        QElapsedTimer clock;
        clock.start();
        connect(c->findChild<iLibSend*>(), &iLibSend::TEM_NewSendData, this,
                [arrivals, clock](st_TEMSendData) { arrivals->first << clock.elapsed(); });
        connect(c->findChild<ILibRecv_DUD4004*>(), &ILibRecv_DUD4004::onRecvData, this,
                [arrivals, clock](st_RecvData_DUD4004) { arrivals->second << clock.elapsed(); });
        QStringList log;
        runMarked(fs, periods, rows, skipper, skipped,
                  [&](int next) {
                      if (next == heldFrom && receiverHeldMs > 0) {
                          emu->Rx().HoldDeliveries(true);
                          QTimer::singleShot(receiverHeldMs, this, [this] { emu->Rx().HoldDeliveries(false); });
                      }
                  },
                  &log);
        if (QTest::currentTestFailed())
            return;
        if (skipped == 0) {
            // A loaded machine (the whole suite at once, under Wine) may
            // hold a set back by a good part of a 100 ms push, which no
            // pairing can tell from a link's jitter: the quiet log is owed
            // only where the arrivals kept to the row's own jitter, and to
            // the tenth of a push the emulator's timers stray by on their
            // own.
            const qint64 pushMs = qRound64(1000.0 * periods / fs);
            const qint64 strayed = strayOf(arrivals->first, arrivals->second, pushMs);
            if (strayed > qMax(jitterMs + pushMs / 8, pushMs / 4)) {
                qInfo("the machine moved a set %lld ms off the row's links: only wrong rows unsaid are looked for", strayed);
                QCOMPARE(unsaidWrongRows(storedRows(), log), QString());
                return;
            }
            const QList<int> stored = storedPushes();
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(missingOtherThan(stored, 0), QString());
            QVERIFY2(log.isEmpty(), qPrintable(log.join(QLatin1Char('\n'))));
        } else {
            QCOMPARE(unsaidWrongRows(storedRows(), log), QString());
        }
    }

    void freezeAndSkipKeepsEveryPair_data()
    {
        QTest::addColumn<QString>("skipper");
        QTest::addColumn<int>("skipped");
        // The laptop's Wi-Fi holds both links from push 6 on for 1.3 s
        // (pushes 6, 7 and 8), and a box skips a push after it: the first
        // after the release, or the one after that.
        QTest::newRow("receiver skips the push after the freeze") << "receiver" << 9;
        QTest::newRow("transmitter skips the push after the freeze") << "transmitter" << 9;
        QTest::newRow("receiver skips the second push after the freeze") << "receiver" << 10;
    }

    void freezeAndSkipKeepsEveryPair()
    {
        // 62.5 Hz x 25 periods: 400 ms pushes.
        QFETCH(QString, skipper);
        QFETCH(int, skipped);
        QStringList log;
        runMarked(62.5, 25, 18, skipper, skipped,
                  [&](int next) {
                      if (next == 6) {
                          emu->HoldLinks(true);
                          QTimer::singleShot(1300, this, [this] { emu->HoldLinks(false); });
                      }
                  },
                  &log);
        if (QTest::currentTestFailed())
            return;
        // Every push but the skipped one is stored, each row holding one
        // push's waveform and decay; the skip is said, with the point after
        // it, and the freeze is not.
        const QList<int> stored = storedPushes();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(missingOtherThan(stored, skipped), QString());
        expectOnlyTheSkipSaid(log, stored, skipper, skipped);
    }

    void jitterAndSkipKeepsEveryPair_data()
    {
        QTest::addColumn<QString>("skipper");
        QTest::newRow("receiver skips") << "receiver";
        QTest::newRow("transmitter skips") << "transmitter";
    }

    void jitterAndSkipKeepsEveryPair()
    {
        // 400 ms pushes; both links delay each frame by up to 0.3 of a push
        // (120 ms), and a box skips push 9.
        QFETCH(QString, skipper);
        const int skipped = 9;
        emu->Tx().SetDeliveryJitter(120, 3);
        emu->Rx().SetDeliveryJitter(120, 4);
        QStringList log;
        runMarked(62.5, 25, 20, skipper, skipped, nullptr, &log);
        if (QTest::currentTestFailed())
            return;
        const QList<int> stored = storedPushes();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(missingOtherThan(stored, skipped), QString());
        // The jitter is not said, the skip once.
        expectOnlyTheSkipSaid(log, stored, skipper, skipped);
    }

    // The operator stops a continuous run while sets measured before the
    // press are still on their way: a receiver link stalled over three
    // pushes that recovers just after the press, or a pair whose frames are
    // on the wire. Every push both boxes measured is stored, each row
    // holding one push's waveform and decay; nothing measured after the stop.
    void stopKeepsWhatWasMeasuredBeforeIt_data()
    {
        QTest::addColumn<QString>("held");   // the link held before the press, or none
        QTest::newRow("receiver stalled over three pushes") << "receiver";
        QTest::newRow("transmitter stalled over three pushes") << "transmitter";
        QTest::newRow("a pair on the wire") << "";
    }

    void stopKeepsWhatWasMeasuredBeforeIt()
    {
        QFETCH(QString, held);
        emu->SetCycleMs(80);
        c->setProperty("ContinueMode", int(VODEZ_Collector::Continue));
        int stopAt = -1;           // the push after which the operator stops
        int heldFrom = -1;         // the push from which the link is held
        EmulatedBox* stalled = held == QLatin1String("receiver") ? static_cast<EmulatedBox*>(&emu->Rx())
            : held == QLatin1String("transmitter")              ? static_cast<EmulatedBox*>(&emu->Tx())
                                                                 : nullptr;
        markPushes([&](int next) {
            if (stalled && next == heldFrom)
                stalled->HoldDeliveries(true);
            // Straight from the push: its frames are on the wire, unread.
            if (next - 1 == stopAt) {
                c->onBtnSampleStop();
                QCOMPARE(status(), VODEZ_Collector::IDLE);
                if (stalled)
                    stalled->HoldDeliveries(false);
            }
        });
        QSignalSpy txStopped(c->findChild<iLibSend*>(), &iLibSend::TEM_Stoped);
        QSignalSpy rxStopped(c->findChild<ILibRecv_DUD4004*>(), &ILibRecv_DUD4004::onRecvStop);
        QVERIFY(connectBoth());
        heldFrom = 4;
        stopAt = 6;
        emit c->onBtnSampleStart();
        QTRY_VERIFY_WITH_TIMEOUT(txStopped.count() == 1 && rxStopped.count() == 1, 10000);
        // Every push both boxes measured, and none after the stop.
        QTRY_COMPARE(uploads.size(), pushesDone);
        QCOMPARE(pushesDone, stopAt);
        QCOMPARE(saves.count(true), pushesDone);
        const QList<int> pushes = storedPushes();
        for (int i = 0; i < pushes.size(); ++i)
            QCOMPARE(pushes.at(i), i + 1);
        QCOMPARE(status(), VODEZ_Collector::IDLE);
        QVERIFY(!emu->Tx().IsRunning() && !emu->Rx().IsArmed());
    }

    // A continuous run whose save fails at push 4: the project's warning runs
    // its event loop inside the receive pass that completed the pair, and the
    // operator leaves it open while the boxes, slow to take their stop, go on
    // measuring. Every push they measured before the stop took effect is
    // kept and stored by the operator's save, one row per push, however long
    // the warning is held: the controller's clock moves on past the links'
    // give-up meanwhile. Also when the receiver's link closes instead of its
    // answer: the one line then says that none of its sets is missing.
    void failedSaveKeepsWhatTheBoxesMeasuredBeforeTheirStop_data()
    {
        QTest::addColumn<bool>("receiverCloses");
        QTest::newRow("both stops answered late") << false;
        QTest::newRow("the receiver's link closes instead of its answer") << true;
    }

    void failedSaveKeepsWhatTheBoxesMeasuredBeforeTheirStop()
    {
        QFETCH(bool, receiverCloses);
        auto jump = std::make_shared<qint64>(0);
        c->SetClock([jump] { return Communication::SteadyNow() + *jump; });
        emu->SetCycleMs(150);
        // The decay of a push always comes after its waveform: the pair is
        // completed, and the warning opened, in the receiver's receive pass.
        emu->Rx().SetDeliveryDelay(60);
        emu->Tx().Lag(EmuTransmitterBox::CmdStop, 600);
        if (receiverCloses) {
            emu->Rx().Silence(EmuReceiverBox::CmdStop);
            connect(&emu->Tx(), &EmuTransmitterBox::stopped, this,
                    [this] { QTimer::singleShot(300, &emu->Rx(), [this] { emu->Rx().CloseClient(); }); });
        } else {
            // The receiver stops after the transmitter's last push: no
            // waveform goes without its decay.
            emu->Rx().Lag(EmuReceiverBox::CmdStop, 700);
        }
        c->setProperty("ContinueMode", int(VODEZ_Collector::Continue));
        markPushes(nullptr);
        QStringList log;
        s_pairingLog = &log;
        const QtMessageHandler previous = qInstallMessageHandler(keepPairingLog);
        QSignalSpy txStopped(c->findChild<iLibSend*>(), &iLibSend::TEM_Stoped);
        QSignalSpy rxStopped(c->findChild<ILibRecv_DUD4004*>(), &ILibRecv_DUD4004::onRecvStop);
        bool rxBoxStopped = false;
        connect(&emu->Rx(), &EmuReceiverBox::stopped, this, [&] { rxBoxStopped = true; });
        QList<VODEZ_Data> stored;
        bool full = false;
        int warnings = 0;
        QVERIFY(connectBoth());
        connect(c.get(), &VODEZ_Collector::dataSave, this, [&](bool save) {
            if (!save)
                return;
            if (uploads.size() == 4 && warnings == 0)
                full = true;
            if (!full) {
                stored << uploads.last();
            } else {
                emit c->cmdSaveFailed();
                ++warnings;
                // The warning, held until both boxes have carried out their
                // stop and the transmitter's answer is read (the receiver's
                // link waits for this pass), and for ever on the clock.
                const bool held = QTest::qWaitFor(
                    [&] {
                        return txStopped.count() == 1
                            && (receiverCloses ? !emu->Rx().HasClient() : rxBoxStopped);
                    },
                    10000);
                QVERIFY2(held, "the boxes did not stop while the warning was open");
                for (int sweep = 0; sweep < 5; ++sweep) {
                    *jump += 100001;
                    c->SweepLinks();
                    QCoreApplication::processEvents();
                }
            }
            emit c->cmdSaveOver();
        });
        emit c->onBtnSampleStart();
        QTRY_VERIFY_WITH_TIMEOUT(warnings == 1, 10000);
        QTRY_COMPARE(status(), VODEZ_Collector::UPLOAD);
        // What the receiver sent before its answer or its close is read once
        // the warning is closed.
        if (receiverCloses)
            QTRY_VERIFY(!log.isEmpty());
        else
            QTRY_COMPARE(rxStopped.count(), 1);
        QVERIFY2(pushesDone >= 6, qPrintable(QStringLiteral("%1 pushes").arg(pushesDone)));

        full = false;
        emit c->onBtnSaveOK();
        QCOMPARE(status(), VODEZ_Collector::IDLE);
        qInstallMessageHandler(previous);
        s_pairingLog = nullptr;
        QCOMPARE(warnings, 1);
        uploads = stored;
        const QList<int> pushes = storedPushes();
        QCOMPARE(pushes.size(), pushesDone);
        QCOMPARE(missingOtherThan(pushes, -1), QString());
        if (receiverCloses)
            QCOMPARE(log, QStringList{QStringLiteral("0 receiver set(s) measured before the stop did not come and could"
                                                     " not be stored: the receiver did not answer its stop (its link"
                                                     " closed first)")});
        else
            QCOMPARE(log, QStringList());
    }

    // The operator stops a continuous run after push 6 while one box's link
    // has stalled since push 3 (held from the moment the transmitter pushed
    // it, before the receiver did): the stall outlasts a second and a half, or the time
    // after which the link gives up the stop it carries. In the first case
    // every push both boxes measured is stored once the link is back; in the
    // second the pushes the stalled box never delivered are said in one line
    // and the rest is stored, nothing after the stop.
    void stopDuringALinkStall_data()
    {
        QTest::addColumn<bool>("receiverStalls");
        QTest::addColumn<qint64>("stallMs");       // on the controller's clock
        QTest::addColumn<int>("stored");           // pushes stored, from the first; 6 were measured
        QTest::addColumn<QString>("line");
        QTest::newRow("receiver, ten seconds") << true << qint64(10000) << 6 << QString();
        QTest::newRow("transmitter, ten seconds") << false << qint64(10000) << 6 << QString();
        QTest::newRow("receiver, past the link's give-up")
            << true << qint64(4 * 100001) << 2
            << "4 receiver set(s) measured before the stop did not come and could not be stored: the receiver did not"
               " answer its stop (its link gave it up after 400 s of re-sends)";
    }

    void stopDuringALinkStall()
    {
        QFETCH(bool, receiverStalls);
        QFETCH(qint64, stallMs);
        QFETCH(int, stored);
        QFETCH(QString, line);
        auto jump = std::make_shared<qint64>(0);
        c->SetClock([jump] { return Communication::SteadyNow() + *jump; });
        emu->SetCycleMs(80);
        c->setProperty("ContinueMode", int(VODEZ_Collector::Continue));
        EmulatedBox& stalled = receiverStalls ? static_cast<EmulatedBox&>(emu->Rx()) : emu->Tx();
        const quint16 stalledStop = receiverStalls ? quint16(EmuReceiverBox::CmdStop) : quint16(EmuTransmitterBox::CmdStop);
        QSignalSpy txStopped(c->findChild<iLibSend*>(), &iLibSend::TEM_Stoped);
        QSignalSpy rxStopped(c->findChild<ILibRecv_DUD4004*>(), &ILibRecv_DUD4004::onRecvStop);
        QSignalSpy& otherStopped = receiverStalls ? txStopped : rxStopped;
        markPushes([&](int next) {
            if (next == 4)
                stalled.HoldDeliveries(true);
            if (next == 7) {
                c->onBtnSampleStop();
                QCOMPARE(status(), VODEZ_Collector::IDLE);
            }
        });
        QStringList log;
        s_pairingLog = &log;
        const QtMessageHandler previous = qInstallMessageHandler(keepPairingLog);
        QVERIFY(connectBoth());
        emit c->onBtnSampleStart();
        // The other box has answered, the stalled one has had its stop.
        QTRY_VERIFY_WITH_TIMEOUT(otherStopped.count() == 1 && stalled.ReceivedOf(stalledStop).size() >= 1, 10000);
        for (qint64 waited = 0; waited < stallMs; waited += 100001) {
            *jump += qMin<qint64>(100001, stallMs - waited);
            c->SweepLinks();
        }
        if (!line.isEmpty())
            QTRY_COMPARE(uploads.size(), stored);
        stalled.HoldDeliveries(false);
        if (line.isEmpty())
            QTRY_COMPARE(uploads.size(), stored);
        // Its answer comes after its sets on the same link: once it is heard,
        // all of them have been read. What the box delivers after it was
        // given up is not the run's.
        QTRY_VERIFY((receiverStalls ? rxStopped : txStopped).count() >= 1);
        qInstallMessageHandler(previous);
        s_pairingLog = nullptr;
        QCOMPARE(pushesDone, 6);
        QCOMPARE(uploads.size(), stored);
        QCOMPARE(saves.count(true), stored);
        const QList<int> pushes = storedPushes();
        for (int i = 0; i < pushes.size(); ++i)
            QCOMPARE(pushes.at(i), i + 1);
        QCOMPARE(log.filter(QStringLiteral("did not answer its stop")), line.isEmpty() ? QStringList() : QStringList{line});
        QCOMPARE(status(), VODEZ_Collector::IDLE);
    }

    void continuousRunStopsOnAFailedSave()
    {
        emu->SetCycleMs(40);
        c->setProperty("ContinueMode", int(VODEZ_Collector::Continue));
        QVERIFY(connectBoth());
        // A project that answers inside the request and, once told, fails.
        bool failing = false;
        int failures = 0;
        const auto project = connect(c.get(), &VODEZ_Collector::dataSave, this, [&](bool save) {
            if (!save)
                return;
            if (failing) {
                ++failures;
                emit c->cmdSaveFailed();
            }
            emit c->cmdSaveOver();
        });
        // The controller has heard a box's stop once its answer is read, a
        // little after the box itself stopped.
        QSignalSpy txStopped(c->findChild<iLibSend*>(), &iLibSend::TEM_Stoped);
        QSignalSpy rxStopped(c->findChild<ILibRecv_DUD4004*>(), &ILibRecv_DUD4004::onRecvStop);
        emit c->onBtnSampleStart();
        QTRY_VERIFY_WITH_TIMEOUT(uploads.size() >= 2, 5000);
        failing = true;
        QTRY_COMPARE(status(), VODEZ_Collector::UPLOAD);
        QVERIFY(in("SampleWaitSave"));
        QTRY_VERIFY(!emu->Tx().IsRunning() && !emu->Rx().IsArmed());
        QTRY_VERIFY(txStopped.count() >= 1 && rxStopped.count() >= 1);
        QVERIFY(commandsOf(emu->Rx()).endsWith(QStringLiteral(" 2")));
        QVERIFY(commandsOf(emu->Tx()).endsWith(QStringLiteral(" 5")));
        QCOMPARE(failures, 1);

        // The kept pair is stored once the project can store again, first
        // of the pairs the boxes still delivered before they stopped.
        const VODEZ_Data failed = uploads.last();
        failing = false;
        uploads.clear();
        emit c->onBtnSaveOK();
        QCOMPARE(status(), VODEZ_Collector::IDLE);
        QVERIFY(!uploads.isEmpty());
        QCOMPARE(uploads.at(0).Recvs.at(0).Values, failed.Recvs.at(0).Values);
        QCOMPARE(failures, 1);
        disconnect(project);
    }

    void saveBeforeABoxAnswersItsStopEndsTheRun_data()
    {
        QTest::addColumn<bool>("receiverSilent");   // else the transmitter never answers its stop
        QTest::addColumn<bool>("discard");          // the operator discards what was kept, else saves it
        QTest::newRow("receiver, saved") << true << false;
        QTest::newRow("transmitter, saved") << false << false;
        QTest::newRow("receiver, discarded") << true << true;
        QTest::newRow("transmitter, discarded") << false << true;
    }

    void saveBeforeABoxAnswersItsStopEndsTheRun()
    {
        // A continuous run whose save fails stops both boxes; one of them
        // never answers (nor acts on) its stop. The operator's save stores
        // what was kept and ends the run; the silent box still owes its stop.
        QFETCH(bool, receiverSilent);
        QFETCH(bool, discard);
        // The links' clock runs with the system's and jumps when told.
        auto jump = std::make_shared<qint64>(0);
        c->SetClock([jump] { return Communication::SteadyNow() + *jump; });
        EmuDeviceBox& silent = receiverSilent ? static_cast<EmuDeviceBox&>(emu->Rx()) : emu->Tx();
        EmuDeviceBox& answering = receiverSilent ? static_cast<EmuDeviceBox&>(emu->Tx()) : emu->Rx();
        const quint16 silentStop = receiverSilent ? quint16(EmuReceiverBox::CmdStop) : quint16(EmuTransmitterBox::CmdStop);
        const quint16 answeringStop = receiverSilent ? quint16(EmuTransmitterBox::CmdStop) : quint16(EmuReceiverBox::CmdStop);
        silent.Silence(silentStop);
        emu->SetCycleMs(40);
        c->setProperty("ContinueMode", int(VODEZ_Collector::Continue));
        QVERIFY(connectBoth());
        bool failing = false;
        QList<VODEZ_Data> stored;
        connect(c.get(), &VODEZ_Collector::dataSave, this, [&](bool save) {
            if (!save)
                return;
            if (failing)
                emit c->cmdSaveFailed();
            else
                stored << uploads.last();
            emit c->cmdSaveOver();
        });
        QSignalSpy txAnswered(c->findChild<iLibSend*>(), &iLibSend::TEM_Stoped);
        QSignalSpy rxAnswered(c->findChild<ILibRecv_DUD4004*>(), &ILibRecv_DUD4004::onRecvStop);
        const QSignalSpy& answered = receiverSilent ? txAnswered : rxAnswered;
        emit c->onBtnSampleStart();
        QTRY_VERIFY_WITH_TIMEOUT(uploads.size() >= 2, 5000);
        failing = true;
        QTRY_COMPARE(status(), VODEZ_Collector::UPLOAD);
        QTRY_VERIFY(answered.count() == 1 && silent.ReceivedOf(silentStop).size() == 1);

        const VODEZ_Data failed = uploads.last();
        failing = false;
        stored.clear();
        uploads.clear();
        if (discard) {
            emit c->onBtnSaveCancel();
        } else {
            emit c->onBtnSaveOK();
        }
        QCOMPARE(status(), VODEZ_Collector::IDLE);
        QVERIFY(in("SampleWaitParam"));
        if (discard) {
            QVERIFY(stored.isEmpty());
        } else {
            QVERIFY(!stored.isEmpty());
            QCOMPARE(stored.at(0).Recvs.at(0).Values, failed.Recvs.at(0).Values);
        }
        QCOMPARE(stored.size(), uploads.size());
        // The link no longer sends the unanswered stop again on its own,
        // nor gives it up later into another sounding.
        for (int sweep = 0; sweep < 4; ++sweep) {
            *jump += 100001;
            c->SweepLinks();
        }
        if (!receiverSilent) {
            // The transmitter pushes on: its next set is not the run's, and
            // it is told once more to stop.
            QTRY_COMPARE(silent.ReceivedOf(silentStop).size(), 2);
        }
        QCOMPARE(uploads.size(), stored.size());

        // The next start tells a receiver that never answered to stop before
        // anything else. Once both boxes have answered the start's commands,
        // everything sent before has reached them.
        emit c->onBtnSampleStart();
        QTRY_COMPARE_WITH_TIMEOUT(status(), VODEZ_Collector::SAMPLING, 5000);
        QCOMPARE(silent.ReceivedOf(silentStop).size(), 2);
        QCOMPARE(answering.ReceivedOf(answeringStop).size(), 1);
    }

    void refusalsStillAdvance()
    {
        // Refused configurations lead on to the start; the transmitter, left
        // without one, refuses that, which ends the sounding.
        emu->Rx().Refuse(EmuReceiverBox::CmdConfig, 1);
        emu->Tx().Refuse(EmuTransmitterBox::CmdConfig, 1);
        QVERIFY(connectBoth());
        emit c->onBtnSampleStart();
        QTRY_COMPARE(c->GetStatusConnect(), kStartRefused);
        QVERIFY(frames.join(QLatin1Char(' ')).startsWith(QStringLiteral("R1001 R1 T1 T2")));
        QCOMPARE(status(), VODEZ_Collector::IDLE);
    }

    void refusedStartEndsTheSoundingAtOnce()
    {
        emu->Tx().Refuse(EmuTransmitterBox::CmdStart, 1);
        QVERIFY(connectBoth());
        emit c->onBtnSampleStart();
        QTRY_COMPARE(c->GetStatusConnect(), kStartRefused);
        QCOMPARE(status(), VODEZ_Collector::IDLE);
        QTRY_COMPARE(commandsOf(emu->Rx()), QStringLiteral("1001 1 2"));
        QTRY_COMPARE(commandsOf(emu->Tx()), QStringLiteral("1 2 5"));
        QVERIFY(!emu->Rx().IsArmed());
        // The next start runs.
        emu->SetCycleMs(30);
        c->setProperty("ParamRepeat", 1);
        emit c->onBtnSampleStart();
        QTRY_COMPARE(status(), VODEZ_Collector::UPLOAD);
        QCOMPARE(uploads.size(), 1);
    }

    void unusableGateChannelsEndTheSounding_data()
    {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("refused") << true;
        QTest::newRow("answer too short to read") << false;
    }

    void unusableGateChannelsEndTheSounding()
    {
        QFETCH(bool, refuse);
        if (refuse)
            emu->Rx().Refuse(EmuReceiverBox::CmdAutoChannel, 1);
        else
            emu->Rx().Malform(EmuReceiverBox::CmdAutoChannel, QByteArray(2, '\x01'), 1);
        QVERIFY(connectBoth());
        emit c->onBtnSampleStart();
        QTRY_COMPARE(c->GetStatusConnect(), QStringLiteral("<p style='color:red;'>时间道设置失败</p>"));
        QCOMPARE(status(), VODEZ_Collector::IDLE);
        QVERIFY(in("SampleWaitParam"));
        QTRY_COMPARE(commandsOf(emu->Rx()), QStringLiteral("1001 2"));
        QTRY_COMPARE(commandsOf(emu->Tx()), QStringLiteral("5"));
        // The next start asks again and runs.
        emu->SetCycleMs(30);
        c->setProperty("ParamRepeat", 1);
        emit c->onBtnSampleStart();
        QTRY_COMPARE(status(), VODEZ_Collector::UPLOAD);
    }

    void unansweredCommandWaitsUntilStop()
    {
        // The links run on a clock the test moves on.
        auto clock = std::make_shared<qint64>(0);
        c->SetClock([clock] { return *clock; });
        emu->Rx().Silence(EmuReceiverBox::CmdConfig, 1);
        QVERIFY(connectBoth());
        QSignalSpy txStopped(c->findChild<iLibSend*>(), &iLibSend::TEM_Stoped);
        QSignalSpy rxStopped(c->findChild<ILibRecv_DUD4004*>(), &ILibRecv_DUD4004::onRecvStop);
        emit c->onBtnSampleStart();
        QTRY_COMPARE(frames.join(QLatin1Char(' ')), QStringLiteral("R1001 R1"));
        *clock += 99000;
        c->SweepLinks();
        QVERIFY(in("SetParam_ConfigRecv"));
        QCOMPARE(status(), VODEZ_Collector::SETPARAM);
        c->onBtnSampleStop();
        QCOMPARE(status(), VODEZ_Collector::IDLE);
        QTRY_COMPARE(commandsOf(emu->Rx()), QStringLiteral("1001 1 2"));
        QTRY_COMPARE(commandsOf(emu->Tx()), QStringLiteral("5"));
        // Both stops answered, as they would be long before the clock's jump.
        QTRY_VERIFY(txStopped.count() == 1 && rxStopped.count() == 1);

        // The configuration given up with the sounding never goes out again,
        // not even on the sweep after its time-out, in the next sounding.
        *clock += 100001;
        c->SweepLinks();
        emu->SetCycleMs(30);
        c->setProperty("ParamRepeat", 1);
        c->setProperty("ParamFs", 62.5);
        emit c->onBtnSampleStart();
        QTRY_COMPARE(status(), VODEZ_Collector::UPLOAD);
        *clock += 100001;
        c->SweepLinks();
        QCOMPARE(commandsOf(emu->Rx()), QStringLiteral("1001 1 2 1001 1"));
        QCOMPARE(commandsOf(emu->Tx()), QStringLiteral("5 1 2"));
        QCOMPARE(emu->Rx().Config().BaseFreq, 62.5f);
    }

    void unanswerableCommandEndsTheSounding_data()
    {
        QTest::addColumn<bool>("receiver");     // the box that never answers
        QTest::addColumn<int>("cmd");
        QTest::addColumn<int>("replyType");     // -1: no reply at all
        QTest::addColumn<QString>("text");
        QTest::newRow("receiver configuration unanswered")
            << true << int(EmuReceiverBox::CmdConfig) << -1 << kRecvSilent;
        QTest::newRow("start unanswered") << false << int(EmuTransmitterBox::CmdStart) << -1 << kSendSilent;
        QTest::newRow("configuration answered with the wrong frame type")
            << false << int(EmuTransmitterBox::CmdConfig) << 2 << kSendSilent;
    }

    void unanswerableCommandEndsTheSounding()
    {
        QFETCH(bool, receiver);
        QFETCH(int, cmd);
        QFETCH(int, replyType);
        QFETCH(QString, text);
        // The links run on a clock the test moves on.
        auto clock = std::make_shared<qint64>(0);
        c->SetClock([clock] { return *clock; });
        EmuDeviceBox& box = receiver ? static_cast<EmuDeviceBox&>(emu->Rx()) : emu->Tx();
        if (replyType < 0)
            box.Silence(quint16(cmd));
        else
            box.SetRule(quint16(cmd), {EmuRule::Malformed, 0, EmuDeviceBox::ResultPayload(1), -1, quint16(replyType)});
        emu->SetCycleMs(30);
        c->setProperty("ParamRepeat", 1);
        QVERIFY(connectBoth());
        emit c->onBtnSampleStart();
        QTRY_COMPARE(box.ReceivedOf(quint16(cmd)).size(), 1);
        QSignalSpy stops(c.get(), &VODEZ_Collector::cmdSampleStop);
        // The command and its three re-sends, each given its time-out.
        for (int resend = 1; resend <= 3; ++resend) {
            *clock += 100001;
            c->SweepLinks();
            QTRY_COMPARE(box.ReceivedOf(quint16(cmd)).size(), 1 + resend);
            QCOMPARE(status(), VODEZ_Collector::SETPARAM);
            QVERIFY(c->GetStatusConnect() != text);
        }
        // The link gives the command up: the sounding ends and says why.
        *clock += 100001;
        c->SweepLinks();
        QCOMPARE(stops.count(), 1);
        QVERIFY(in("SampleWaitParam"));
        QCOMPARE(status(), VODEZ_Collector::IDLE);
        QCOMPARE(c->GetStatusConnect(), text);
        QTRY_COMPARE(emu->Rx().ReceivedOf(EmuReceiverBox::CmdStop).size(), 1);
        QTRY_COMPARE(emu->Tx().ReceivedOf(EmuTransmitterBox::CmdStop).size(), 1);

        // With the box answering again the next start runs, under the
        // connection status again.
        box.SetRule(quint16(cmd), EmuRule());
        emit c->onBtnSampleStart();
        QVERIFY(c->GetStatusConnect() != text);
        QTRY_COMPARE(status(), VODEZ_Collector::UPLOAD);
        QCOMPARE(uploads.size(), 1);
    }

    void overdueRepeatEndsTheSounding_data()
    {
        QTest::addColumn<bool>("oneSetArrives");
        QTest::newRow("counted from the start command") << false;
        QTest::newRow("counted from the last set") << true;
    }

    void overdueRepeatEndsTheSounding()
    {
        // 25 Hz x 25 periods: 1 s a repeat, so a repeat is overdue 12 s
        // after its start command or its last data set. The boxes push only
        // when told to here; in the second repeat the receiver skips its push.
        QFETCH(bool, oneSetArrives);
        auto clock = std::make_shared<qint64>(0);
        c->SetClock([clock] { return *clock; });
        emu->SetCycleMs(600000);
        c->setProperty("ParamFs", 25.0);
        c->setProperty("ParamPeriod", 25);
        c->setProperty("ParamRepeat", 2);
        QVERIFY(connectBoth());
        QSignalSpy waveforms(c->findChild<iLibSend*>(), &iLibSend::TEM_NewSendData);
        emit c->onBtnSampleStart();
        QTRY_COMPARE(status(), VODEZ_Collector::SAMPLING);
        *clock += 11000;
        c->SweepLinks();
        QCOMPARE(status(), VODEZ_Collector::SAMPLING);
        emu->Tx().PushWaveform();
        emu->Rx().PushDecay();
        QTRY_VERIFY(uploads.size() == 1 && emu->Tx().ReceivedOf(EmuTransmitterBox::CmdStart).size() == 2
                    && status() == VODEZ_Collector::SAMPLING);
        if (oneSetArrives) {
            *clock += 5000;
            emu->Tx().PushWaveform();
            QTRY_COMPARE(waveforms.count(), 2);
        }
        *clock += 11999;
        c->SweepLinks();
        QCOMPARE(status(), VODEZ_Collector::SAMPLING);
        QVERIFY(c->GetStatusConnect() != kOverdue);
        *clock += 1;
        c->SweepLinks();
        QCOMPARE(status(), VODEZ_Collector::IDLE);
        QVERIFY(in("SampleWaitParam"));
        QCOMPARE(c->GetStatusConnect(), kOverdue);
        QTRY_COMPARE(emu->Rx().ReceivedOf(EmuReceiverBox::CmdStop).size(), 1);
        QTRY_COMPARE(emu->Tx().ReceivedOf(EmuTransmitterBox::CmdStop).size(), 1);
        QVERIFY(!emu->Tx().IsRunning() && !emu->Rx().IsArmed());
        QCOMPARE(uploads.size(), 1);
    }

    void disconnectDuringSamplingStopsTheBoxes()
    {
        // The boxes would go on acquiring without their links.
        emu->SetCycleMs(5000);
        QVERIFY(connectBoth());
        emit c->onBtnSampleStart();
        QTRY_COMPARE(status(), VODEZ_Collector::SAMPLING);
        emit c->onBtnDisconn();
        QTRY_VERIFY(!emu->Tx().HasClient() && !emu->Rx().HasClient());
        QCOMPARE(commandsOf(emu->Rx()), QStringLiteral("1001 1 2"));
        QCOMPARE(commandsOf(emu->Tx()), QStringLiteral("1 2 5"));
        QVERIFY(!emu->Tx().IsRunning() && !emu->Rx().IsArmed());
    }

    void disconnectWithOneLinkDownStopsTheOtherBox()
    {
        // The receiver's box went away mid-sounding and does not come back
        // before the operator disconnects: the transmitter is told to stop
        // once, when the receiver's link goes, not again with the disconnect;
        // the receiver has its stop once it is back.
        emu->SetCycleMs(600000);
        QVERIFY(connectBoth());
        emit c->onBtnSampleStart();
        QTRY_COMPARE(status(), VODEZ_Collector::SAMPLING);
        emu->Rx().Stop();
        QTRY_VERIFY(in("DeviceConnecting"));
        emit c->onBtnDisconn();
        QTRY_VERIFY(!emu->Tx().HasClient());
        QCOMPARE(commandsOf(emu->Tx()), QStringLiteral("1 2 5"));
        QVERIFY(!emu->Tx().IsRunning());

        QVERIFY(emu->Rx().Listen(QHostAddress(kRxAddress), kPort));
        QVERIFY(connectBoth());
        QTRY_COMPARE(commandsOf(emu->Rx()), QStringLiteral("1001 1 2"));
        emu->SetCycleMs(30);
        c->setProperty("ParamRepeat", 1);
        emit c->onBtnSampleStart();
        QTRY_COMPARE(status(), VODEZ_Collector::UPLOAD);
        QCOMPARE(commandsOf(emu->Rx()), QStringLiteral("1001 1 2 1001 1"));
        QCOMPARE(emu->Tx().ReceivedOf(EmuTransmitterBox::CmdStop).size(), 1);
        QCOMPARE(emu->Rx().ReceivedOf(EmuReceiverBox::CmdStop).size(), 1);
    }

    void laterSoundingStoresOnlyItsOwnData()
    {
        // A continuous run at 62.5 Hz loses its receiver link in the middle
        // of a frame; the boxes were never told to stop. After reconnection a
        // single sounding at 25 Hz must hold exactly what the boxes measured
        // for it.
        emu->Rx().decayModel.relativeNoise = 0.0;
        emu->Rx().decayModel.noiseFloor = 0.0;
        emu->Tx().currentModel.noise = 0.0;
        emu->SetCycleMs(40);
        c->setProperty("ParamFs", 62.5);
        c->setProperty("ContinueMode", int(VODEZ_Collector::Continue));
        QVERIFY(connectBoth());
        emit c->onBtnSampleStart();
        QTRY_VERIFY_WITH_TIMEOUT(uploads.size() >= 2, 5000);
        QCOMPARE(emu->Rx().GateCount(), 575);

        const QByteArray decay = emu->Rx().BuildPush(EmuReceiverBox::CmdData, emu->Rx().DecayPayload());
        emu->Rx().SendRaw(decay.left(decay.size() / 2));
        emu->Rx().CloseClientAfterWrites();
        QTRY_VERIFY_WITH_TIMEOUT(emu->Rx().ConnectionsAccepted() == 2 && status() == VODEZ_Collector::IDLE, 5000);
        // The transmitter still pushes the abandoned run: it is told to stop.
        QTRY_VERIFY(!emu->Tx().IsRunning());

        frames.clear();
        uploads.clear();
        c->setProperty("ContinueMode", int(VODEZ_Collector::Single));
        c->setProperty("ParamFs", 25.0);
        c->setProperty("ParamRepeat", 1);
        emit c->onBtnSampleStart();
        QTRY_VERIFY_WITH_TIMEOUT(status() == VODEZ_Collector::UPLOAD, 5000);
        // Each box was told to stop once, before this sounding began.
        QVERIFY2(commandsOf(emu->Rx()).endsWith(QStringLiteral(" 2 1001 1")), qPrintable(commandsOf(emu->Rx())));
        QVERIFY2(commandsOf(emu->Tx()).endsWith(QStringLiteral(" 5 1 2")), qPrintable(commandsOf(emu->Tx())));
        QCOMPARE(emu->Rx().ReceivedOf(EmuReceiverBox::CmdStop).size(), 1);
        QCOMPARE(emu->Tx().ReceivedOf(EmuTransmitterBox::CmdStop).size(), 1);

        QCOMPARE(uploads.size(), 1);
        const VODEZ_Data& d = uploads.last();
        QCOMPARE(d.ParamFs, 25.0f);
        QCOMPARE(d.Recvs.size(), 1);
        QCOMPARE(d.Sends.size(), 1);
        QRandomGenerator rng(1);
        const QVector<float> want = EmuSynth::Decay(emu->Rx().SampleTimes(), 25, emu->Rx().decayModel, rng);
        QCOMPARE(want.size(), 656);
        const st_RecvData_DUD4004& r = d.Recvs.at(0);
        QCOMPARE(r.BaseFreq, 25.0);
        QCOMPARE(r.Values.size(), want.size());
        for (int j = 0; j < want.size(); ++j)
            QCOMPARE(r.Values.at(j), qMax(double(want.at(j)), 1e-9));
        QCOMPARE(d.Sends.at(0).BaseFreq, 25.0);
    }

    void linkLossStopsTheOtherBoxAtOnce_data()
    {
        QTest::addColumn<bool>("receiverLost");   // else the transmitter's link is lost
        QTest::addColumn<bool>("reset");          // the link torn down (RST), else closed (FIN)
        QTest::addColumn<bool>("continuous");
        // The other box's link goes too before it has answered its stop, as
        // both do when the Wi-Fi goes.
        QTest::addColumn<bool>("otherLinkGoes");
        for (const bool receiverLost : {true, false})
            for (const bool reset : {false, true})
                for (const bool continuous : {true, false})
                    QTest::addRow("%s link %s, %s", receiverLost ? "receiver" : "transmitter",
                                  reset ? "reset" : "closed", continuous ? "continuous" : "single")
                        << receiverLost << reset << continuous << false;
        QTest::newRow("receiver link closed, then the transmitter's, continuous") << true << false << true << true;
        QTest::newRow("transmitter link reset, then the receiver's, single") << false << true << false << true;
    }

    void linkLossStopsTheOtherBoxAtOnce()
    {
        // 2.5 Hz x 25 periods: a sounding of 10 s, which the box whose link
        // stays up would go on with (the transmitter driving the loop) if it
        // were only told at its next push.
        QFETCH(bool, receiverLost);
        QFETCH(bool, reset);
        QFETCH(bool, continuous);
        QFETCH(bool, otherLinkGoes);
        c->setProperty("ParamFs", 2.5);
        c->setProperty("ParamPeriod", 25);
        c->setProperty("ParamRepeat", 1);
        c->setProperty("ContinueMode", int(continuous ? VODEZ_Collector::Continue : VODEZ_Collector::Single));
        EmuDeviceBox& lost = receiverLost ? static_cast<EmuDeviceBox&>(emu->Rx()) : emu->Tx();
        EmuDeviceBox& other = receiverLost ? static_cast<EmuDeviceBox&>(emu->Tx()) : emu->Rx();
        const quint16 lostStop = receiverLost ? quint16(EmuReceiverBox::CmdStop) : quint16(EmuTransmitterBox::CmdStop);
        const quint16 otherStop = receiverLost ? quint16(EmuTransmitterBox::CmdStop) : quint16(EmuReceiverBox::CmdStop);
        if (otherLinkGoes)
            other.Silence(otherStop, 1);
        // The controller's clock stands still: however long the links take
        // to come back, the wait for the other box's answer is not over.
        c->SetClock([] { return qint64(1000000); });
        QVERIFY(connectBoth());
        emit c->onBtnSampleStart();
        QTRY_COMPARE_WITH_TIMEOUT(status(), VODEZ_Collector::SAMPLING, 5000);
        QVERIFY(emu->Tx().IsRunning());
        // The other box's answer to its stop is not heard before the
        // operator starts again.
        other.HoldDeliveries(true);

        QElapsedTimer since;
        qint64 stoppedAfter = -1;
        connect(&other, &EmulatedBox::frameReceived, this, [&](const EmuFrameRecord& f) {
            if (f.cmd == otherStop && stoppedAfter < 0)
                stoppedAfter = since.elapsed();
        });
        since.start();
        if (reset)
            lost.ResetClient();
        else
            lost.CloseClient();
        QTRY_VERIFY_WITH_TIMEOUT(stoppedAfter >= 0, 5000);
        QVERIFY2(stoppedAfter < 1000, qPrintable(QStringLiteral("stopped after %1 ms").arg(stoppedAfter)));
        if (otherLinkGoes)
            other.CloseClient();

        // The links come back; the operator reads that the sounding is gone.
        // The box whose link went is told to stop as soon as it is back, and
        // the other one again only if its stop may have gone down with its
        // own link.
        QTRY_VERIFY_WITH_TIMEOUT(lost.ConnectionsAccepted() == 2
                                     && other.ConnectionsAccepted() == (otherLinkGoes ? 2 : 1)
                                     && status() == VODEZ_Collector::IDLE,
                                 5000);
        QCOMPARE(c->GetStatusConnect(), kDropped);
        QTRY_COMPARE(lost.ReceivedOf(lostStop).size(), 1);
        QTRY_COMPARE(other.ReceivedOf(otherStop).size(), otherLinkGoes ? 2 : 1);
        QVERIFY(!emu->Tx().IsRunning());

        // A later start owes nothing more: a stop still unanswered went out
        // ahead of its commands. Once both boxes have answered them,
        // everything sent before has reached them.
        emit c->onBtnSampleStart();
        other.HoldDeliveries(false);
        QTRY_COMPARE_WITH_TIMEOUT(status(), VODEZ_Collector::SAMPLING, 5000);
        QCOMPARE(lost.ReceivedOf(lostStop).size(), 1);
        QCOMPARE(other.ReceivedOf(otherStop).size(), otherLinkGoes ? 2 : 1);
    }

    void boxClosesDuringSampling()
    {
        emu->SetCycleMs(2000);
        QVERIFY(connectBoth());
        emit c->onBtnSampleStart();
        QTRY_COMPARE(status(), VODEZ_Collector::SAMPLING);
        QSignalSpy lost(c.get(), &VODEZ_Collector::deviceDisconnect);
        emu->Tx().CloseClient();
        QTRY_VERIFY(lost.count() >= 1);
        QVERIFY(status() != VODEZ_Collector::SAMPLING);
        // The lost link is re-opened; the other stays as it was. The
        // operator reads that the sounding is gone.
        QTRY_VERIFY_WITH_TIMEOUT(status() == VODEZ_Collector::IDLE, 5000);
        QCOMPARE(c->GetStatusConnect(), kDropped);
        QCOMPARE(emu->Tx().ConnectionsAccepted(), 2);
        QCOMPARE(emu->Rx().ConnectionsAccepted(), 1);
    }

    void finishedSoundingSurvivesBoxClosing()
    {
        emu->SetCycleMs(50);
        c->setProperty("ParamRepeat", 1);
        QVERIFY(connectBoth());
        emit c->onBtnSampleStart();
        QTRY_VERIFY_WITH_TIMEOUT(status() == VODEZ_Collector::UPLOAD, 5000);
        saves.clear();
        emu->Rx().CloseClient();
        QTRY_COMPARE(c->GetStatusConnect(), linkText("状态更新", true, false));
        QTest::qWait(200);
        QVERIFY(in("SampleWaitSave"));
        QVERIFY(saves.isEmpty());
        QCOMPARE(emu->Rx().ConnectionsAccepted(), 1);   // no reconnection yet

        emit c->onBtnSaveOK();                          // saving needs no link
        QCOMPARE(saves, QList<bool>{true});
        emit c->cmdSaveOver();
        QTRY_VERIFY_WITH_TIMEOUT(status() == VODEZ_Collector::IDLE && c->GetStatusConnect() == kOnline, 5000);
        QCOMPARE(emu->Rx().ConnectionsAccepted(), 2);
    }

    void pushBeforeStartReplyDoesNotStall()
    {
        emu->SetCycleMs(30);
        emu->Tx().Delay(EmuTransmitterBox::CmdStart, 3000);
        c->setProperty("ParamRepeat", 1);
        QVERIFY(connectBoth());
        emit c->onBtnSampleStart();
        QTRY_COMPARE(uploads.size(), 1);
        QVERIFY(in("SetParam_Start"));                  // the start reply is still due
        QTRY_VERIFY_WITH_TIMEOUT(status() == VODEZ_Collector::UPLOAD, 5000);
        QCOMPARE(c->GetProgress(), c->GetProgressMax());
    }

    void linkUpAfterDisconnectIsClosed()
    {
        QSignalSpy connected(c.get(), &VODEZ_Collector::deviceConnected);
        c->Start();
        QTRY_VERIFY(in("DeviceWaitSet"));
        emit c->onBtnConnect();
        emit c->onBtnDisconn();     // both attempts are still under way
        QTRY_VERIFY(emu->Tx().ConnectionsAccepted() == 1 && emu->Rx().ConnectionsAccepted() == 1);
        QTRY_VERIFY(!emu->Tx().HasClient() && !emu->Rx().HasClient());
        QCOMPARE(connected.count(), 0);
        QCOMPARE(c->GetStatusConnect(), kNotConnected);
        QCOMPARE(status(), VODEZ_Collector::DISCONN);
    }

    // The program's end takes the links with it: a box that may still be
    // acquiring has its stop command before its link goes; idle boxes get
    // none.
    void exitStopsBoxesThatMayRun_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<int>("stops");    // per box
        QTest::newRow("idle") << "idle" << 0;
        QTest::newRow("sampling") << "sampling" << 1;
        QTest::newRow("single sounding waiting to be saved") << "waiting" << 0;
        QTest::newRow("run abandoned by a lost link, links back") << "abandoned" << 1;
        // Stopped just before, the answers still on their way: the stop
        // stands ahead on each link and is not sent again.
        QTest::newRow("stopped, answers still due") << "stopped" << 1;
    }

    void exitStopsBoxesThatMayRun()
    {
        QFETCH(QString, phase);
        QFETCH(int, stops);
        emu->SetCycleMs(phase == QLatin1String("waiting") ? 50 : 600000);
        c->setProperty("ParamRepeat", 1);
        QVERIFY(connectBoth());
        if (phase != QLatin1String("idle"))
            emit c->onBtnSampleStart();
        // A repeat of 50 ms samples for one cycle only: the sounding is
        // awaited where it stays, sampling for ten minutes or waiting to be
        // saved.
        if (phase == QLatin1String("waiting"))
            QTRY_COMPARE_WITH_TIMEOUT(status(), VODEZ_Collector::UPLOAD, 5000);
        else if (phase != QLatin1String("idle"))
            QTRY_COMPARE(status(), VODEZ_Collector::SAMPLING);
        if (phase == QLatin1String("stopped")) {
            emu->Tx().HoldDeliveries(true);
            emu->Rx().HoldDeliveries(true);
            c->onBtnSampleStop();
        }
        if (phase == QLatin1String("abandoned")) {
            emu->Rx().CloseClient();
            QTRY_VERIFY_WITH_TIMEOUT(emu->Rx().ConnectionsAccepted() == 2 && status() == VODEZ_Collector::IDLE, 5000);
            // The transmitter had its stop when the receiver's link went, the
            // receiver once its link was back: nothing is owed at the end.
            QTRY_COMPARE(emu->Tx().ReceivedOf(EmuTransmitterBox::CmdStop).size(), 1);
            QTRY_COMPARE(emu->Rx().ReceivedOf(EmuReceiverBox::CmdStop).size(), 1);
            QTRY_VERIFY(!emu->Rx().IsArmed());
        }

        int txStops = -1;
        int rxStops = -1;
        connect(&emu->Tx(), &EmulatedBox::clientDisconnected, this,
                [&] { txStops = emu->Tx().ReceivedOf(EmuTransmitterBox::CmdStop).size(); });
        connect(&emu->Rx(), &EmulatedBox::clientDisconnected, this,
                [&] { rxStops = emu->Rx().ReceivedOf(EmuReceiverBox::CmdStop).size(); });
        c->StopBoxesForExit();
        c.reset();
        QTRY_VERIFY(txStops >= 0 && rxStops >= 0);
        QCOMPARE(txStops, stops);
        QCOMPARE(rxStops, stops);
    }

    // At the end both links are stalled behind more than the system takes
    // on each: the receiver's box reads nothing until the transmitter's has
    // had its stop. The transmitter, which drives the loop, still has its
    // stop within the wait, however the receiver's link fares.
    void exitStopReachesTheTransmitterPastAStalledReceiver()
    {
        emu->Tx().Stop();
        emu->Rx().Stop();
        StalledLinkBox tx(kTxAddress, kPort);
        StalledLinkBox rx(kRxAddress, kPort);
        tx.onCommand = [&rx](quint16 cmd) {
            if (cmd == EmuTransmitterBox::CmdStop)
                rx.release();
        };
        tx.start();
        rx.start();
        QVERIFY(tx.waitListening() && rx.waitListening());
        // The sounding waits in its parameter phase for a receiver that
        // reads nothing; the boxes are told to stop when the program ends.
        c->setProperty("SampleMode", int(VODEZ_Collector::SelfCheck));
        QVERIFY(connectBoth());
        emit c->onBtnSampleStart();
        QTRY_VERIFY(in("SetParam_ConfigRecv"));
        const QByteArray bulk(5 << 20, 'x');
        for (int i = 0; i < 2; ++i)
            c->findChild<iLibSend*>()->Request(0x7777, &bulk);
        c->findChild<ILibRecv_DUD4004*>()->Request(0x7777, &bulk);
        tx.release();
        // Generous: both links drain within it unless the receiver's holds
        // the transmitter's stop back, when it would run out.
        const int waitMs = 30000;
        QElapsedTimer waited;
        waited.start();
        c->StopBoxesForExit(waitMs);
        QVERIFY2(waited.elapsed() < waitMs, qPrintable(QStringLiteral("%1 ms").arg(waited.elapsed())));
        c.reset();
        QVERIFY(tx.wait(60000) && rx.wait(60000));
        QCOMPARE(tx.commands().count(0x7777), 2);
        QCOMPARE(tx.commands().count(EmuTransmitterBox::CmdStop), 1);
        QCOMPARE(rx.commands().count(0x7777), 1);
        QCOMPARE(rx.commands().count(EmuReceiverBox::CmdStop), 1);
    }
};

QTEST_MAIN(TstAcqSounding)
QStringList* TstAcqSounding::s_pairingLog = nullptr;

#include "tst_acq_sounding.moc"
