// The assembled window without an instrument: what it shows at start, every
// join it makes, the project operations and the recent projects, the
// settings page's point-number step, dropped files, the USF export, the
// developer mode, the close button's settings, the plot feeding and the
// folders the file dialogs start in.

#include "Form_Status.h"
#include "FileSizeCap.h"
#include "ProjectFixture.h"
#include "RecordingPrompt.h"
#include "WindowProbe.h"

#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace {

// No box is ever connected to: nothing listens on these.
const QString kTx = QStringLiteral("127.0.17.1");
const QString kRx = QStringLiteral("127.0.17.2");

} // namespace

// Every test slot gets a fresh window built by init() from a cleared settings file. The temporary
// folder lasts for the whole run, so data rows that create files put the data tag into the name to
// keep rows apart.
class TstMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Holds what each dialog showed and answers it from what the test queued with expect…()
    // beforehand. It is made before the window and reset after it.
    std::unique_ptr<RecordingPrompt> prompt;
    std::unique_ptr<MainWindow> window;
    // Reads the window's widgets through a pointer to it, which is why cleanup() drops the probe
    // first.
    std::unique_ptr<WindowProbe> probe;

    // Replaces the window as if the program started anew. Tests call it again after writing
    // settings so that the new window reads them.
    void build()
    {
        window = std::make_unique<MainWindow>();
        probe = std::make_unique<WindowProbe>(window.get());
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Creates an empty file, or empties an existing one, and returns its full path.
    QString touched(const QString& name) const
    {
        QFile f(path(name));
        f.open(QIODevice::WriteOnly);
        return f.fileName();
    }
    // The second tab is enabled only while a project is open: startUp shows it disabled, and
    // openAndCloseAProject shows it enabled after New.
    bool projectIsOpen() const { return probe->tabBar()->isTabEnabled(1); }
    // The texts of the recent-projects list, top entry first.
    QStringList recentShown() const
    {
        QStringList items;
        auto* list = probe->named<QListWidget>("RecentProject");
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
        return items;
    }
    void click(const char* button) { probe->named<QPushButton>(button)->click(); }
    bool visible(const char* widget) const { return WindowProbe::onItsPage(probe->named(widget)); }

    // A drag-enter precedes the drop, as in a real drag. sendEvent delivers both at once, so the
    // caller's mime data outlives them.
    void drop(QMimeData* data)
    {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &event);
    }

    // Five clicks on the logo open the developer-code prompt; four show nothing, as developerMode
    // checks.
    void logoClicks(int n)
    {
        for (int i = 0; i < n; ++i)
            click("btn_Logo");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
    }

    // The settings are cleared in an inner scope so that QSettings is destroyed and its changes
    // written before the window reads the file. The logo counter is reset so that clicks from an
    // earlier test do not count toward the five.
    void init()
    {
        {
            QSettings ini(ProgramSettings::kFileName, QSettings::IniFormat);
            ini.clear();
        }
        // Points the program at addresses where nothing listens, so no instrument is ever reached.
        QVERIFY(WindowProbe::writeLoopbackConfig(kTx, kRx));
        g_logoClicks = 0;
        prompt = std::make_unique<RecordingPrompt>();
        build();
        QVERIFY(probe->addressesAreLoopback());
    }

    // Reverse order of creation: the probe goes before the window it reads, and the prompt only
    // after the window that shows dialogs through it.
    void cleanup()
    {
        probe.reset();
        window.reset();
        prompt.reset();
    }

    // Without a project only the first of the three tabs is usable, and the status area holds two
    // tabs.
    void startUp()
    {
        QTabBar* tabs = probe->tabBar();
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->currentIndex(), 0);
        QVERIFY(tabs->isTabEnabled(0));
        QVERIFY(!tabs->isTabEnabled(1));
        QVERIFY(!tabs->isTabEnabled(2));
        auto* status = probe->named<QTabWidget>("tabWidget_Status");
        QCOMPARE(status->count(), 2);
        QCOMPARE(status->tabText(0), QStringLiteral("采集状态"));
        QCOMPARE(status->tabText(1), QStringLiteral("发送监控"));

        // The acquisition plot shows at start while the current-line plot and the second grid cell
        // stay hidden.
        QVERIFY(probe->sampleGraph());
        QVERIFY(WindowProbe::onItsPage(probe->sampleGraph()));
        QVERIFY(!WindowProbe::onItsPage(probe->grid()->plotAt(1, 0)));
        QVERIFY(probe->lineGraph());
        QVERIFY(!WindowProbe::onItsPage(probe->lineGraph()));
        QCOMPARE(probe->lineGraph()->title().text(), QStringLiteral("当前线"));
        QCOMPARE(probe->sampleGraph()->title().text(), QStringLiteral("当前采集"));
        QCOMPARE(WindowProbe::bottomTitle(probe->sampleGraph()), QStringLiteral("衰减时间 / us"));
        QVERIFY(probe->sendGraph() && probe->offGraph());

        // Without a project the buttons to make or open one show and drops are taken; the close
        // and export buttons stay hidden.
        QVERIFY(visible("pushButton_Project_New"));
        QVERIFY(visible("pushButton_Project_Open"));
        QVERIFY(!visible("pushButton_Project_Close"));
        QVERIFY(!visible("pushButton_Export_USF"));
        QVERIFY(window->acceptDrops());

        // The addresses of config.ini reach the settings page through the binding.
        QCOMPARE(probe->named<QLineEdit>("DeviceIP_Send")->text(), kTx);
        QCOMPARE(probe->named<QLineEdit>("DeviceIP_Recv")->text(), kRx);
    }

    // The window lists every join it makes by name plus the faults it met. 9 T rows, 11 C rows and
    // 11 D rows, 31 in all, must be there; further rows are not an error.
    void everyJoinIsMade()
    {
        QVERIFY2(window->connectionFaults().isEmpty(), qPrintable(window->connectionFaults().join(' ')));
        QStringList expected;
        for (int i = 1; i <= 9; ++i)
            expected << QStringLiteral("T%1").arg(i);
        for (int i = 1; i <= 11; ++i)
            expected << QStringLiteral("C%1").arg(i);
        for (int i = 1; i <= 11; ++i)
            expected << QStringLiteral("D%1").arg(i);
        for (const QString& row : expected)
            QVERIFY2(window->connectionRows().contains(row), qPrintable(row));
    }

    // Subclasses are skipped by comparing the exact class name. Masking with WindowType_Mask
    // checks the window type itself, since testFlag(Popup) alone also holds for types such as
    // ToolTip that contain the Popup bits.
    void comboBoxes()
    {
        for (QComboBox* combo : window->findChildren<QComboBox*>()) {
            if (qstrcmp(combo->metaObject()->className(), "QComboBox") != 0)
                continue;
            const Qt::WindowFlags flags = combo->view()->window()->windowFlags();
            QVERIFY2(qobject_cast<QListView*>(combo->view()), qPrintable(combo->objectName()));
            QVERIFY2(flags.testFlag(Qt::FramelessWindowHint) && flags.testFlag(Qt::NoDropShadowWindowHint)
                         && (flags & Qt::WindowType_Mask) == Qt::Popup,
                     qPrintable(combo->objectName()));
        }
        // Both mode boxes show two items, in the order that matches the collector's values.
        auto* sampleMode = probe->named<QComboBox>("SampleMode");
        QCOMPARE(sampleMode->count(), 2);
        QCOMPARE(sampleMode->itemText(0), QStringLiteral("TEM"));
        QCOMPARE(sampleMode->itemText(1), QStringLiteral("自检"));
        auto* continueMode = probe->named<QComboBox>("ContinueMode");
        QCOMPARE(continueMode->itemText(0), QStringLiteral("定点"));
        QCOMPARE(continueMode->itemText(1), QStringLiteral("拖曳"));
        // The items keep the enumeration's values.
        sampleMode->setCurrentIndex(1);
        QCOMPARE(probe->collector()->GetSampleMode(), VODEZ_Collector::SelfCheck);
        continueMode->setCurrentIndex(1);
        QCOMPARE(probe->collector()->GetContinueMode(), VODEZ_Collector::Continue);
    }

    // New asks for a file, opens it, presses connect on the status form once and moves to the
    // second tab. While the project is open the recent list is disabled and drops are refused.
    void openAndCloseAProject()
    {
        const QString file = path(QStringLiteral("a.VODEZ"));
        auto* status = window->findChild<Form_Status*>();
        QSignalSpy connectPressed(status, &Form_Status::clickBtnConnect);
        QSignalSpy disconnectPressed(status, &Form_Status::clickBtnDisconn);
        prompt->expectSaveFile(file);
        click("pushButton_Project_New");
        QCOMPARE(connectPressed.count(), 1);
        QCOMPARE(disconnectPressed.count(), 0);
        QVERIFY(projectIsOpen());
        QVERIFY(probe->tabBar()->isTabEnabled(2));
        QCOMPARE(probe->tabBar()->currentIndex(), 1);
        QCOMPARE(window->windowTitle(), QStringLiteral("RIZOR7031系统 -- ") + file);
        QVERIFY(!visible("pushButton_Project_New"));
        QVERIFY(visible("pushButton_Project_Close"));
        QVERIFY(!visible("pushButton_Export_USF"));
        QVERIFY(!probe->named("RecentProject")->isEnabled());
        QVERIFY(!window->acceptDrops());
        QCOMPARE(recentShown(), QStringList{file});

        // Closing presses disconnect once and returns to the first tab with the plain title. The
        // one dialog counted is the save dialog, so neither step asks anything more.
        click("pushButton_Project_Close");
        QCOMPARE(disconnectPressed.count(), 1);
        QVERIFY(!projectIsOpen());
        QCOMPARE(probe->tabBar()->currentIndex(), 0);
        QCOMPARE(window->windowTitle(), QStringLiteral("RIZOR7031系统"));
        QVERIFY(!probe->tree()->isProjectOpen());
        QVERIFY(window->acceptDrops());
        QCOMPARE(prompt->shown.size(), 1);   // the file dialog only

        // The open dialog starts in the folder of the most recent project.
        prompt->expect(Prompt::Kind::OpenFile);
        click("pushButton_Project_Open");
        QCOMPARE(prompt->shown.last().kind, Prompt::Kind::OpenFile);
        QVERIFY(!projectIsOpen());
    }

    // The step typed on the settings page goes to the tree and into the
    // project file, and the page shows it again when the project is reopened
    // (after another project with the default step was open in between).
    void pointNoStepRoad()
    {
        // Each project starts with a step of 10 on the settings page.
        const QString file = path(QStringLiteral("step.VODEZ"));
        prompt->expectSaveFile(file);
        click("pushButton_Project_New");
        QVERIFY(projectIsOpen());
        auto* step = probe->named<QLineEdit>("PointNoStep");
        QCOMPARE(step->text(), QStringLiteral("10"));

        // The text is committed only by Return, and then reaches the tree as its PointNoStep
        // property.
        step->clear();
        QTest::keyClicks(step, QStringLiteral("2.5"));
        QTest::keyClick(step, Qt::Key_Return);
        QCOMPARE(probe->tree()->property("PointNoStep").toDouble(), 2.5);
        click("pushButton_Project_Close");
        {
            SideDb db(file);
            QCOMPARE(db.rows(QStringLiteral("SELECT PointNoStep FROM Data_Project")),
                     (QList<QVariantList>{{2.5}}));
        }

        // A second project shows the default again, so the page does not carry 2.5 over from the
        // one closed before.
        prompt->expectSaveFile(path(QStringLiteral("other.VODEZ")));
        click("pushButton_Project_New");
        QCOMPARE(step->text(), QStringLiteral("10"));
        QCOMPARE(probe->tree()->property("PointNoStep").toDouble(), 10.0);
        click("pushButton_Project_Close");

        // Reopening brings back 2.5 from the file without any warning box.
        prompt->expectOpenFile(file);
        click("pushButton_Project_Open");
        QVERIFY(projectIsOpen());
        QCOMPARE(step->text(), QStringLiteral("2.5"));
        QCOMPARE(probe->tree()->property("PointNoStep").toDouble(), 2.5);
        QCOMPARE(prompt->count(Prompt::Kind::Warning), 0);
    }

    // Two ways opening fails: a file without write permission, and a path whose folder does not
    // exist. Each gives its own error text.
    void openRefused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("text");
        QTest::newRow("read-only file") << "ro.VODEZ" << true << "工程文件属性为 *只读* ，请修改";
        QTest::newRow("folder missing") << "none/b.VODEZ" << false << "打开或创建工程文件失败，请重试！";
    }
    void openRefused()
    {
        QFETCH(QString, file);
        QFETCH(bool, readOnly);
        QFETCH(QString, text);
        // Only the read-only row creates the file, and then it removes write permission from owner
        // and group.
        const QString target = path(file);
        if (readOnly) {
            touched(file);
            QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup));
        }
        prompt->expectOpenFile(target);
        prompt->expect(Prompt::Kind::Critical);
        click("pushButton_Project_Open");
        QVERIFY(!projectIsOpen());
        QCOMPARE(prompt->count(Prompt::Kind::Critical), 1);
        QCOMPARE(prompt->shown.last().title, QStringLiteral("错误"));
        QCOMPARE(prompt->shown.last().text, text);
        // A refused file never enters the recent list.
        QVERIFY(recentShown().isEmpty());
    }

    // The nine files are made with DataModel_Index so they exist on disk, since entries whose
    // files are gone are dropped at start, as the last step shows.
    void recentProjectsAcrossStarts()
    {
        // Nine projects from earlier runs.
        QStringList nine;
        for (int i = 0; i < 9; ++i)
            nine << path(QStringLiteral("r%1.VODEZ").arg(i));
        {
            DataModel_Index maker;
            for (const QString& f : nine) {
                QVERIFY(maker.openProject(f));
                maker.closeProject();
            }
        }
        // Written and synced before build(), so the new window reads the list as at a fresh start.
        ProgramSettings ini;
        ini.saveRecentProjects(nine);
        ini.sync();
        build();
        QStringList expected = nine;
        QCOMPARE(recentShown(), expected);

        // A double click on the third opens it and moves it to the top.
        auto* list = probe->named<QListWidget>("RecentProject");
        // With r0..r8 the order becomes r2, r0, r1, r3 … r8.
        emit list->itemDoubleClicked(list->item(2));
        QVERIFY(projectIsOpen());
        expected.move(2, 0);
        QCOMPARE(recentShown(), expected);
        click("pushButton_Project_Close");

        // A new tenth project: the oldest drops out, nine remain.
        const QString fresh = path(QStringLiteral("new.VODEZ"));
        prompt->expectSaveFile(fresh);
        click("pushButton_Project_New");
        // The list holds nine: r8 falls off the end and new.VODEZ goes on top, giving new, r2, r0,
        // r1, r3 … r7.
        expected.removeLast();
        expected.prepend(fresh);
        QCOMPARE(recentShown(), expected);
        click("pushButton_Project_Close");

        // A project deleted since is not offered at the next start.
        QVERIFY(QFile::remove(expected.at(4)));
        build();
        expected.removeAt(4);
        QCOMPARE(recentShown(), expected);
    }

    // A recent project whose file has gone is not made anew: a box says so
    // and the entry leaves the list, also at the next start.
    void recentProjectGone()
    {
        // Both files exist while the window starts, so both are listed. The file is removed only
        // afterwards, between the listing and the double click.
        const QString kept = path(QStringLiteral("kept.VODEZ"));
        const QString gone = path(QStringLiteral("gone.VODEZ"));
        {
            DataModel_Index maker;
            for (const QString& f : {kept, gone}) {
                QVERIFY(maker.openProject(f));
                maker.closeProject();
            }
        }
        ProgramSettings ini;
        ini.saveRecentProjects({gone, kept});
        ini.sync();
        build();
        QCOMPARE(recentShown(), (QStringList{gone, kept}));
        QVERIFY(QFile::remove(gone));

        prompt->expect(Prompt::Kind::Critical).titled(QStringLiteral("错误"))
            .saying(QStringLiteral("工程文件不存在，已从最近工程中移除"));
        auto* list = probe->named<QListWidget>("RecentProject");
        // The double click shows the error, creates no file under the old name and takes the entry
        // off the list. The list written back keeps it off at the next build().
        emit list->itemDoubleClicked(list->item(0));
        QVERIFY(!projectIsOpen());
        QVERIFY(!QFile::exists(gone));
        QCOMPARE(recentShown(), QStringList{kept});
        build();
        QCOMPARE(recentShown(), QStringList{kept});
    }

    // None of these files exist beforehand. A drop opens a project only when the first URL is a
    // local file whose name ends in the project ending, in any case; the second URL is never
    // looked at.
    void drops_data()
    {
        QTest::addColumn<QList<QUrl> >("urls");
        QTest::addColumn<bool>("opens");
        const QUrl lower = QUrl::fromLocalFile(dir.filePath(QStringLiteral("lower.vodez")));
        QTest::newRow("lower-case ending") << QList<QUrl>{lower} << true;
        QTest::newRow("two files, the first opens")
            << QList<QUrl>{QUrl::fromLocalFile(dir.filePath(QStringLiteral("first.VODEZ"))),
                           QUrl::fromLocalFile(dir.filePath(QStringLiteral("second.txt")))}
            << true;
        QTest::newRow("second of two is the project")
            << QList<QUrl>{QUrl::fromLocalFile(dir.filePath(QStringLiteral("first.txt"))), lower} << false;
        QTest::newRow("not a file") << QList<QUrl>{QUrl(QStringLiteral("http://localhost/x.VODEZ"))} << false;
        QTest::newRow("no file at all") << QList<QUrl>{} << false;
    }
    // A drop that opens puts the first file on the recent list and shows no dialog. One that does
    // not shows exactly one critical box.
    void drops()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(bool, opens);
        QMimeData data;
        data.setUrls(urls);
        QVERIFY(data.hasUrls());
        if (!opens)
            prompt->expect(Prompt::Kind::Critical);
        drop(&data);
        QCOMPARE(projectIsOpen(), opens);
        if (opens) {
            QCOMPARE(recentShown(), QStringList{urls.first().toLocalFile()});
            QCOMPARE(prompt->shown.size(), 0);
        } else {
            QCOMPARE(prompt->shown.size(), 1);
            QCOMPARE(prompt->shown[0].kind, Prompt::Kind::Critical);
            QCOMPARE(prompt->shown[0].title, QStringLiteral("错误"));
            QCOMPARE(prompt->shown[0].text, QStringLiteral("请拖入正确的工程文件"));
        }
    }

    // Data without URLs is ignored without any dialog, unlike a URL drop that fails.
    void dropOfTextIsIgnored()
    {
        QMimeData data;
        data.setText(QStringLiteral("a.VODEZ"));
        drop(&data);
        QVERIFY(!projectIsOpen());
        QCOMPARE(prompt->shown.size(), 0);
    }

    // The export's box says whether it was written, and if not, why; a
    // failed export leaves an older file as it was, or says that it could
    // not.
    void usfExport_data()
    {
        // The file-size row is added only where FileSizeCap can work on the platform.
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("text");   // empty: written
        QTest::newRow("written") << "" << "";
        if (FileSizeCap::available)
            QTest::newRow("write fails") << "file size" << "导出失败，文件写入出错";
        QTest::newRow("disk full, written in place") << "disk full" << "导出失败，磁盘已满";
        QTest::newRow("disk full part way, beside the target") << "disk full beside" << "导出失败，磁盘已满";
        QTest::newRow("write error, written in place") << "write error" << "导出失败，文件写入出错";
        QTest::newRow("sync fails, beside the target") << "sync fails beside" << "导出失败，文件写入出错";
        QTest::newRow("older file not put back") << "damaged" << "导出失败，原文件已损坏";
        QTest::newRow("older file cut back while writes keep failing") << "cut back" << "导出失败，文件写入出错";
        QTest::newRow("project locked") << "locked" << "导出失败，工程文件不能读取";
        QTest::newRow("sounding too large to hold") << "too large" << "导出失败，内存不足";
    }
    // Each row gets its own project, named by its data tag, since the folder is shared across
    // rows.
    void usfExport()
    {
        QFETCH(QString, cause);
        QFETCH(QString, text);
        // A project with one sounding of two samples.
        const QString project = path(QStringLiteral("usf-%1.VODEZ").arg(QTest::currentDataTag()));
        {
            DataModel_Index writer;
            QVERIFY(writer.openProject(project));
            writer.dataUpload(sounding(2, 1700000000000));
            writer.dataSave(true);
            writer.closeProject();
        }
        // The project is opened in the tree directly, so the only dialogs are the export's save
        // dialog and its result box, hence the count of 2.
        QVERIFY(probe->tree()->openProject(project));
        const QString target = path(QStringLiteral("out.usf"));
        // out.usf is shared by all rows, so an earlier row's output is removed first.
        QFile::remove(target);
        // With a file too large for the process no older file is there.
        const QByteArray older = cause == QLatin1String("file size") ? QByteArray() : QByteArray("older export\n");
        if (!older.isEmpty()) {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(older);
        }
        prompt->expectSaveFile(target);
        prompt->expect(text.isEmpty() ? Prompt::Kind::Information : Prompt::Kind::Critical);
        QElapsedTimer took;
        took.start();
        {
            // Each fault lives only inside this scope, so disk faults, the lock and the size cap
            // are lifted before the checks read the target.
            std::unique_ptr<FileSizeCap> limit;
            std::unique_ptr<FullDisk> disk;
            std::unique_ptr<FaultyDisk> faulty;
            std::unique_ptr<FileLock> lock;
            if (cause == QLatin1String("file size"))
                limit = std::make_unique<FileSizeCap>(1);
            if (cause == QLatin1String("disk full"))
                disk = std::make_unique<FullDisk>(older.size());
            // Room for part of the new file: the write that meets the end of
            // it goes in part way without a word, and the next one fails.
            if (cause == QLatin1String("disk full beside"))
                disk = std::make_unique<FullDisk>(5, ExportRoad::BesideTarget);
            if (cause == QLatin1String("write error") || cause == QLatin1String("damaged")
                || cause == QLatin1String("cut back")) {
                // The room beyond the older file is written; the overwrite
                // then fails part way (at once, for "cut back", so that the
                // file is the older one with the new text's tail), and with
                // it, but for "write error", all that follows.
                FaultyDisk::Fault fault;
                fault.write = 2;
                fault.through = cause == QLatin1String("cut back") ? 0 : 5;
                fault.andAfter = cause != QLatin1String("write error");
                faulty = std::make_unique<FaultyDisk>(fault);
            }
            if (cause == QLatin1String("sync fails beside")) {
                FaultyDisk::Fault fault;
                // Only the first sync fails, and the export is written beside the target.
                fault.sync = 1;
                faulty = std::make_unique<FaultyDisk>(fault, ExportRoad::BesideTarget);
            }
            if (cause == QLatin1String("locked")) {
                // An exclusive lock on the project file, so the export cannot read it.
                lock = std::make_unique<FileLock>(project, QStringLiteral("exclusive"));
                QVERIFY(lock->held());
            }
            if (cause == QLatin1String("too large"))
                SetExportBufferLimit(16);
            auto restore = qScopeGuard([] { SetExportBufferLimit(0); });
            click("pushButton_Export_USF");
        }
        // The export has to give up within twice the store's busy timeout; for a locked project it
        // must fail rather than wait on.
        QVERIFY2(took.elapsed() < 2 * ProjectStore::kBusyTimeoutMs, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(prompt->shown.size(), 2);
        QCOMPARE(prompt->shown[0].kind, Prompt::Kind::SaveFile);
        const RecordingPrompt::Shown& box = prompt->shown[1];
        if (!text.isEmpty()) {
            QCOMPARE(box.kind, Prompt::Kind::Critical);
            QCOMPARE(box.title, QStringLiteral("导出数据"));
            QCOMPARE(box.text, text);
            // On failure there is no file if none was there before. The damaged row's file must
            // differ from the older text, and every other row must leave the older bytes as they
            // were.
            if (older.isEmpty())
                QVERIFY(!QFile::exists(target));
            else if (cause == QLatin1String("damaged"))
                QVERIFY(fileBytes(target) != older);
            else
                QCOMPARE(fileBytes(target), older);
        } else {
            QCOMPARE(box.kind, Prompt::Kind::Information);
            QCOMPARE(box.title, QStringLiteral("导出USF"));
            QCOMPARE(box.text, QStringLiteral("导出成功"));
            // Success is judged by the POINTS field of the written file.
            QVERIFY(fileBytes(target).contains("/POINTS:         "));
        }
    }

    // Qt's own dialog gives back the name as typed, where Windows' appends
    // the chosen filter's ending: the window appends it itself, so that a
    // new project is one the open dialog and a drop take. A project already
    // there under the whole name is opened as it is, as a New on any
    // existing project is.
    void saveDialogEnding_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("older");   // a project with one sounding is there under that name
        QTest::newRow("new project") << "pushButton_Project_New" << "survey1" << "survey1.VODEZ" << false;
        QTest::newRow("new project with another ending")
            << "pushButton_Project_New" << "survey1.txt" << "survey1.txt.VODEZ" << false;
        QTest::newRow("new project, ending in lower case")
            << "pushButton_Project_New" << "lower.vodez" << "lower.vodez" << false;
        // A project with one sounding already sits under the completed name, and New opens it as
        // it is, so the tree then shows that one sounding.
        QTest::newRow("new project, one there") << "pushButton_Project_New" << "kept" << "kept.VODEZ" << true;
        QTest::newRow("usf export") << "pushButton_Export_USF" << "typed" << "typed.usf" << false;
    }
    void saveDialogEnding()
    {
        QFETCH(QString, button);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QFETCH(bool, older);
#ifdef Q_OS_WIN
        // There the dialog itself appends it and gives the whole name, which
        // is taken as it is.
        typed = written;
#endif
        // The export row needs an open project with a sounding. The older row writes its project
        // under the completed name rather than the per-row one.
        const bool usf = button == QLatin1String("pushButton_Export_USF");
        const QString project = path(QStringLiteral("ending-%1.VODEZ").arg(QTest::currentDataTag()));
        if (usf || older) {
            DataModel_Index writer;
            QVERIFY(writer.openProject(older ? path(written) : project));
            writer.dataUpload(sounding(1, 1700000000000));
            writer.dataSave(true);
            writer.closeProject();
        }
        if (usf)
            QVERIFY(probe->tree()->openProject(project));

        prompt->expectSaveFile(path(typed));
        if (usf)
            prompt->expect(Prompt::Kind::Information).saying(QStringLiteral("导出成功"));
        click(qPrintable(button));
        // No queued answer is left over, and none was missing, so no question such as a replace
        // prompt came up beyond the ones queued.
        QCOMPARE(prompt->pending(), 0);
        QVERIFY(QFile::exists(path(written)));
        // The name as typed, without the ending, is never created.
        if (typed != written)
            QVERIFY(!QFile::exists(path(typed)));
        if (usf) {
            QVERIFY(fileBytes(path(written)).contains("/POINTS:         "));
            return;
        }
        // For a project only the save dialog showed. The title, the recent list and the tree all
        // use the completed name.
        QCOMPARE(prompt->shown.size(), 1);
        QVERIFY(projectIsOpen());
        QCOMPARE(window->windowTitle(), QStringLiteral("RIZOR7031系统 -- ") + path(written));
        QCOMPARE(recentShown(), QStringList{path(written)});
        QCOMPARE(probe->tree()->topLevelItemCount(), older ? 1 : 0);
    }

    // The export's whole name is already taken: it is replaced only when
    // the operator says so.
    void usfExportAsksBeforeReplacingTheCompletedName_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("replaced") << true;
        QTest::newRow("kept") << false;
    }
    void usfExportAsksBeforeReplacingTheCompletedName()
    {
        QFETCH(bool, replace);
        // The project has one sounding so the export has something to write.
        const QString project = path(QStringLiteral("ask-%1.VODEZ").arg(QTest::currentDataTag()));
        {
            DataModel_Index writer;
            QVERIFY(writer.openProject(project));
            writer.dataUpload(sounding(1, 1700000000000));
            writer.dataSave(true);
            writer.closeProject();
        }
        QVERIFY(probe->tree()->openProject(project));
        const QString older = path(QStringLiteral("taken.usf"));
        {
            QFile f(older);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("older text");
        }
#ifdef Q_OS_WIN
        // There the dialog asks about the whole name itself: it gives the
        // name when the operator agrees and nothing when not, and the
        // program asks nothing more.
        prompt->expectSaveFile(replace ? older : QString());
#else
        // Here the dialog returns the bare name. The program completes it to taken.usf, finds that
        // taken, and asks before replacing.
        prompt->expectSaveFile(path(QStringLiteral("taken")));
        prompt->expectQuestion(replace).titled(QStringLiteral("导出USF文件")).saying(QStringLiteral("文件已存在，是否覆盖？"));
#endif
        if (replace)
            prompt->expect(Prompt::Kind::Information).saying(QStringLiteral("导出成功"));
        click("pushButton_Export_USF");
        QCOMPARE(prompt->pending(), 0);
        if (replace)
            QVERIFY(fileBytes(older).contains("/POINTS:         "));
        else
            QCOMPARE(fileBytes(older), QByteArray("older text"));
        // Whatever the answer, the bare name is never written.
        QVERIFY(!QFile::exists(path(QStringLiteral("taken"))));
    }

    void developerMode_data()
    {
        QTest::addColumn<QStringList>("answers");   // empty: cancelled
        QTest::addColumn<bool>("on");
        QTest::newRow("right code") << QStringList{QStringLiteral(VODEZ_TEST_DEVELOPER_CODE)} << true;
        QTest::newRow("wrong code") << QStringList{QStringLiteral("x")} << false;
        QTest::newRow("cancelled") << QStringList{} << false;
    }
    void developerMode()
    {
        QFETCH(QStringList, answers);
        QFETCH(bool, on);
        // A project is opened first so the export button can show. The dialog record is then
        // cleared so that only the code prompt counts.
        prompt->expectSaveFile(path(QStringLiteral("dev.VODEZ")));
        click("pushButton_Project_New");
        QVERIFY(projectIsOpen());
        prompt->shown.clear();
        if (answers.isEmpty())
            prompt->expect(Prompt::Kind::Text);
        else
            prompt->expectText(answers.first());
        auto* fs = probe->named<QComboBox>("ParamFs");
        const int fsItems = fs->count();

        // Four clicks show nothing; the fifth shows the code prompt and resets the counter to 0.
        logoClicks(4);
        QCOMPARE(prompt->shown.size(), 0);
        logoClicks(1);
        QCOMPARE(prompt->shown.size(), 1);
        QCOMPARE(prompt->shown[0].kind, Prompt::Kind::Text);
        QCOMPARE(g_logoClicks, 0);
        QCOMPARE(visible("groupBox_StartTime"), on);
        QCOMPARE(visible("ContinueMode"), on);
        QCOMPARE(visible("pushButton_Export_USF"), on);
        // A 100 Hz item appears in the sample-rate box only after the right code.
        QCOMPARE(fs->findData(100.0) >= 0, on);

        // Any other click leaves the mode; the 100 Hz item stays.
        logoClicks(1);
        // The sixth click asks for no code; it just leaves the mode. With the right code the added
        // item stays, so the box keeps one item more.
        QCOMPARE(prompt->shown.size(), 1);
        QVERIFY(!visible("groupBox_StartTime"));
        QVERIFY(!visible("ContinueMode"));
        QVERIFY(!visible("pushButton_Export_USF"));
        QCOMPARE(fs->count(), on ? fsItems + 1 : fsItems);
    }

    // The export button needs both the mode and an open project; the mode alone shows the
    // start-time group only.
    void developerModeShowsExportOnlyWithAProject()
    {
        prompt->expectText(QStringLiteral(VODEZ_TEST_DEVELOPER_CODE));
        logoClicks(5);
        QVERIFY(visible("groupBox_StartTime"));
        QVERIFY(!visible("pushButton_Export_USF"));
        prompt->expectSaveFile(path(QStringLiteral("dev2.VODEZ")));
        click("pushButton_Project_New");
        QVERIFY(visible("pushButton_Export_USF"));
    }

    // The close button's values are on disk before the program ends: the
    // file itself is read, since settings objects of one process share
    // what is not written yet.
    void closeButtonWritesTheSettings()
    {
        // New followed by Close leaves one recent entry, which must be written as List1.
        const QString project = path(QStringLiteral("c.VODEZ"));
        prompt->expectSaveFile(project);
        click("pushButton_Project_New");
        click("pushButton_Project_Close");
        probe->collector()->SetDeviceIP_Send(QStringLiteral("127.0.17.9"));
        probe->collector()->SetDeviceIP_Recv(QStringLiteral("127.0.17.10"));
        // The close button must write the addresses set through the collector and the recent list
        // to the file itself.
        click("pushButton_Close");
        QFile file(ProgramSettings::kFileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.contains(QStringLiteral("SendIP=127.0.17.9")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("RecvIP=127.0.17.10")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("List1=") + project), qPrintable(text));
    }

    // The vertical layout puts a spacer in the app bar, the tab bar second in the central layout,
    // the data panel above a tree-and-project row, and the left layout as the last item of the
    // right one.
    void sampleLayoutVertical()
    {
        window->setSampleLayoutVertical();
        auto* appBar = window->findChild<QLayout*>(QStringLiteral("layout_AppBar"));
        QVERIFY(appBar->itemAt(1)->spacerItem());
        QCOMPARE(window->centralWidget()->layout()->indexOf(probe->tabBar()), 1);
        QLayout* sample = probe->named("page_Sample")->layout();
        QCOMPARE(sample->itemAt(0)->widget(), probe->named("widget_Data"));
        QLayout* lower = sample->itemAt(1)->layout();
        QVERIFY(lower);
        QCOMPARE(lower->itemAt(0)->widget(), probe->named("widget_Tree"));
        QCOMPARE(lower->itemAt(1)->widget(), probe->named("widget_Project"));
        auto* right = window->findChild<QLayout*>(QStringLiteral("Layout_Right"));
        QCOMPARE(right->itemAt(right->count() - 1)->layout(), window->findChild<QLayout*>(QStringLiteral("Layout_Left")));
        // The sampling page still holds its plots and panels.
        QVERIFY(probe->sampleGraph());
        QVERIFY(probe->named("widget_Data")->isAncestorOf(probe->sampleGraph()));
    }

    void plotFeeding()
    {
        // onGraph_Line is reached by name through the meta-object. A marker of -1 asks for a whole
        // line, a marker of 1 for a section.
        Graph_Lines* sample = probe->sampleGraph();
        Graph_Lines* line = probe->lineGraph();
        const QVector<QVector<double> > matrix{{1e-3, 1e-4, 1e-5}, {2e-3, 2e-4, 2e-5}};
        const QVector<double> points{10, 20, 30};
        const QVector<double> times{100, 200};

        // A whole line on the acquisition plot.
        QVERIFY(QMetaObject::invokeMethod(window.get(), "onGraph_Line", Q_ARG(QString, QStringLiteral("10线")),
                                          Q_ARG(QVector<double>, points), Q_ARG(QVector<double>, times),
                                          Q_ARG(QVector<QVector<double> >, matrix), Q_ARG(int, -1)));
        QVERIFY(!WindowProbe::onItsPage(line));
        QCOMPARE(WindowProbe::bottomTitle(sample), QStringLiteral("点位"));
        QCOMPARE(sample->title().text(), QStringLiteral("10线"));
        // A whole line draws one curve per row of the matrix, here two, under the title given and
        // with point numbers on the axis.
        QCOMPARE(WindowProbe::curves(sample).size(), 2);

        // The next live decay takes the axis title back.
        emit probe->calc()->newGraphData(QStringLiteral("0"), QVector<double>{10, 100, 1000},
                                         QVector<double>{1e-3, 1e-5, 1e-7}, 1.0);
        QCOMPARE(WindowProbe::bottomTitle(sample), QStringLiteral("衰减时间 / us"));

        // A section with a marker goes to the current-line plot.
        QVERIFY(QMetaObject::invokeMethod(window.get(), "onGraph_Line", Q_ARG(QString, QStringLiteral("10线")),
                                          Q_ARG(QVector<double>, points), Q_ARG(QVector<double>, times),
                                          Q_ARG(QVector<QVector<double> >, matrix), Q_ARG(int, 1)));
        QVERIFY(WindowProbe::onItsPage(line));
        // Selecting point 0 hides the current-line plot and selecting point 1 shows it again.
        emit probe->tree()->onSelectPoint(0);
        QVERIFY(!WindowProbe::onItsPage(line));
        emit probe->tree()->onSelectPoint(1);
        QVERIFY(WindowProbe::onItsPage(line));

        // Waveforms: one curve each; an unusable rate leaves the plot as it was.
        emit probe->calc()->newGraph_Send(25.0, QVector<double>{1, 2, 3, 4});
        QCOMPARE(WindowProbe::curves(probe->sendGraph()).size(), 1);
        const QwtPlotCurve* sendCurve = WindowProbe::curves(probe->sendGraph()).first();
        QCOMPARE(sendCurve->dataSize(), size_t(4));
        QCOMPARE(sendCurve->sample(0), QPointF(10, -1.5));
        // Rates of 0, -1 and 2e8 are sent to both waveform handlers, with the off rate negated
        // above 1e8 so that -2e8 is tried too. None of them changes the send curve, and none draws
        // an off curve.
        for (double fs : {0.0, -1.0, 2e8}) {
            emit probe->calc()->newGraph_Send(fs, QVector<double>{5, 5});
            emit probe->calc()->newGraph_Off(fs > 1e8 ? -fs : fs, QVector<double>{5, 5});
        }
        QCOMPARE(WindowProbe::curves(probe->sendGraph()).first()->sample(0), QPointF(10, -1.5));
        QVERIFY(WindowProbe::curves(probe->offGraph()).isEmpty());
        emit probe->calc()->newGraph_Off(1e6, QVector<double>{9, 8, 7, 6, 5, 5, 5, 5, 5});
        QCOMPARE(WindowProbe::curves(probe->offGraph()).first()->sample(0), QPointF(1, 4));
    }

    // In developer mode the turn-off plot shows the ramp correction; once the
    // mode is left the next waveform is plain again. At 1 MHz the ten samples
    // lie 1 us apart and end on a baseline of 0; the correction draws the
    // first three on a line through the fourth with 0.91 x the mean slope of
    // the second and third segments.
    void developerModeCorrectsTheTurnOff()
    {
        // The worked trace: the second and third segments fall by 2 and 3, a mean of -2.5, times
        // 0.91 gives a slope of -2.275. Through the fourth sample (3) the first three become
        // 9.825, 7.55 and 5.275; the fifth stays 1.
        const QVector<double> samples{9, 8, 6, 3, 1, 0, 0, 0, 0, 0};
        // The first five values of the plot's curve for those samples.
        auto drawn = [&] {
            emit probe->calc()->newGraph_Off(1e6, samples);
            const QList<const QwtPlotCurve*> curves = WindowProbe::curves(probe->offGraph());
            QVector<double> ys;
            // Anything other than exactly one curve yields an empty list, which never matches the
            // five expected values.
            if (curves.size() == 1)
                for (size_t i = 0; i < 5; ++i)
                    ys << curves.first()->sample(i).y();
            return ys;
        };
        // An empty text when the curve holds the expected values, else what it holds.
        auto differs = [&](const QVector<double>& expected) {
            const QVector<double> ys = drawn();
            bool same = ys.size() == expected.size();
            for (int i = 0; same && i < ys.size(); ++i)
                same = qFuzzyCompare(1.0 + ys[i], 1.0 + expected[i]);
            QStringList shown;
            for (double y : ys)
                shown << QString::number(y);
            return same ? QString() : QStringLiteral("drawn: ") + shown.join(' ');
        };
        const QVector<double> plain{9, 8, 6, 3, 1};
        QCOMPARE(differs(plain), QString());

        prompt->expectText(QStringLiteral(VODEZ_TEST_DEVELOPER_CODE));
        logoClicks(5);
        const double slope = -2.5 * 0.91;
        QCOMPARE(differs({3 - 3 * slope, 3 - 2 * slope, 3 - slope, 3, 1}), QString());

        // One more logo click leaves the mode, and the next waveform is drawn plain again.
        logoClicks(1);
        QCOMPARE(differs(plain), QString());
    }

    void fileDialogs_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("filter");
        QTest::newRow("new") << "pushButton_Project_New" << int(Prompt::Kind::SaveFile) << "创建工程"
                             << "RIZOR7031工程 (*.VODEZ)";
        QTest::newRow("open") << "pushButton_Project_Open" << int(Prompt::Kind::OpenFile) << "打开工程"
                              << "RIZOR7031工程 (*.VODEZ)";
        QTest::newRow("usf") << "pushButton_Export_USF" << int(Prompt::Kind::SaveFile) << "导出USF文件"
                             << "USF文件 (*.usf)";
    }
    void fileDialogs()
    {
        QFETCH(QString, button);
        QFETCH(int, kind);
        QFETCH(QString, caption);
        QFETCH(QString, filter);
        // The prompt checks the dialog's caption as its title and the file filter as its text.
        prompt->expect(Prompt::Kind(kind)).titled(caption).saying(filter);
        click(qPrintable(button));
        QCOMPARE(prompt->pending(), 0);
    }

    // The project dialogs start in the folder of the most recent project, or
    // in the working folder while the list is empty; the USF export always
    // starts in the working folder.
    void fileDialogFolders_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("withRecent");
        QTest::addColumn<bool>("inRecentFolder");
        const int save = int(Prompt::Kind::SaveFile);
        const int open = int(Prompt::Kind::OpenFile);
        QTest::newRow("new, no recent") << "pushButton_Project_New" << save << false << false;
        QTest::newRow("open, no recent") << "pushButton_Project_Open" << open << false << false;
        QTest::newRow("new, recent") << "pushButton_Project_New" << save << true << true;
        QTest::newRow("open, recent") << "pushButton_Project_Open" << open << true << true;
        QTest::newRow("usf, recent") << "pushButton_Export_USF" << save << true << false;
    }
    void fileDialogFolders()
    {
        QFETCH(QString, button);
        QFETCH(int, kind);
        QFETCH(bool, withRecent);
        QFETCH(bool, inRecentFolder);
        // The newest project always exists; the list itself is written only for rows with recent
        // entries. Rows without them keep the window from init(), whose settings were cleared, so
        // its list is empty.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("newest")) && QDir(dir.path()).mkpath(QStringLiteral("older")));
        const QString newest = touched(QStringLiteral("newest/n.VODEZ"));
        if (withRecent) {
            ProgramSettings ini;
            ini.saveRecentProjects({newest, touched(QStringLiteral("older/o.VODEZ"))});
            ini.sync();
            build();
            QCOMPARE(recentShown().size(), 2);
        }
        const QString recentFolder = dir.filePath(QStringLiteral("newest"));
        // The recent folder must differ from the working folder, or the rows could not tell the
        // two apart.
        QVERIFY(recentFolder != QDir::currentPath());

        prompt->expect(Prompt::Kind(kind));
        click(qPrintable(button));
        QCOMPARE(prompt->shown.size(), 1);
        // The folder comes from the list's first entry, the newest, never the older one; the
        // export ignores the list.
        QCOMPARE(prompt->shown[0].folder, inRecentFolder ? recentFolder : QDir::currentPath());
    }

    // Slots reached by name from outside keep their places in the window's
    // meta-object; the title-bar and list handlers are no slots.
    void slotsInOrder()
    {
        // Counting from methodOffset leaves out methods inherited from base classes, so only the
        // window's own slots are listed, in declaration order.
        const QMetaObject* meta = window->metaObject();
        QStringList methods;
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
            methods << QString::fromLatin1(meta->method(i).methodSignature());
        const QString section = QStringLiteral("QString,QVector<double>,QVector<double>,QVector<QVector<double> >");
        QCOMPARE(methods, (QStringList{QStringLiteral("on_pushButton_Project_New_clicked()"),
                                       QStringLiteral("on_pushButton_Project_Open_clicked()"),
                                       QStringLiteral("on_pushButton_Project_Close_clicked()"),
                                       QStringLiteral("on_pushButton_Export_USF_clicked()"),
                                       QStringLiteral("on_btn_Logo_clicked()"),
                                       QStringLiteral("onGraph_Line(%1,int)").arg(section),
                                       QStringLiteral("onGraph_Line(%1)").arg(section),
                                       QStringLiteral("onGraph_Error(QVector<double>,QVector<double>,bool)"),
                                       QStringLiteral("onGraph_Send(double,QVector<double>)"),
                                       QStringLiteral("onGraph_Off(double,QVector<double>)"),
                                       QStringLiteral("onSelectPoint(int)"),
                                       QStringLiteral("onSelectLine(int)"),
                                       QStringLiteral("openProject(QString)")}));
    }
};

// Widgets need a full application object, unlike the string test's core one.
QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
