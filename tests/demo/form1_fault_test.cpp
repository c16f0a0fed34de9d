// A Halvet call that throws (here: running out of memory) shows "失敗しました", and the window
// goes on working.

#include <atomic>
#include <cstdlib>
#include <new>

#include "window_driver.hpp"

using halvet::test::WindowDriver;
using halvet::test::WriteFile;

namespace {

// Armed just before the window's handler calls Halvet, so that Halvet's next allocation fails.
std::atomic<bool> failNextAllocation{false};
std::atomic<int> failedAllocations{0};

void* Allocate(std::size_t size) {
    if (failNextAllocation.exchange(false)) {
        ++failedAllocations;
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

}  // namespace

// Every plain form of new and delete is replaced, so that all memory goes through malloc and free
// and the sanitizers see matching pairs.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t /*unused*/) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t /*unused*/) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t& /*unused*/) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t& /*unused*/) noexcept {
    std::free(memory);
}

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
        failNextAllocation = false;
        const QStringList faults = driver_->LookFaults();
        driver_.reset();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        QVERIFY2(QApplication::topLevelWidgets().isEmpty(),
                 qPrintable(halvet::test::LeftoverWindows()));
    }

    // Each row: what the click shows when Halvet works, and when its first allocation fails.
    void failedCallShowsFailure_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("clearedList");
        QTest::addColumn<QStringList>("working");
        const int none = 0;
        QTest::newRow("set") << int{kSet} << none << QStringList{"設定しました"};
        QTest::newRow("get") << int{kGet} << none << QStringList{"長い値ですよ長い値ですよ"};
        QTest::newRow("list sections") << int{kListSections} << 1 << QStringList();
        QTest::newRow("list keys") << int{kListKeys} << 2 << QStringList();
        QTest::newRow("read") << int{kRead} << none << QStringList();
    }

    void failedCallShowsFailure() {
        QFETCH(int, command);
        QFETCH(int, clearedList);
        QFETCH(QStringList, working);
        // Names and values long enough that no short-string buffer saves Halvet an allocation.
        WriteFile(QStringLiteral("Test.ini"),
                  "[長い名前のせくしょん]\r\n長いキーの名前です=1\r\n"
                  "[せくしょん]\r\nきー=長い値ですよ長い値ですよ\r\n");
        QCOMPARE(driver_->Click(kRead), QStringList());
        QCOMPARE(driver_->Click(kListSections), QStringList());
        driver_->Select(1, 0);

        // released comes right before clicked, which runs the handler; the listing handlers clear
        // their list before they call Halvet, and the list's model reset ends the clearing.
        const auto arm = [] { failNextAllocation = true; };
        auto* button = driver_->Find<QPushButton>(QStringLiteral("Command%1").arg(command));
        const QMetaObject::Connection arming =
            clearedList == 0 ? QObject::connect(button, &QPushButton::released, arm)
                             : QObject::connect(driver_->List(clearedList)->model(),
                                                &QAbstractItemModel::modelReset, arm);
        QCOMPARE(driver_->Click(command), QStringList{"失敗しました"});
        QObject::disconnect(arming);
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

private:
    std::unique_ptr<WindowDriver> driver_;
};

QTEST_MAIN(Form1FaultTest)
#include "form1_fault_test.moc"
