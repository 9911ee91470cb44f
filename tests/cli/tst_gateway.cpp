// zrctl watch as a gateway: a whole bus in one run, silent units, a port that goes away and comes
// back, and outputs that cannot be written, against simulated transmitters.
#include "core/device/readings_file.h"
#include "sim/tcp_transmitter.h"
#include "tests/support/harness.h"
#include "tests/support/mqtt_broker.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QtTest>

#include <csignal>
#include <map>
#include <memory>

namespace {

// The first line of a readings file.
const QByteArray kHeader = readingsHeader() + '\n';

bool writeFile(const QString &path, const QByteArray &bytes,
               QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() &&
           file.setPermissions(permissions);
}

// The rows of a CSV file without its header: address and status of each, in order.
QStringList csvRows(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList rows;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines.mid(1)) {
        if (!line.isEmpty()) {
            const QList<QByteArray> cells = line.split(',');
            rows << QString::fromLatin1(cells.at(1) + ' ' + cells.at(2));
        }
    }
    return rows;
}

// zrctl started in the background while this thread's event loop serves the simulated line.
class Watch {
public:
    // In `workingDirectory` when one is given, else in this process's.
    explicit Watch(const QStringList &arguments, const QString &workingDirectory = QString()) {
        process.setWorkingDirectory(workingDirectory);
        process.start(QStringLiteral(ZRCTL_PATH), QStringList{"watch"} + arguments);
    }
    ~Watch() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // Waits until standard output holds `lines` lines.
    bool waitForLines(int lines, int ms) {
        return QTest::qWaitFor(
            [&] {
                out += process.readAllStandardOutput();
                err += process.readAllStandardError();
                return out.count('\n') >= lines;
            },
            ms);
    }
    bool waitForError(const QByteArray &text, int ms) {
        return QTest::qWaitFor(
            [&] {
                err += process.readAllStandardError();
                out += process.readAllStandardOutput();
                return err.contains(text);
            },
            ms);
    }
    // Waits for the end; the exit code, or -1 for a crash or a time-out.
    int finish(int ms) {
        const bool ended = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, ms);
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
        return ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    void interrupt() { ::kill(static_cast<pid_t>(process.processId()), SIGTERM); }
    // Takes what the process wrote so far.
    void read() {
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
    }

    QProcess process;
    QByteArray out;
    QByteArray err;
};

// The serial-server faults connectionRecovers runs through.
struct Recovery {
    const char *name;
    bool rtu;
    const char *fault; // refused, drop (after four requests) or silent (half-open)
};
const Recovery kRecoveries[] = {
    {"refused, modbus tcp", false, "refused"},
    {"dropped mid-request, rtu over tcp", true, "drop"},
    {"half-open, rtu over tcp", true, "silent"},
    {"half-open, modbus tcp", false, "silent"},
};

// A row of mqttBrokerErrors. In `url`, TLS, PLAIN and V6 stand for the broker's ports; in
// `arguments`, CA and STRANGER for the CA that signed its certificate and one that did not.
struct BrokerErrorRow {
    const char *name;
    QString url;
    QStringList arguments;
    int exitCode;
    QByteArray said; // once
};

QVector<BrokerErrorRow> brokerErrorRows() {
    return {
        {"TLS verified", "mqtts://127.0.0.1:TLS", {"--mqtt-ca", "CA"}, 0, "every message reached the broker"},
        {"IPv6 address", "mqtt://[::1]:V6", {}, 0, "every message reached the broker"},
        {"certificate fails verification",
         "mqtts://127.0.0.1:TLS",
         {"--mqtt-ca", "STRANGER"},
         5,
         "certificate verify failed"},
        {"plain to the TLS port", "mqtt://127.0.0.1:TLS", {}, 5, "a TLS port? then mqtts://"},
        {"TLS to the plain port",
         "mqtts://127.0.0.1:PLAIN",
         {"--mqtt-ca", "CA"},
         5,
         "(a port without TLS? then mqtt://)"},
        {"publish denied",
         "mqtt://127.0.0.1:PLAIN",
         {"--ha-discovery"},
         5,
         "/temperature/config is refused: Not authorized"},
        {"prefix under $", "mqtt://127.0.0.1:PLAIN", {"--mqtt-topic", "$SYS/zr"}, 2, "a leading $"},
        {"discovery prefix without discovery",
         "mqtt://127.0.0.1:PLAIN",
         {"--ha-prefix", "dash"},
         2,
         "--ha-prefix goes with --ha-discovery"},
        {"prefix too long",
         "mqtt://127.0.0.1:PLAIN",
         {"--mqtt-topic", QString(257, QLatin1Char('z'))},
         2,
         "at most 256 characters"},
    };
}

// The rows of busRounds. `framing`: pty, or a serial server: tcp or rtu (over tcp).
struct BusRow {
    const char *name;
    const char *framing;
    const char *addresses;
    int rounds;
    QStringList rows;
    int exitCode;
    QByteArray saidOnce; // a status line said once however many rounds
};

QVector<BusRow> busRows() {
    const QStringList threeRounds{"11 ok",       "12 ok", "13 no-reply", "11 ok",      "12 ok",
                                  "13 no-reply", "11 ok", "12 ok",       "13 no-reply"};
    return {
        {"two units, a silent third", "pty", "11-13", 3, threeRounds, 0, "address 13: no reply"},
        {"modbus tcp: two units, a silent third", "tcp", "11-13", 3, threeRounds, 0, "address 13: no reply"},
        // Three silent units in a row between answering ones: no half-open connection, no reconnect.
        {"rtu over tcp: three silent units in a row",
         "rtu",
         "11,13-15,12",
         2,
         {"11 ok", "13 no-reply", "14 no-reply", "15 no-reply", "12 ok", "11 ok", "13 no-reply",
          "14 no-reply", "15 no-reply", "12 ok"},
         0,
         "address 14: no reply"},
        {"order as given", "pty", "12,11", 1, {"12 ok", "11 ok"}, 0, QByteArray()},
        // --count counts rounds, silent ones too, so a silent unit cannot keep a run going.
        {"only a silent unit", "pty", "20", 2, {"20 no-reply", "20 no-reply"}, 3, "address 20: no reply"},
    };
}

// The rows of existingCsv. In `options`, PORT and PASSWORD stand for the simulated line and a
// password file.
struct ExistingCsvRow {
    const char *name;
    QStringList options;
    QByteArray before;
    int exitCode;
    QByteArray said;
    int rowsAdded;
};

QVector<ExistingCsvRow> existingCsvRows() {
    const QByteArray rows = kHeader + "2026-12-01T00:00:00.000Z,11,no-reply,,,,,,,,,,,,\n";
    const QStringList mqtt{"--port", "PORT", "--mqtt"};
    return {
        {"a failed start keeps it",
         {"--port", "/nonexistent/ttyUSB9"},
         rows,
         5,
         "cannot open /nonexistent/ttyUSB9",
         0},
        {"another header refused", {"--port", "PORT"}, "when;where\n1;2\n", 2, "another header", 0},
        {"password file others can read",
         mqtt + QStringList{"mqtt://127.0.0.1", "--mqtt-password-file", "PASSWORD"}, rows, 2,
         "/password is open to others than its owner: chmod 600 ", 0},
        {"password in the URL", mqtt + QStringList{"mqtt://gw:hunter2@127.0.0.1"}, rows, 2,
         "--mqtt: no user or password in the URL", 0},
        {"appended", {"--port", "PORT"}, rows, 0, QByteArray(), 2},
        {"appended after a line cut short",
         {"--port", "PORT"},
         kHeader + "2026-12-01T00:00:00.000Z,11,o",
         0,
         QByteArray(),
         2},
        {"an empty file gets the header", {"--port", "PORT"}, QByteArray(), 0, QByteArray(), 2},
    };
}

// One row's run of busRounds or existingCsv, started before its row.
struct RowRun {
    PtyTransmitter sim{unitAt(11, "261208000011")};
    TcpTransmitter server{unitAt(11, "261208000011")};
    QTemporaryDir dir;
    QString csv;
    std::unique_ptr<Watch> watch;
};

// One row's run of mqttBrokerErrors, started before its row.
struct BrokerErrorRun {
    PtyTransmitter sim{unitAt(11, "261208000011")};
    QTemporaryDir dir;
    QString csv;
    std::unique_ptr<Watch> watch;
};

// What one run of connectionRecovers came to.
struct RecoveryResult {
    QString failure; // the step that did not come in time, with standard error
    int exitCode = -1;
    QStringList rows;
    QByteArray err;
    int connections = 0;
};

} // namespace

class TstGateway : public QObject {
    Q_OBJECT

private slots:
    void busRounds_data();
    void busRounds();
    void existingCsv_data();
    void existingCsv();
    void stopDuringReplyWindow();
    void portGoesAndComesBack();
    void connectionRecovers_data();
    void connectionRecovers();
    void fullDisk();
    void mqttPublishes();
    void mqttThroughBrokerRestart();
    void mqttRefusedCredentials();
    void mqttBrokerErrors_data();
    void mqttBrokerErrors();
    void cleanupTestCase();

private:
    void runRecoveries();
    std::unique_ptr<MqttBroker> errorsBroker;
    std::map<QByteArray, std::unique_ptr<BrokerErrorRun>> errorRuns;
    std::map<QByteArray, std::unique_ptr<RowRun>> busRuns;
    std::map<QByteArray, std::unique_ptr<RowRun>> csvRuns;
    QHash<QByteArray, RecoveryResult> recoveryResults;
};

void TstGateway::cleanupTestCase() {
    errorRuns.clear();
    busRuns.clear();
    csvRuns.clear();
    errorsBroker.reset();
}

void TstGateway::busRounds_data() {
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("saidOnce");
    for (const BusRow &row : busRows()) {
        QTest::newRow(row.name) << row.rows << row.exitCode << row.saidOnce;
    }
}

// Each row's run waits out its silent units' windows: the first row starts them all side by
// side, each row then checks its own.
void TstGateway::busRounds() {
    QFETCH(QStringList, rows);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, saidOnce);
    ScopedWorkDir dir;
    if (busRuns.empty()) {
        for (const BusRow &row : busRows()) {
            auto run = std::make_unique<RowRun>();
            QStringList port;
            if (QByteArray(row.framing) == "pty") {
                QVERIFY(run->sim.start());
                run->sim.addUnit(unitAt(12, "261208000012"));
                // The silent unit's window: the frames' line time and a short turnaround.
                port = QStringList{"--port", run->sim.slavePath(), "--timeout", "150"};
            } else {
                run->server.setFraming(QByteArray(row.framing) == "rtu" ? TcpTransmitter::Framing::Rtu
                                                                        : TcpTransmitter::Framing::ModbusTcp);
                run->server.addUnit(unitAt(12, "261208000012"));
                QVERIFY(run->server.listen(QHostAddress::LocalHost, 0));
                port = QStringList{"--port", run->server.portString(), "--timeout", "100"};
            }
            run->csv = run->dir.path() + "/bus.csv";
            run->watch =
                std::make_unique<Watch>(port + QStringList{"--address", row.addresses, "--baud", "19200",
                                                           "--count", QString::number(row.rounds),
                                                           "--interval", "0.1", "--csv", run->csv, "--json"},
                                        run->dir.path());
            busRuns[row.name] = std::move(run);
        }
    }
    const std::unique_ptr<RowRun> run = std::move(busRuns[QTest::currentDataTag()]);
    QVERIFY(run);
    Watch &watch = *run->watch;
    const QString &csv = run->csv;
    QCOMPARE(watch.finish(20000), exitCode);
    QVERIFY2(!watch.err.contains("lost"), watch.err.constData());
    QCOMPARE(csvRows(csv), rows);
    // The same rows on standard output, value fields only where the unit answered.
    const QList<QByteArray> lines = watch.out.trimmed().split('\n');
    QCOMPARE(lines.size(), rows.size());
    for (int i = 0; i < lines.size(); ++i) {
        const QJsonObject o = QJsonDocument::fromJson(lines.at(i)).object();
        QCOMPARE(QString("%1 %2").arg(o["address"].toInt()).arg(o["status"].toString()), rows.at(i));
        QCOMPARE(o["temperature_c"].isDouble(), rows.at(i).endsWith(" ok"));
    }
    if (!saidOnce.isEmpty()) {
        QCOMPARE(watch.err.count(saidOnce), 1);
    }
}

// SIGTERM while a request waits for its reply ends the run once that reply's window has passed,
// with its row written, not at the next round a minute later and not without the row.
void TstGateway::stopDuringReplyWindow() {
    ScopedWorkDir dir;
    PtyTransmitter sim(unitAt(11, "261208000011"));
    QVERIFY(sim.start());
    const QString csv = dir.path() + "/bus.csv";
    Watch watch({"--port", sim.slavePath(), "--address", "11,20", "--baud", "19200", "--interval", "60",
                 "--csv", csv});
    QVERIFY(watch.waitForLines(1, 10000));
    // Address 20 is silent: its request is on the wire now.
    watch.interrupt();
    QElapsedTimer ended;
    ended.start();
    QCOMPARE(watch.finish(5000), 0);
    QVERIFY2(ended.elapsed() < 3000, qPrintable(QString::number(ended.elapsed())));
    QCOMPARE(csvRows(csv), (QStringList{"11 ok", "20 no-reply"}));
    QCOMPARE(watch.out.count('\n'), 2);
}

void TstGateway::existingCsv_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said");
    QTest::addColumn<int>("rowsAdded");
    for (const ExistingCsvRow &row : existingCsvRows()) {
        QTest::newRow(row.name) << row.before << row.exitCode << row.said << row.rowsAdded;
    }
}

// The first row starts every row's run side by side, each row then checks its own.
void TstGateway::existingCsv() {
    QFETCH(QByteArray, before);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);
    QFETCH(int, rowsAdded);
    ScopedWorkDir dir;
    if (csvRuns.empty()) {
        for (ExistingCsvRow &row : existingCsvRows()) {
            auto run = std::make_unique<RowRun>();
            QVERIFY(run->sim.start());
            run->csv = run->dir.path() + "/bus.csv";
            QVERIFY(writeFile(run->csv, row.before));
            const QString password = run->dir.path() + "/password";
            QVERIFY(writeFile(password, "hunter2\n", QFile::ReadOwner | QFile::ReadOther));
            row.options.replaceInStrings(QRegularExpression("^PORT$"), run->sim.slavePath());
            row.options.replaceInStrings(QRegularExpression("^PASSWORD$"), password);
            run->watch = std::make_unique<Watch>(
                row.options + QStringList{"--address", "11", "--baud", "19200", "--count", "2", "--interval",
                                          "0.1", "--csv", run->csv},
                run->dir.path());
            csvRuns[row.name] = std::move(run);
        }
    }
    const std::unique_ptr<RowRun> run = std::move(csvRuns[QTest::currentDataTag()]);
    QVERIFY(run);
    Watch &watch = *run->watch;
    QCOMPARE(watch.finish(10000), exitCode);
    QVERIFY2(watch.err.contains(said), watch.err.constData());
    QVERIFY(!watch.err.contains("hunter2"));
    QVERIFY(exitCode != 2 || watch.err.count('\n') == 1);
    // What was there stays, a line cut short is ended, the header goes only into an empty file,
    // then the new rows, whole.
    const QByteArray head = before.isEmpty() ? kHeader : before.endsWith('\n') ? before : before + '\n';
    QFile file(run->csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    QVERIFY2(after.startsWith(head), after.constData());
    const QByteArray rest = after.mid(head.size());
    QCOMPARE(rest.count('\n'), rowsAdded);
    QCOMPARE(rest.count(','), 14 * rowsAdded);
    QVERIFY(rest.isEmpty() || rest.endsWith('\n'));
}

void TstGateway::portGoesAndComesBack() {
    ScopedWorkDir dir;
    MqttBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    MqttSubscriber subscriber(broker.port());
    QVERIFY(QTest::qWaitFor([&] { return subscriber.connected(); }, 5000));
    const QString link = dir.path() + "/ttyBUS";
    auto sim = std::make_unique<PtyTransmitter>(unitAt(11, "261208000011"));
    QVERIFY(sim->start());
    QVERIFY(sim->createSymlink(link));
    const QString csv = dir.path() + "/bus.csv";
    Watch watch({"--port", link, "--address", "11", "--baud", "19200", "--interval", "0.1", "--csv", csv,
                 "--mqtt", broker.url()});
    QVERIFY(watch.waitForLines(2, 10000));
    // The adapter is pulled out, and plugged in again as another pseudo-terminal behind the link.
    sim.reset();
    QVERIFY(watch.waitForError("lost", 5000));
    sim = std::make_unique<PtyTransmitter>(unitAt(11, "261208000011"));
    QVERIFY(sim->start());
    QVERIFY(sim->createSymlink(link));
    QVERIFY(watch.waitForError("back after", 10000));
    const int before = watch.out.count('\n');
    QVERIFY(watch.waitForLines(before + 2, 5000));
    // The time the port was away is no round that ran long; a round that does is still said.
    QVERIFY2(!watch.err.contains("longer than the interval"), watch.err.constData());
    sim->setReplyDelay(150);
    QVERIFY(watch.waitForError("longer than the interval", 5000));
    sim->setReplyDelay(0);
    QVERIFY(watch.waitForLines(watch.out.count('\n') + 2, 5000));
    watch.interrupt();
    QCOMPARE(watch.finish(5000), 0);
    const QStringList rows = csvRows(csv);
    QCOMPARE(rows.count("11 port-lost"), 1);
    QVERIFY(rows.last() == "11 ok");
    QCOMPARE(watch.err.count("lost"), 1);
    // Every row on standard output is in the file, whole.
    QCOMPARE(rows.size(), watch.out.count('\n'));
    // The port away for more than three intervals: offline until the first reading after it,
    // offline again at the end.
    const auto availability = [&] {
        QByteArrayList payloads;
        for (const MqttMessage &m : subscriber.on("zr/261208000011/availability")) {
            payloads << m.payload;
        }
        return payloads;
    };
    QVERIFY(QTest::qWaitFor([&] { return availability().size() >= 4; }, 5000));
    QCOMPARE(availability(), (QByteArrayList{"online", "offline", "online", "offline"}));
}

// The gateway on a serial server that refuses the connection at the start, closes it in the
// middle of a request, or keeps it half-open: said once, a port-lost row, reconnected.
void TstGateway::connectionRecovers_data() {
    QTest::addColumn<bool>("rtu");
    QTest::addColumn<QString>("fault");
    for (const Recovery &r : kRecoveries) {
        QTest::newRow(r.name) << r.rtu << QString::fromLatin1(r.fault);
    }
}

// Each row waits out the gateway's real delay before it connects again: the first row runs them
// all side by side, a step at a time, and each row checks its own run.
void TstGateway::runRecoveries() {
    struct Run {
        const Recovery *row = nullptr;
        std::unique_ptr<TcpTransmitter> server;
        quint16 port = 0;
        QTemporaryDir dir;
        std::unique_ptr<Watch> watch;
        int step = 0;
        QElapsedTimer since;
        int linesWanted = 0;
        bool done = false;
    };
    std::vector<std::unique_ptr<Run>> runs;
    for (const Recovery &row : kRecoveries) {
        auto run = std::make_unique<Run>();
        run->row = &row;
        const QString fault = QString::fromLatin1(row.fault);
        run->server = std::make_unique<TcpTransmitter>(unitAt(11, "261208000011"));
        run->server->setFraming(row.rtu ? TcpTransmitter::Framing::Rtu : TcpTransmitter::Framing::ModbusTcp);
        run->server->setDropAfter(fault == "drop" ? 4 : -1);
        QTcpServer probe; // a free port, nothing listening on it yet
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        run->port = probe.serverPort();
        probe.close();
        QVERIFY(fault == "refused" || run->server->listen(QHostAddress::LocalHost, run->port));
        run->watch = std::make_unique<Watch>(QStringList{
            "--port", QString("%1://127.0.0.1:%2").arg(row.rtu ? "rtu+tcp" : "tcp").arg(run->port),
            "--address", "11", "--baud", "19200", "--interval", "0.1", "--timeout", "100", "--csv",
            run->dir.path() + "/bus.csv"});
        run->since.start();
        runs.push_back(std::move(run));
    }
    // One step of a run when what it waits for came; false (with the reason kept) when it did not
    // come in time.
    const auto advance = [this](Run &run) {
        Watch &watch = *run.watch;
        watch.read();
        const QString fault = QString::fromLatin1(run.row->fault);
        const auto next = [&run] {
            ++run.step;
            run.since.restart();
        };
        const auto late = [&](int ms, const char *what) {
            if (run.since.elapsed() > ms) {
                recoveryResults[run.row->name].failure =
                    QString("no %1 within %2 ms: %3").arg(what).arg(ms).arg(QString::fromUtf8(watch.err));
                run.done = true;
            }
        };
        switch (run.step) {
        case 0: // a half-open connection: rows first, then the server falls silent
            if (fault != "silent") {
                next();
            } else if (watch.out.count('\n') >= 2) {
                run.server->setFault(SimFault::Silence);
                next();
            } else {
                late(10000, "two rows");
            }
            break;
        case 1:
            if (watch.err.contains(" lost: ")) {
                run.server->setDropAfter(-1);
                run.server->setFault(SimFault::None);
                if (fault == "refused" && !run.server->listen(QHostAddress::LocalHost, run.port)) {
                    recoveryResults[run.row->name].failure = QStringLiteral("cannot listen again");
                    run.done = true;
                }
                next();
            } else {
                late(10000, "loss said");
            }
            break;
        case 2:
            if (watch.err.contains("back after")) {
                run.linesWanted = watch.out.count('\n') + 2;
                next();
            } else {
                late(10000, "connection back");
            }
            break;
        case 3:
            if (watch.out.count('\n') >= run.linesWanted) {
                watch.interrupt();
                next();
            } else {
                late(5000, "two rows after it");
            }
            break;
        default:
            if (watch.process.state() == QProcess::NotRunning || run.since.elapsed() > 5000) {
                RecoveryResult &result = recoveryResults[run.row->name];
                result.exitCode = watch.finish(0);
                result.rows = csvRows(run.dir.path() + "/bus.csv");
                result.err = watch.err;
                result.connections = run.server->connections();
                run.done = true;
            }
        }
    };
    // Each step has its time limit: the runs end well within this one.
    QVERIFY(advanceUntilDone(runs, advance, 60000));
}

void TstGateway::connectionRecovers() {
    QFETCH(bool, rtu);
    QFETCH(QString, fault);
    ScopedWorkDir dir;
    if (recoveryResults.empty()) {
        runRecoveries();
    }
    const RecoveryResult result = recoveryResults.value(QTest::currentDataTag());
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QCOMPARE(result.exitCode, 0);
    const QStringList &rows = result.rows;
    QCOMPARE(rows.count("11 port-lost"), 1);
    QCOMPARE(rows.last(), QString("11 ok"));
    QVERIFY2(result.err.count(" lost: ") == 1, result.err.constData());
    QCOMPARE(result.connections, fault == "refused" ? 1 : 2);
    Q_UNUSED(rtu);
}

void TstGateway::fullDisk() {
    ScopedWorkDir dir;
    PtyTransmitter sim(unitAt(11, "261208000011"));
    QVERIFY(sim.start());
    // The second run, on a line of its own, goes on beside the first.
    PtyTransmitter otherSim(unitAt(11, "261208000011"));
    QVERIFY(otherSim.start());
    Watch watch({"--port", sim.slavePath(), "--address", "11", "--baud", "19200", "--count", "3",
                 "--interval", "0.1", "--csv", "/dev/full"});

    // The disk has room again (the file is no longer the full one): the hole is said, rows lost
    // as many as the file lacks.
    const QString csv = dir.path() + "/bus.csv";
    QVERIFY(QFile::link("/dev/full", csv));
    Watch again({"--port", otherSim.slavePath(), "--address", "11", "--baud", "19200", "--interval", "0.1",
                 "--csv", csv});
    QVERIFY(again.waitForError("No space left on device", 5000));
    QVERIFY(again.waitForLines(3, 5000));
    QVERIFY(QFile::remove(csv));
    QVERIFY(again.waitForError("row(s) before this one are not in it", 5000));
    again.interrupt();
    QCOMPARE(again.finish(5000), 5);
    const int lost = again.out.count('\n') - csvRows(csv).size();
    QVERIFY(lost >= 3);
    for (const QString &said :
         {QString("written again; %1 row(s)"), QString(": %1 row(s) could not be written")}) {
        QVERIFY2(again.err.contains(said.arg(lost).toUtf8()), again.err.constData());
    }

    QCOMPARE(watch.finish(10000), 5);
    // Said at once with the file and the cause, the readings went on to standard output, and the
    // count of rows lost is said at the end.
    QCOMPARE(watch.err.count("/dev/full"), 1);
    QVERIFY2(watch.err.contains("No space left on device"), watch.err.constData());
    QCOMPARE(watch.out.count('\n'), 3);
    QVERIFY2(watch.err.contains("3 row(s) could not be written"), watch.err.constData());
}

void TstGateway::mqttPublishes() {
    ScopedWorkDir dir;
    MqttBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    MqttSubscriber subscriber(broker.port());
    QVERIFY(QTest::qWaitFor([&] { return subscriber.connected(); }, 5000));
    PtyTransmitter sim(unitAt(11, "261208000011"));
    QVERIFY(sim.start());
    // A second unit with the same serial number publishes under its address.
    sim.addUnit(unitAt(12, "261208000011"));
    Watch watch({"--port", sim.slavePath(), "--address", "11,12,13", "--baud", "19200", "--count", "4",
                 "--interval", "0.1", "--timeout", "150", "--mqtt", broker.url(), "--mqtt-topic", "site1",
                 "--ha-discovery", "--ha-prefix", "dash"});
    QCOMPARE(watch.finish(20000), 0);
    QCOMPARE(watch.err.count("published as 261208000011-a12"), 1);
    QCOMPARE(subscriber.on("site1/261208000011-a12/state").size(), 4);
    QVERIFY(QTest::qWaitFor([&] { return subscriber.on("site1/gateway/availability").size() >= 2; }, 5000));
    // The gateway: online at connect, offline at the normal end, both retained; the end was a
    // clean disconnect, so the broker sent no last will after it: a message sent through it after
    // the run ended comes with nothing before it.
    subscriber.publish("site1/after-the-run");
    QVERIFY(QTest::qWaitFor([&] { return !subscriber.on("site1/after-the-run").isEmpty(); }, 5000));
    const QVector<MqttMessage> gateway = subscriber.on("site1/gateway/availability");
    QCOMPARE(gateway.size(), 2);
    QCOMPARE(gateway.first().payload, QByteArray("online"));
    QCOMPARE(gateway.last().payload, QByteArray("offline"));
    QVERIFY2(watch.err.contains("MQTT: every message reached the broker"), watch.err.constData());
    // Four readings of the unit that answers, with its model and firmware; none of the silent one.
    const QVector<MqttMessage> states = subscriber.on("site1/261208000011/state");
    QCOMPARE(states.size(), 4);
    const QJsonObject state = QJsonDocument::fromJson(states.first().payload).object();
    QCOMPARE(state["address"].toInt(), 11);
    QCOMPARE(state["status"].toString(), QString("ok"));
    QCOMPARE(state["model"].toString(), QString("ZR200Pro"));
    QCOMPARE(state["firmware"].toString(), QString("V1.0.5"));
    QVERIFY(state["temperature_c"].isDouble() && state["humidity_ma"].isDouble());
    QVERIFY(!states.first().retained);
    // Online with its first reading, offline at the normal end.
    const QVector<MqttMessage> online = subscriber.on("site1/261208000011/availability");
    QCOMPARE(online.size(), 2);
    QCOMPARE(online.first().payload, QByteArray("online"));
    QCOMPARE(online.last().payload, QByteArray("offline"));
    // Discovery: three sensors of the unit, retained, reading the state topic, their ids holding
    // the topic prefix, valid for three intervals but at least a minute.
    for (const char *sensor : {"temperature", "humidity", "dewpoint"}) {
        const QVector<MqttMessage> config =
            subscriber.on(QString("dash/sensor/site1_261208000011/%1/config").arg(sensor));
        QCOMPARE(config.size(), 1);
        const QJsonObject c = QJsonDocument::fromJson(config.first().payload).object();
        QCOMPARE(c["state_topic"].toString(), QString("site1/261208000011/state"));
        QCOMPARE(c["device"].toObject()["sw_version"].toString(), QString("V1.0.5"));
        QCOMPARE(c["unique_id"].toString(), QString("site1_261208000011_%1").arg(sensor));
        QCOMPARE(c["expire_after"].toInt(), 60);
        QCOMPARE(c["origin"].toObject()["name"].toString(), QString("zrctl"));
        QVERIFY(!c["origin"].toObject()["sw_version"].toString().isEmpty());
    }
    for (const MqttMessage &m : subscriber.messages()) {
        QVERIFY2(!m.topic.contains("/13/") && !m.topic.contains("//"), qPrintable(m.topic));
    }
    // Killed instead of ended: the broker sends the gateway's last will.
    Watch killed({"--port", sim.slavePath(), "--address", "11", "--baud", "19200", "--interval", "0.1",
                  "--mqtt", broker.url(), "--mqtt-topic", "site1"});
    const int before = subscriber.on("site1/261208000011/state").size();
    QVERIFY(
        QTest::qWaitFor([&] { return subscriber.on("site1/261208000011/state").size() > before; }, 10000));
    killed.process.kill();
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QVector<MqttMessage> availability = subscriber.on("site1/gateway/availability");
            return availability.size() >= 4 && availability.last().payload == "offline";
        },
        5000));
    // The unit the killed run left online (retained) does not answer the next run: offline after
    // three rounds, though this run never read who it is; the one that ended offline stays so.
    QCOMPARE(subscriber.on("site1/261208000011/availability").last().payload, QByteArray("online"));
    // Nothing answers this run: its windows need not cover a reply.
    Watch next({"--port", sim.slavePath(), "--address", "13", "--baud", "19200", "--count", "4", "--interval",
                "0.1", "--timeout", "50", "--mqtt", broker.url(), "--mqtt-topic", "site1"});
    QCOMPARE(next.finish(10000), 3);
    QVERIFY(QTest::qWaitFor(
        [&] { return subscriber.on("site1/261208000011/availability").last().payload == "offline"; }, 5000));
    QCOMPARE(subscriber.on("site1/261208000011-a12/availability").size(), 2);
}

void TstGateway::mqttThroughBrokerRestart() {
    ScopedWorkDir dir;
    // A broker that keeps sessions over a restart, and a subscriber whose session it keeps: what
    // the gateways send when they are back reaches the subscriber whichever reconnects first. One
    // gateway speaks plain MQTT to it and one TLS (the library alone never notices a TLS
    // connection refused while the broker restarts), through the same restart.
    MqttBroker broker(QString(), QString(), true);
    QVERIFY2(broker.addTlsListener(), qPrintable(broker.error()));
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    auto subscriber = std::make_unique<MqttSubscriber>(broker.port(), "tst-gateway");
    QVERIFY(QTest::qWaitFor([&] { return subscriber->connected(); }, 5000));
    struct Gateway {
        QString prefix;
        PtyTransmitter sim{unitAt(11, "261208000011")};
        QString csv;
        std::unique_ptr<Watch> watch;
        int during = 0;
    };
    std::vector<std::unique_ptr<Gateway>> gateways;
    for (const bool tls : {false, true}) {
        auto gateway = std::make_unique<Gateway>();
        gateway->prefix = tls ? "tls" : "plain";
        QVERIFY(gateway->sim.start());
        gateway->csv = dir.path() + "/" + gateway->prefix + ".csv";
        const QStringList url =
            tls ? QStringList{"--mqtt", QString("mqtts://127.0.0.1:%1").arg(broker.tlsPort()), "--mqtt-ca",
                              broker.caFile()}
                : QStringList{"--mqtt", broker.url()};
        gateway->watch =
            std::make_unique<Watch>(QStringList{"--port", gateway->sim.slavePath(), "--address", "11",
                                                "--baud", "19200", "--interval", "0.1", "--csv", gateway->csv,
                                                "--mqtt-queue", "3", "--mqtt-topic", gateway->prefix} +
                                    url);
        gateways.push_back(std::move(gateway));
    }
    // Whether `done` holds for both gateways, with what they wrote so far.
    const auto both = [&](const std::function<bool(Gateway &)> &done) {
        bool all = true;
        for (const auto &gateway : gateways) {
            gateway->watch->read();
            all = done(*gateway) && all;
        }
        return all;
    };
    const auto lines = [](Gateway &g) { return g.watch->out.count('\n'); };
    QVERIFY(QTest::qWaitFor([&] { return both([&](Gateway &g) { return lines(g) >= 2; }); }, 10000));
    broker.stop();
    QVERIFY(QTest::qWaitFor([&] { return both([](Gateway &g) { return g.watch->err.contains("lost"); }); },
                            5000));
    // Readings go on meanwhile; the queue keeps the newest three.
    both([&](Gateway &g) { return (g.during = lines(g)) > 0; });
    QVERIFY(
        QTest::qWaitFor([&] { return both([&](Gateway &g) { return lines(g) >= g.during + 6; }); }, 5000));
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    QVERIFY(QTest::qWaitFor(
        [&] { return both([](Gateway &g) { return g.watch->err.contains("back after"); }); }, 10000));
    for (const auto &gateway : gateways) {
        const Watch &watch = *gateway->watch;
        QVERIFY2(watch.err.contains("message(s) dropped"), watch.err.constData());
        // Of the states stamped while the gateway knew the broker away, the newest three arrive and
        // the older were dropped. (One handed to the library before the loss was noticed is sent
        // again at the reconnect, beside the queue.)
        const auto saidAt = [&](const char *what) {
            const QRegularExpression line(QString("zrctl: (\\S+) MQTT broker \\S+ %1").arg(what));
            return QDateTime::fromString(line.match(QString::fromUtf8(watch.err)).captured(1),
                                         Qt::ISODateWithMs);
        };
        const QDateTime lost = saidAt("lost");
        const QDateTime back = saidAt("back after");
        QVERIFY(lost.isValid() && back.isValid());
        const auto kept = [&] {
            int n = 0;
            for (const MqttMessage &m : subscriber->on(gateway->prefix + "/261208000011/state")) {
                const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
                const QDateTime time = QDateTime::fromString(o["time"].toString(), Qt::ISODateWithMs);
                n += time > lost && time < back ? 1 : 0;
            }
            return n;
        };
        QVERIFY2(QTest::qWaitFor([&] { return kept() >= 3; }, 5000), qPrintable(gateway->prefix));
        QCOMPARE(kept(), 3);
    }
    for (const auto &gateway : gateways) {
        gateway->watch->interrupt();
    }
    for (const auto &gateway : gateways) {
        Watch &watch = *gateway->watch;
        QCOMPARE(watch.finish(5000), 0);
        QCOMPARE(watch.err.count("lost:"), 1);
        QCOMPARE(csvRows(gateway->csv).size(), watch.out.count('\n'));
    }
}

void TstGateway::mqttRefusedCredentials() {
    ScopedWorkDir dir;
    MqttBroker broker("gateway", "right");
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    PtyTransmitter sim(unitAt(11, "261208000011"));
    QVERIFY(sim.start());
    QVERIFY(writeFile(dir.path() + "/password", "wrong\n"));
    // A CSV from the runs before, which a refused start leaves as it was.
    QFile csv(dir.path() + "/bus.csv");
    QVERIFY(writeFile(csv.fileName(), kHeader));
    Watch watch({"--port", sim.slavePath(), "--address", "11", "--baud", "19200", "--mqtt", broker.url(),
                 "--mqtt-user", "gateway", "--mqtt-password-file", dir.path() + "/password", "--csv",
                 csv.fileName()});
    QCOMPARE(watch.finish(10000), 5);
    // One line, the refusal, not first a broker lost.
    QVERIFY2(watch.err.contains("refused the connection") && watch.err.count('\n') == 1,
             watch.err.constData());
    QVERIFY(sim.received().isEmpty()); // nothing went on the line
    QCOMPARE(csv.size(), qint64(kHeader.size()));
    // The right password as the service's systemd credential, whose ACL for the service's user
    // shows as group bits: taken as it is, and the broker lets the gateway in.
    QVERIFY(writeFile(dir.path() + "/mqtt-password", "right\n", QFile::ReadOwner | QFile::ReadGroup));
    ScopedEnv credentials("CREDENTIALS_DIRECTORY", dir.path().toUtf8());
    Watch service({"--port", sim.slavePath(), "--address", "11", "--baud", "19200", "--count", "1", "--mqtt",
                   broker.url(), "--mqtt-user", "gateway"});
    QCOMPARE(service.finish(10000), 0);
}

void TstGateway::mqttBrokerErrors_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said"); // once
    for (const BrokerErrorRow &row : brokerErrorRows()) {
        QTest::newRow(row.name) << row.url << row.arguments << row.exitCode << row.said;
    }
}

void TstGateway::mqttBrokerErrors() {
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);
    ScopedWorkDir dir;
    // One broker for all the rows: none of them changes it. Each row's run takes three rounds or
    // more: the first row starts them all side by side, each row then checks its own.
    if (!errorsBroker) {
        auto started = std::make_unique<MqttBroker>();
        QVERIFY2(started->addTlsListener() && started->allowOnly("zr/#"), qPrintable(started->error()));
        started->addIpv6Listener();
        QVERIFY2(started->start(), qPrintable(started->error()));
        errorsBroker = std::move(started);
        for (BrokerErrorRow &row : brokerErrorRows()) {
            auto run = std::make_unique<BrokerErrorRun>();
            QVERIFY(run->sim.start());
            row.url.replace("TLS", QString::number(errorsBroker->tlsPort()))
                .replace("PLAIN", QString::number(errorsBroker->port()))
                .replace("V6", QString::number(errorsBroker->ipv6Port()));
            for (QString &argument : row.arguments) {
                argument = argument == "CA"         ? errorsBroker->caFile()
                           : argument == "STRANGER" ? errorsBroker->strangerCaFile()
                                                    : argument;
            }
            run->csv = run->dir.path() + "/bus.csv";
            run->watch = std::make_unique<Watch>(
                QStringList{"--port", run->sim.slavePath(), "--address", "11", "--baud", "19200", "--count",
                            "3", "--interval", "0.1", "--csv", run->csv, "--mqtt", row.url} +
                    row.arguments,
                run->dir.path());
            errorRuns[row.name] = std::move(run);
        }
    }
    const std::unique_ptr<BrokerErrorRun> run = std::move(errorRuns[QTest::currentDataTag()]);
    QVERIFY(run);
    Watch &watch = *run->watch;
    const int ended = watch.finish(20000);
    QVERIFY2(ended == exitCode, qPrintable(QString("exit %1: %2").arg(ended).arg(watch.err.constData())));
    QVERIFY2(watch.err.count(said) == 1, watch.err.constData());
    if (exitCode != 2) {
        // The readings went on, and the end says what never reached the broker.
        QCOMPARE(csvRows(run->csv).size(), 3);
        QCOMPARE(watch.err.count("MQTT: "), 1);
    }
}

QTEST_GUILESS_MAIN(TstGateway)
#include "tst_gateway.moc"
