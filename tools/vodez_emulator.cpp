// Runs the loopback instrument emulator by hand: both boxes listen on
// loopback, log every frame they receive and answer every request with a
// result code, optionally through a damaged byte stream. With --devices they
// behave as the real receiver and transmitter instead: they run
// acquisitions, push waveforms, decays and monitor values, and refuse
// (--result 0), delay or ignore commands as asked.
//
//   vodez-emulator [--transmitter ADDR:PORT] [--receiver ADDR:PORT]
//                  [--result N] [--delay MS] [--silent CMD,...]
//                  [--push BOX:CMD:INTERVAL_MS:BYTES] [--chunks whole|byte|random]
//                  [--devices [--cycle-ms MS] [--write-ms MS] [--monitor-ms MS]]

#include "EmuDevices.h"
#include "InstrumentEmulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSet>
#include <QTextStream>

#include <memory>

namespace
{
bool parseEndpoint(const QString& text, QHostAddress& address, quint16& port, QString& error)
{
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    bool ok = colon > 0;
    // When there is no usable colon, toUInt is never called and ok stays false. Otherwise an empty
    // or non-numeric port text makes toUInt clear ok.
    const uint p = ok ? text.mid(colon + 1).toUInt(&ok) : 0;
    // toUInt accepts values above 65535, so the range check must come before the quint16 cast.
    // Without it, 70000 would wrap silently to port 4464.
    if (!ok || p > 65535 || !address.setAddress(text.left(colon))) {
        error = QStringLiteral("not an ADDR:PORT endpoint: %1").arg(text);
        return false;
    }
    // A well-formed endpoint is still rejected unless EmulatedBox accepts its address. On any
    // failure only error is written, and port is left untouched.
    if (!EmulatedBox::IsAllowedAddress(address)) {
        error = QStringLiteral("refusing %1: the emulator only runs on loopback addresses "
                               "(127.0.0.0/8)")
                    .arg(text);
        return false;
    }
    port = quint16(p);
    return true;
}
}

int main(int argc, char** argv)
{
    // The application object must exist before cli.process(app), which reads its arguments and
    // runs the event loop that every box depends on.
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    QTextStream out(stdout);

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Loopback emulator of the two instrument boxes."));
    cli.addHelpOption();
    QCommandLineOption txOpt(QStringLiteral("transmitter"), QStringLiteral("Transmitter endpoint."),
                             QStringLiteral("ADDR:PORT"), QStringLiteral("127.0.0.9:12345"));
    QCommandLineOption rxOpt(QStringLiteral("receiver"), QStringLiteral("Receiver endpoint."),
                             QStringLiteral("ADDR:PORT"), QStringLiteral("127.0.0.10:12345"));
    QCommandLineOption resultOpt(QStringLiteral("result"),
                                 QStringLiteral("Result code in every reply (default 1)."),
                                 QStringLiteral("N"), QStringLiteral("1"));
    QCommandLineOption delayOpt(QStringLiteral("delay"), QStringLiteral("Reply delay in ms."),
                                QStringLiteral("MS"), QStringLiteral("0"));
    QCommandLineOption silentOpt(QStringLiteral("silent"),
                                 QStringLiteral("Commands never answered (comma list)."),
                                 QStringLiteral("CMD,..."));
    QCommandLineOption pushOpt(QStringLiteral("push"),
                               QStringLiteral("Push BYTES zero bytes as command CMD every "
                                              "INTERVAL_MS from box tx or rx (repeatable)."),
                               QStringLiteral("BOX:CMD:INTERVAL_MS:BYTES"));
    QCommandLineOption chunkOpt(QStringLiteral("chunks"),
                                QStringLiteral("Cut the output stream: whole, byte or random."),
                                QStringLiteral("MODE"), QStringLiteral("whole"));
    QCommandLineOption devicesOpt(QStringLiteral("devices"),
                                  QStringLiteral("Behave as the real receiver and transmitter."));
    // The default of -1 is passed straight to SetCycleMs. The help text describes it as running
    // the configured periods in real time.
    QCommandLineOption cycleOpt(QStringLiteral("cycle-ms"),
                                QStringLiteral("With --devices: length of one acquisition in ms "
                                               "(default: the configured periods in real time)."),
                                QStringLiteral("MS"), QStringLiteral("-1"));
    QCommandLineOption writeOpt(QStringLiteral("write-ms"),
                                QStringLiteral("With --devices: time the boxes take to write their "
                                               "sets after each acquisition, so that they push every "
                                               "acquisition plus this (default %1, as real boxes)."
                                               ).arg(EmuDeviceBox::DefaultWriteMs),
                                QStringLiteral("MS"), QString::number(EmuDeviceBox::DefaultWriteMs));
    QCommandLineOption monitorOpt(QStringLiteral("monitor-ms"),
                                  QStringLiteral("With --devices: interval of the transmitter's "
                                                 "monitor pushes in ms, 0 for none."),
                                  QStringLiteral("MS"), QStringLiteral("1000"));
    cli.addOptions({txOpt, rxOpt, resultOpt, delayOpt, silentOpt, pushOpt, chunkOpt, devicesOpt,
                    cycleOpt, writeOpt, monitorOpt});
    // process() handles --help itself and ends the program on an unknown option, so nothing below
    // runs for those.
    cli.process(app);

    QHostAddress txAddr, rxAddr;
    quint16 txPort = 0, rxPort = 0;
    QString error;
    // The short-circuit stops at the first bad endpoint, so only that error is printed. Bad usage
    // exits with 2; a failure to start the servers exits with 1.
    if (!parseEndpoint(cli.value(txOpt), txAddr, txPort, error)
        || !parseEndpoint(cli.value(rxOpt), rxAddr, rxPort, error)) {
        err << "vodez-emulator: " << error << Qt::endl;
        return 2;
    }

    const bool devices = cli.isSet(devicesOpt);
    // emuOwner owns whichever emulator is built. deviceEmu is a second, non-owning pointer to the
    // same object, kept only to reach the device-specific setters; it stays null in plain mode.
    std::unique_ptr<InstrumentEmulator> emuOwner;
    DeviceEmulator* deviceEmu = nullptr;
    if (devices) {
        deviceEmu = new DeviceEmulator;
        emuOwner.reset(deviceEmu);
    } else {
        emuOwner = std::make_unique<InstrumentEmulator>();
    }
    InstrumentEmulator& emu = *emuOwner;
    // toUInt and toInt return 0 on text that is not a number. A mistyped --result therefore
    // becomes 0, which in device mode means refusing the listed commands.
    const quint32 result = cli.value(resultOpt).toUInt();
    const int delay = cli.value(delayOpt).toInt();
    QSet<quint16> silent;
    // Each entry is a numeric command code, and empty items from ",," are dropped. A non-numeric
    // entry such as "a" becomes command 0.
    for (const QString& c : cli.value(silentOpt).split(QLatin1Char(','), Qt::SkipEmptyParts))
        silent.insert(quint16(c.toUInt()));

    EmulatedBox::Chunking chunking = EmulatedBox::Chunking::Whole;
    const QString mode = cli.value(chunkOpt);
    if (mode == QLatin1String("byte"))
        chunking = EmulatedBox::Chunking::ByteByByte;
    else if (mode == QLatin1String("random"))
        chunking = EmulatedBox::Chunking::RandomChunks;
    else if (mode != QLatin1String("whole")) {
        err << "vodez-emulator: unknown chunk mode " << mode << Qt::endl;
        return 2;
    }

    // Both boxes get the same chunking mode and log hooks. The lambdas hold out by reference,
    // which is valid because out lives until app.exec() returns.
    for (EmulatedBox* box : {&emu.Transmitter(), &emu.Receiver()}) {
        box->SetChunking(chunking, 64);
        QObject::connect(box, &EmulatedBox::frameReceived, [&out, box](const EmuFrameRecord& f) {
            // The byte count covers the whole payload, but only its first 32 bytes are printed, as
            // space-separated hex.
            out << box->Name() << ": cmd " << f.cmd << " type " << f.type << " seq " << f.seq
                << " payload " << f.payload.size() << " bytes " << f.payload.left(32).toHex(' ')
                << Qt::endl;
        });
        QObject::connect(box, &EmulatedBox::clientConnected, [&out, box] {
            out << box->Name() << ": client connected" << Qt::endl;
        });
        QObject::connect(box, &EmulatedBox::clientDisconnected, [&out, box] {
            out << box->Name() << ": client disconnected" << Qt::endl;
        });
        // Only plain mode installs a catch-all handler. It captures copies of result, delay and
        // silent, and it sends no reply at all for a silenced command.
        if (!devices)
            box->SetDefaultHandler([result, delay, silent](EmulatedBox& b, const EmuFrameRecord& f) {
                if (!silent.contains(f.cmd))
                    b.Reply(f, EmuDeviceBox::ResultPayload(result), delay);
            });
    }

    // Device mode maps the same options onto per-command rules, but only for the eight commands
    // listed below; any other command keeps the boxes' built-in behaviour.
    if (deviceEmu) {
        deviceEmu->SetCycleMs(cli.value(cycleOpt).toInt());
        deviceEmu->SetWriteMs(cli.value(writeOpt).toInt());
        deviceEmu->Tx().SetMonitorInterval(cli.value(monitorOpt).toInt());
        const QList<QPair<EmuDeviceBox*, QList<quint16>>> commands = {
            {&deviceEmu->Tx(), {EmuTransmitterBox::CmdDeviceInfo, EmuTransmitterBox::CmdConfig,
                                EmuTransmitterBox::CmdStart, EmuTransmitterBox::CmdStop}},
            {&deviceEmu->Rx(), {EmuReceiverBox::CmdConfig, EmuReceiverBox::CmdStop,
                                EmuReceiverBox::CmdAutoChannel, EmuReceiverBox::CmdTimeSync}},
        };
        for (const auto& box : commands) {
            for (quint16 cmd : box.second) {
                // Silence wins over refusal, and refusal wins over delay. For example, --result 0
                // --delay 200 refuses each listed command after 200 ms. A nonzero result with no
                // delay sets no rule at all, so the value of a nonzero --result has no effect
                // here.
                if (silent.contains(cmd))
                    box.first->Silence(cmd);
                else if (result == 0)
                    box.first->SetRule(cmd, {EmuRule::Refuse, delay, {}, -1});
                else if (delay > 0)
                    box.first->Delay(cmd, delay);
            }
        }
    }

    for (const QString& pushArg : cli.values(pushOpt)) {
        // "rx:40:500:16" makes the receiver push command 40 with 16 zero bytes every 500 ms. A box
        // name other than tx or rx, or any field count other than four, aborts with exit code 2.
        const QStringList p = pushArg.split(QLatin1Char(':'));
        if (p.size() != 4 || (p[0] != QLatin1String("tx") && p[0] != QLatin1String("rx"))) {
            err << "vodez-emulator: bad --push " << pushArg << Qt::endl;
            return 2;
        }
        EmulatedBox& box = p[0] == QLatin1String("tx") ? emu.Transmitter() : emu.Receiver();
        const int bytes = p[3].toInt();
        // The generator ignores its int argument and returns the same zero-filled payload each
        // time. An interval of 0 or non-numeric text is raised to 1 ms by qMax.
        box.SchedulePush(quint16(p[1].toUInt()), [bytes](int) { return QByteArray(bytes, '\0'); },
                         qMax(1, p[2].toInt()));
    }

    // Pushes, rules and handlers are all set before Start, so they are in place before either box
    // can take a connection.
    if (!emu.Start(txAddr, txPort, rxAddr, rxPort, &error)) {
        err << "vodez-emulator: " << error << Qt::endl;
        return 1;
    }
    // The endpoints printed are read back from the boxes after Start, not taken from the command
    // line.
    out << "transmitter on " << emu.Transmitter().Address().toString() << ':'
        << emu.Transmitter().Port() << ", receiver on " << emu.Receiver().Address().toString()
        << ':' << emu.Receiver().Port() << Qt::endl;
    // Everything else, including accepting clients, replying, pushing and logging, happens in the
    // event loop from here on.
    return app.exec();
}
