// Running out of memory in a click (Halvet's allocation or the window's own) never ends the
// program: Halvet answers with its failure result, the window shows what that result means, a
// throw from the window's own code shows "失敗しました", and the window goes on working.

#include "failing_allocator.hpp"
#include "window_driver.hpp"

using halvet::test::failedAllocations;
using halvet::test::WindowDriver;
using halvet::test::WriteFile;

namespace {

enum Command { kSet = 1, kGet = 2, kListSections = 4, kListKeys = 5, kRead = 6 };

}  // namespace

class Form1FaultTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        driver_ = std::make_unique<WindowDriver>();
        failedAllocations = 0;
    }

    void cleanup() {
        halvet::test::StopFailingAllocations();
        const QStringList faults = driver_->LookFaults();
        driver_.reset();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        QVERIFY2(QApplication::topLevelWidgets().isEmpty(),
                 qPrintable(halvet::test::LeftoverWindows()));
    }

    // Each row: what the click shows when Halvet works, and when its first allocation fails: a
    // SetValue that fails says so, a GetValue gives the window's default "失敗しました", a name
    // that cannot be copied lists as "", and a failed Read shows nothing, as a missing file does.
    void failedCallShowsFailure_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("clearedList");
        QTest::addColumn<QStringList>("working");
        QTest::addColumn<QStringList>("failing");
        const int none = 0;
        const QStringList failed{"失敗しました"};
        QTest::newRow("set") << int{kSet} << none << QStringList{"設定しました"} << failed;
        QTest::newRow("get") << int{kGet} << none << QStringList{"長い値ですよ長い値ですよ"}
                             << failed;
        QTest::newRow("list sections") << int{kListSections} << 1 << QStringList() << QStringList();
        QTest::newRow("list keys") << int{kListKeys} << 2 << QStringList() << QStringList();
        QTest::newRow("read") << int{kRead} << none << QStringList() << QStringList();
    }

    void failedCallShowsFailure() {
        QFETCH(int, command);
        QFETCH(int, clearedList);
        QFETCH(QStringList, working);
        QFETCH(QStringList, failing);
        // Names and values long enough that no short-string buffer saves Halvet an allocation.
        WriteFile(QStringLiteral("Test.ini"),
                  "[長い名前のせくしょん]\r\n長いキーの名前です=1\r\n"
                  "[せくしょん]\r\nきー=長い値ですよ長い値ですよ\r\n");
        QCOMPARE(driver_->Click(kRead), QStringList());
        QCOMPARE(driver_->Click(kListSections), QStringList());
        driver_->Select(1, 0);

        // released comes right before clicked, which runs the handler; the listing handlers clear
        // their list before they call Halvet, and the list's model reset ends the clearing.
        const auto arm = [] { halvet::test::FailAllocationAfter(0); };
        auto* button = driver_->Find<QPushButton>(QStringLiteral("Command%1").arg(command));
        const QMetaObject::Connection arming =
            clearedList == 0 ? QObject::connect(button, &QPushButton::released, arm)
                             : QObject::connect(driver_->List(clearedList)->model(),
                                                &QAbstractItemModel::modelReset, arm);
        const QStringList shown = driver_->Click(command);
        QObject::disconnect(arming);
        QCOMPARE(shown, failing);
        QCOMPARE(failedAllocations.load(), 1);

        // The window and its document are still whole.
        QCOMPARE(driver_->Click(kListSections), QStringList());
        QCOMPARE(driver_->Items(1), (QStringList{"長い名前のせくしょん", "せくしょん"}));
        driver_->Select(1, 0);
        QCOMPARE(driver_->Click(command), working);
        driver_->Type(2, QStringLiteral("後の値"));
        QCOMPARE(driver_->Click(kSet), QStringList{"設定しました"});
        QCOMPARE(driver_->Click(kGet), QStringList{"後の値"});
    }

    // After the slots, which moc reads as far as the next access specifier.
private:  // NOLINT(readability-redundant-access-specifiers)
    std::unique_ptr<WindowDriver> driver_;
};

QTEST_MAIN(Form1FaultTest)
#include "form1_fault_test.moc"
