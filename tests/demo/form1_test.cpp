// The demonstration window driven through its real widgets, against a fresh working directory.

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QScreen>

#include "window_driver.hpp"

using halvet::test::ReadFile;
using halvet::test::WindowDriver;
using halvet::test::WriteFile;

namespace {

// Drives the demonstration window as a user would, by typing, clicking and selecting, and checks
// the messages shown, the two lists and the bytes saved. The tests go through a WindowDriver that
// is made before each one and destroyed after it. Click returns the texts of the messages that
// came up, so an empty list means that none did. The window edits a model in memory: reading fills
// it, saving writes it, and the lists show only what the last listing put there. Most tests
// therefore write the file, click read and then list before they select anything.
const QString kFile = QStringLiteral("Test.ini");

// The values are the numbers in the buttons' object names, Command1 to Command7.
enum Command {
    kSet = 1,
    kGet = 2,
    kDelete = 3,
    kListSections = 4,
    kListKeys = 5,
    kRead = 6,
    kSave = 7,
};

// There are 1440 twips to an inch, so at 96 dots per inch one pixel is 15 twips: 8475 becomes 565.
// At other resolutions the result is rounded to the nearest pixel.
int Pixels(const QWidget& window, int twips) {
    return qRound(twips * window.screen()->logicalDotsPerInch() / 1440.0);
}

}  // namespace

// Qt Test runs each private slot as a test, with init before and cleanup after it. A slot whose
// name ends in _data fills the table for the slot of that name, which then runs once for each row.
class Form1Test : public QObject {
    Q_OBJECT

private slots:
    // Also called for each data row, so no row sees the model or the files of the one before.
    void init() { driver_ = std::make_unique<WindowDriver>(); }

    // The faults are read while the window still exists. The driver is destroyed before the first
    // QVERIFY2, since a failed check returns at once and would otherwise keep the window alive
    // into the next test.
    void cleanup() {
        const QStringList faults = driver_->LookFaults();
        driver_.reset();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        QVERIFY2(QApplication::activeModalWidget() == nullptr, "a modal box is still open");
        // With the driver gone, a remaining top-level widget is a leak; its name goes into the
        // message.
        QVERIFY2(QApplication::topLevelWidgets().isEmpty(),
                 qPrintable(halvet::test::LeftoverWindows()));
    }

    void windowAtStart() {
        const Form1& window = driver_->Window();
        QCOMPARE(window.windowTitle(), QStringLiteral("『Halvet』　の使い方"));
        QCOMPARE(window.size(), QSize(Pixels(window, 8475), Pixels(window, 4830)));
        // The expected size as plain numbers, 8475 / 15 and 4830 / 15, so that an error in Pixels
        // itself would show at the common resolution.
        if (window.screen()->logicalDotsPerInch() == 96.0) {
            QCOMPARE(window.size(), QSize(565, 322));
        }
        // This is the family the window asks for. The system may lack it and use another, which is
        // why the glyph check below asks QFontInfo for the face really in use.
        QCOMPARE(window.font().families().value(0), QStringLiteral("ＭＳ ゴシック"));
        QCOMPARE(window.font().pointSize(), 9);
        QVERIFY(!window.font().bold() && !window.font().italic() && !window.font().underline());
        // Whatever face stands in must have the Japanese glyphs.
        const QString family = QFontInfo(window.font()).family();
        QVERIFY2(QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese),
                 qPrintable(family));

        QCOMPARE(driver_->Items(1), QStringList());
        QCOMPARE(driver_->Items(2), QStringList());
        QCOMPARE(driver_->List(1)->selectionMode(), QAbstractItemView::SingleSelection);
        QVERIFY(!driver_->List(1)->isSortingEnabled());
        // Opening the window must not create the file.
        QVERIFY(!QFile::exists(kFile));
    }

    // Each row is named after the control's object name. The rectangle holds left, top, width and
    // height in twips, and lists have no caption.
    void controls_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("twips");
        QTest::newRow("Label1") << "INIファイルのパス" << QRect(120, 120, 1935, 255);
        QTest::newRow("Label") << "Test.ini" << QRect(120, 360, 3855, 255);
        QTest::newRow("Command6") << "読み込み" << QRect(120, 720, 1815, 495);
        QTest::newRow("Command7") << "保存" << QRect(2040, 720, 1935, 495);
        QTest::newRow("Label2") << "セクション名" << QRect(120, 1440, 1215, 255);
        QTest::newRow("txt_0") << "せくしょん" << QRect(1440, 1440, 2655, 270);
        QTest::newRow("Label3") << "キー名" << QRect(120, 1800, 1215, 255);
        QTest::newRow("txt_1") << "きー" << QRect(1440, 1800, 2655, 270);
        QTest::newRow("Label4") << "値" << QRect(120, 2160, 1215, 255);
        QTest::newRow("txt_2") << "はくしょん（笑）" << QRect(1440, 2160, 2655, 270);
        QTest::newRow("Command1") << "設定" << QRect(600, 2760, 2895, 495);
        QTest::newRow("Command2") << "取得" << QRect(600, 3360, 2895, 495);
        QTest::newRow("Command3") << "削除" << QRect(600, 3960, 2895, 495);
        QTest::newRow("List1") << "" << QRect(4440, 120, 1815, 3120);
        QTest::newRow("List2") << "" << QRect(6480, 120, 1815, 3120);
        QTest::newRow("Command4") << "セクションの列挙" << QRect(4440, 3360, 1815, 495);
        QTest::newRow("Command5") << "キーの列挙" << QRect(6480, 3360, 1815, 495);
    }

    void controls() {
        QFETCH(QString, caption);
        QFETCH(QRect, twips);
        const Form1& window = driver_->Window();
        // The row's name serves as the key for the lookup.
        const auto* control = driver_->Find<QWidget>(QString::fromLatin1(QTest::currentDataTag()));
        QCOMPARE(control->parentWidget(), &window);
        // Each of the four numbers is rounded on its own. At 96 dots per inch Label1 becomes (8,
        // 8, 129, 17) from (120, 120, 1935, 255).
        QCOMPARE(control->geometry(),
                 QRect(Pixels(window, twips.left()), Pixels(window, twips.top()),
                       Pixels(window, twips.width()), Pixels(window, twips.height())));
        QVERIFY(control->isVisible());
        // Children must keep the window's font and not bring one of their own.
        QCOMPARE(control->font(), window.font());
        // The caption is compared through the class that has it. What is none of the three must be
        // a list, so an unexpected kind of control fails in the last branch.
        if (const auto* label = qobject_cast<const QLabel*>(control)) {
            QCOMPARE(label->text(), caption);
            QCOMPARE(label->focusPolicy(), Qt::NoFocus);
        } else if (const auto* button = qobject_cast<const QPushButton*>(control)) {
            QCOMPARE(button->text(), caption);
        } else if (const auto* box = qobject_cast<const QLineEdit*>(control)) {
            QCOMPARE(box->text(), caption);
        } else {
            QVERIFY(qobject_cast<const QListWidget*>(control) != nullptr);
        }
    }

    void labelsAlignAndFrame() {
        // alignment() also carries the vertical flags, so the horizontal one is masked out and not
        // compared for equality.
        QVERIFY(driver_->Find<QLabel>(QStringLiteral("Label1"))->alignment() & Qt::AlignLeft);
        for (const char* name : {"Label2", "Label3", "Label4"}) {
            QVERIFY2(driver_->Find<QLabel>(QString::fromLatin1(name))->alignment() & Qt::AlignRight,
                     name);
        }
        const auto* path = driver_->Find<QLabel>(QStringLiteral("Label"));
        QCOMPARE(path->frameShape(), QFrame::Box);
        QCOMPARE(path->lineWidth(), 1);
    }

    // The separator is drawn, not only placed: a dark column with a light one on its right.
    void separatorLooksEtched() {
        Form1& window = driver_->Window();
        const auto* dark = driver_->Find<QWidget>(QStringLiteral("Line1"));
        const auto* light = driver_->Find<QWidget>(QStringLiteral("Line2"));
        QCOMPARE(dark->focusPolicy(), Qt::NoFocus);
        // The dark line is two pixels wide and the light one is one. The light one has to lie over
        // the right half of the dark one, which the colours below prove.
        QCOMPARE(dark->width(), 2);
        QCOMPARE(light->width(), 1);
        QCOMPARE(dark->x(), Pixels(window, 4200));
        QCOMPARE(dark->y(), Pixels(window, 120));
        // QRect::bottom() is top + height - 1, so adding 1 gives the lower edge: 4680 twips, or
        // 312 at 96 dots per inch.
        QCOMPARE(dark->geometry().bottom() + 1, Pixels(window, 4680));

        // The picture has device pixels; sample the middle of each logical pixel.
        const QImage image = window.grab().toImage();
        // Takes a logical x and reads the picture at half the line's height. With a pixel ratio of
        // 2, x = 280 is sampled at 280.5 * 2 = 561, inside the second of its two device pixels and
        // off the border between columns.
        const auto colourAt = [&](int x) {
            const double ratio = image.devicePixelRatio();
            const double y = dark->geometry().center().y() + 0.5;
            return image.pixelColor(static_cast<int>((x + 0.5) * ratio),
                                    static_cast<int>(y * ratio));
        };
        QCOMPARE(colourAt(dark->x()), window.palette().color(QPalette::WindowText));
        QCOMPARE(colourAt(dark->x() + 1), window.palette().color(QPalette::Base));
        // The column to the left has the plain background, so the dark line is no wider than one
        // visible pixel on that side.
        QCOMPARE(colourAt(dark->x() - 1), window.palette().color(QPalette::Window));
    }

    void focusStartsInSectionBoxAndFollowsTabOrder() {
        Form1& window = driver_->Window();
        window.activateWindow();
        // Keyboard focus exists only in an active window, and activation may arrive later than the
        // call that asks for it.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(QApplication::focusWidget(), driver_->Txt(0));

        // The walk starts in txt_0, so txt_1 comes first, and txt_0 at the end proves that the
        // order closes into a circle after twelve steps.
        const QStringList expected = {"txt_1",    "txt_2",    "Command1", "Command2",
                                      "Command3", "List1",    "List2",    "Command4",
                                      "Command5", "Command6", "Command7", "txt_0"};
        QStringList visited;
        for (qsizetype step = 0; step < expected.size(); ++step) {
            // The key goes to whichever widget has the focus at that moment, so it is asked for
            // anew at each step.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, expected);
    }

    // Getting comes before saving to show that the value is already in the model. The full-width
    // "＝" belongs to the value; the plain "=" separates it from the key.
    void setThenGetAndSaveKeepTheTypedText() {
        driver_->Fill(QStringLiteral("日本語の節"), QStringLiteral("鍵"), QStringLiteral("値＝１"));
        QCOMPARE(driver_->Click(kSet), QStringList{"設定しました"});
        QCOMPARE(driver_->Click(kGet), QStringList{"値＝１"});
        QCOMPARE(driver_->Click(kSave), QStringList());
        QCOMPARE(ReadFile(kFile), QByteArray("[日本語の節]\r\n鍵=値＝１\r\n"));
    }

    void longPastedValueIsSavedWhole() {
        const QString value(40000, QLatin1Char('x'));
        // QLineEdit cuts text at its maximum length, 32767 by default. The 40000 characters arrive
        // in the file only if the window has raised that limit.
        driver_->Txt(2)->setText(value);  // as a paste would, past Qt's default limit
        QCOMPARE(driver_->Click(kSet), QStringList{"設定しました"});
        QCOMPARE(driver_->Click(kSave), QStringList());
        QCOMPARE(ReadFile(kFile), "[せくしょん]\r\nきー=" + value.toUtf8() + "\r\n");
    }

    // Nothing is typed here: the texts the boxes start with are enough for a set and a save.
    void startTextsSetAndSave() {
        QCOMPARE(driver_->Click(kSet), QStringList{"設定しました"});
        QCOMPARE(driver_->Click(kSave), QStringList());
        QCOMPARE(ReadFile(kFile), QByteArray("[せくしょん]\r\nきー=はくしょん（笑）\r\n"));
    }

    // The rows pair a model, the two boxes and a button with the one message expected. A get that
    // fails and a delete that fails have different texts.
    void messages_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("message");

        // [s] has ordinary, empty and markup values; [t] is there but has no keys.
        const QByteArray file = "[s]\r\nk=v\r\nempty=\r\nmarkup=<b>bold</b> &amp;\r\n[t]\r\n";
        const QByteArray none;
        // Wraps newRow so that rows can be written as plain literals. The types streamed must be
        // those of the columns, hence int{command} for the enum and fromUtf8 for the texts.
        const auto row = [](const char* name, const QByteArray& bytes, const char* section,
                            const char* key, Command command, const char* message) {
            QTest::newRow(name) << bytes << QString::fromUtf8(section) << QString::fromUtf8(key)
                                << int{command} << QString::fromUtf8(message);
        };
        row("get a value", file, "s", "k", kGet, "v");
        // A key with an empty value is found and shows an empty message, unlike a missing key in
        // the rows below.
        row("get an empty value", file, "s", "empty", kGet, "");
        // The tags and "&amp;" must come through as typed and not be taken for formatting.
        row("get markup unchanged", file, "s", "markup", kGet, "<b>bold</b> &amp;");
        row("get a missing key", file, "s", "x", kGet, "失敗しました");
        row("get from a missing section", file, "u", "k", kGet, "失敗しました");
        row("get with an empty key box", file, "s", "", kGet, "失敗しました");
        row("get from an empty model", none, "s", "k", kGet, "失敗しました");
        row("set into a read section", file, "s", "k", kSet, "設定しました");
        row("set with empty boxes", file, "", "", kSet, "設定しました");
        row("delete a key", file, "s", "k", kDelete, "削除しました");
        row("delete a missing key", file, "s", "x", kDelete, "削除に失敗しました");
        // The same section gives both results: a key name finds nothing to delete in [t], while an
        // empty key box deletes [t] itself.
        row("delete a key of a section without keys", file, "t", "k", kDelete,
            "削除に失敗しました");
        row("delete a section", file, "t", "", kDelete, "削除しました");
        row("delete a missing section", file, "u", "", kDelete, "削除に失敗しました");
        row("delete from an empty model", none, "s", "k", kDelete, "削除に失敗しました");
    }

    void messages() {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(int, command);
        QFETCH(QString, message);
        // With empty bytes no file is written and nothing is read, so the model stays empty.
        if (!file.isEmpty()) {
            WriteFile(kFile, file);
            QCOMPARE(driver_->Click(kRead), QStringList());
        }
        // The boxes start with texts of their own, so both are overwritten, also where a row wants
        // them empty.
        driver_->Type(0, section);
        driver_->Type(1, key);
        QCOMPARE(driver_->Click(command), QStringList{message});
        // Nothing is written without 保存.
        QCOMPARE(ReadFile(kFile), file);
    }

    void setAnEmptyValueThenGetShowsAnEmptyMessage() {
        driver_->Fill(QStringLiteral("s"), QStringLiteral("k"), QString());
        QCOMPARE(driver_->Click(kSet), QStringList{"設定しました"});
        // One message with no text, which differs from QStringList(), no message at all.
        QCOMPARE(driver_->Click(kGet), QStringList{""});
    }

    // Blanks are part of the names: "s" does not find " s ", and "k" does not find " k". Each
    // wrong name is tried with the other one right, so each get fails for one reason.
    void textsAreTakenUntrimmed() {
        driver_->Fill(QStringLiteral(" s "), QStringLiteral(" k"), QStringLiteral("v "));
        QCOMPARE(driver_->Click(kSet), QStringList{"設定しました"});
        driver_->Type(0, QStringLiteral("s"));
        QCOMPARE(driver_->Click(kGet), QStringList{"失敗しました"});
        driver_->Type(0, QStringLiteral(" s "));
        driver_->Type(1, QStringLiteral("k"));
        QCOMPARE(driver_->Click(kGet), QStringList{"失敗しました"});
        driver_->Type(1, QStringLiteral(" k"));
        QCOMPARE(driver_->Click(kGet), QStringList{"v "});
        QCOMPARE(driver_->Click(kSave), QStringList());
        // The blanks reach the file too, within the brackets, before the key and after the value.
        QCOMPARE(ReadFile(kFile), QByteArray("[ s ]\r\n k=v \r\n"));
    }

    // Both sections named a have to go. Listing shows that b alone is left, and the failed get of
    // z shows that the second a left no keys behind.
    void deleteWithEmptyKeyBoxRemovesEverySectionOfTheName() {
        WriteFile(kFile, "[a]\r\nx=1\r\n[b]\r\ny=2\r\n[a]\r\nz=3\r\n");
        QCOMPARE(driver_->Click(kRead), QStringList());
        driver_->Type(0, QStringLiteral("a"));
        // An empty key box turns the delete of one key into a delete of the whole section.
        driver_->Type(1, QString());
        QCOMPARE(driver_->Click(kDelete), QStringList{"削除しました"});
        QCOMPARE(driver_->Click(kListSections), QStringList());
        QCOMPARE(driver_->Items(1), QStringList{"b"});
        driver_->Type(1, QStringLiteral("z"));
        QCOMPARE(driver_->Click(kGet), QStringList{"失敗しました"});
    }

    void listSectionsInModelOrder() {
        QCOMPARE(driver_->Click(kListSections), QStringList());
        // An empty model lists nothing, and without a message.
        QCOMPARE(driver_->Items(1), QStringList());

        WriteFile(kFile, "; top\r\n[二]\r\nk=v\r\n[一]\r\n[二]\r\n[]\r\n");
        QCOMPARE(driver_->Click(kRead), QStringList());
        QCOMPARE(driver_->Items(1), QStringList());  // reading refreshes no list
        QCOMPARE(driver_->Click(kListSections), QStringList());
        // Namesakes and the section with an empty name each get a row, in the order of the file.
        // The list is neither sorted nor reduced to distinct names.
        QCOMPARE(driver_->Items(1), (QStringList{"二", "一", "二", ""}));

        // Setting, deleting and reading change the model, not the listing.
        driver_->Fill(QStringLiteral("新"), QStringLiteral("k"), QStringLiteral("v"));
        QCOMPARE(driver_->Click(kSet), QStringList{"設定しました"});
        WriteFile(kFile, "[only]\r\n");
        QCOMPARE(driver_->Click(kRead), QStringList());
        QCOMPARE(driver_->Items(1), (QStringList{"二", "一", "二", ""}));
        QCOMPARE(driver_->Click(kListSections), QStringList());
        // Reading replaced the model as a whole: the section set just before is gone along with
        // the old ones.
        QCOMPARE(driver_->Items(1), QStringList{"only"});
    }

    // Keys can be listed only after read, list and select, in that order, as the selection is a
    // row of the section list.
    void listKeysOfTheSelectedSection() {
        WriteFile(kFile, "[a]\r\nx=1\r\ny=2\r\n[empty]\r\n; note\r\n[b]\r\nz=3\r\n");
        QCOMPARE(driver_->Click(kRead), QStringList());
        QCOMPARE(driver_->Click(kListSections), QStringList());

        // The first number picks the list and the second the row, counted from 0.
        driver_->Select(1, 0);
        QCOMPARE(driver_->Click(kListKeys), QStringList());
        QCOMPARE(driver_->Items(2), (QStringList{"x", "y"}));

        driver_->Select(1, 2);
        QCOMPARE(driver_->Click(kListKeys), QStringList());
        // The keys of [a] are replaced, not added to.
        QCOMPARE(driver_->Items(2), QStringList{"z"});

        // A section without keys empties the list quietly.
        driver_->Select(1, 1);
        QCOMPARE(driver_->Click(kListKeys), QStringList());
        QCOMPARE(driver_->Items(2), QStringList());
    }

    void listKeysWithoutSelectionAsksForASection() {
        // A fresh window has no selection, so the click gives a request and leaves the key list
        // empty.
        QCOMPARE(driver_->Click(kListKeys), QStringList{"セクションを選択してください"});
        QCOMPARE(driver_->Items(2), QStringList());

        WriteFile(kFile, "[a]\r\nx=1\r\n");
        QCOMPARE(driver_->Click(kRead), QStringList());
        QCOMPARE(driver_->Click(kListSections), QStringList());
        driver_->Select(1, 0);
        QCOMPARE(driver_->Click(kListKeys), QStringList());
        QCOMPARE(driver_->Items(2), QStringList{"x"});

        // Listing the sections again clears the selection, and the old keys go too.
        QCOMPARE(driver_->Click(kListSections), QStringList());
        // The section has the same name as before, but the new listing made new rows, so the user
        // has to select again.
        QCOMPARE(driver_->Click(kListKeys), QStringList{"セクションを選択してください"});
        QCOMPARE(driver_->Items(2), QStringList());

        // So does taking the selection away with Ctrl+click.
        driver_->Select(1, 0);
        QCOMPARE(driver_->Click(kListKeys), QStringList());
        QListWidget* sections = driver_->List(1);
        // The click goes to the viewport, which receives an item view's mouse events and whose
        // coordinates visualItemRect uses. Ctrl on a selected row deselects it.
        QTest::mouseClick(sections->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          sections->visualItemRect(sections->item(0)).center());
        QCOMPARE(driver_->Click(kListKeys), QStringList{"セクションを選択してください"});
        QCOMPARE(driver_->Items(2), QStringList());
    }

    // Row 2 stays selected while the new file has a single section. Although that section is again
    // [c], it is now at index 0, so the row points past the end. The result is an emptied key list
    // and no message.
    void listKeysOfAStaleSelectionShowsNothing() {
        WriteFile(kFile, "[a]\r\nx=1\r\n[b]\r\ny=2\r\n[c]\r\nz=3\r\n");
        QCOMPARE(driver_->Click(kRead), QStringList());
        QCOMPARE(driver_->Click(kListSections), QStringList());
        driver_->Select(1, 2);
        QCOMPARE(driver_->Click(kListKeys), QStringList());
        QCOMPARE(driver_->Items(2), QStringList{"z"});

        WriteFile(kFile, "[c]\r\nz=3\r\n");
        QCOMPARE(driver_->Click(kRead), QStringList());
        QCOMPARE(driver_->Click(kListKeys), QStringList());
        QCOMPARE(driver_->Items(2), QStringList());
    }

    // The count comes from the selected section, the names from the first section of its name.
    void listKeysOfALaterNamesakeShowsTheFirstOnesKeys() {
        WriteFile(kFile, "[a]\r\nx=1\r\n[a]\r\np=1\r\nq=2\r\nr=3\r\n");
        QCOMPARE(driver_->Click(kRead), QStringList());
        QCOMPARE(driver_->Click(kListSections), QStringList());
        driver_->Select(1, 1);
        QCOMPARE(driver_->Click(kListKeys), QStringList());
        // The second [a] has three keys, hence three rows. Its namesake in front has only x, so
        // the two names after it come back empty.
        QCOMPARE(driver_->Items(2), (QStringList{"x", "", ""}));
    }

    // Selecting changes the selection only; the keys appear when their button is clicked.
    void clickingAnItemRunsNothing() {
        WriteFile(kFile, "[a]\r\nx=1\r\n");
        QCOMPARE(driver_->Click(kRead), QStringList());
        QCOMPARE(driver_->Click(kListSections), QStringList());
        driver_->Select(1, 0);
        QCOMPARE(driver_->List(1)->selectedItems().size(), 1);
        QCOMPARE(driver_->Items(2), QStringList());
    }

    void readAndSaveShowNothingEvenWhenTheyFail() {
        // A missing file, and a 0-byte one, leave the model as it was.
        QCOMPARE(driver_->Click(kRead), QStringList());
        WriteFile(kFile, QByteArray());
        QCOMPARE(driver_->Click(kRead), QStringList());
        QCOMPARE(driver_->Click(kListSections), QStringList());
        // Neither read brought in a section, and neither showed a message.
        QCOMPARE(driver_->Items(1), QStringList());

        QCOMPARE(driver_->Click(kSet), QStringList{"設定しました"});
        QVERIFY(QFile::remove(kFile));
        // A directory with the file's name makes the save fail on any platform. The 0-byte file
        // has to be removed first, as the two cannot share the name.
        QVERIFY(QDir::current().mkdir(kFile));
        QCOMPARE(driver_->Click(kSave), QStringList());
        QVERIFY(QDir::current().rmdir(kFile));
        // The failed save kept the model, so once the directory is gone the same click writes
        // everything.
        QCOMPARE(driver_->Click(kSave), QStringList());
        QCOMPARE(ReadFile(kFile), QByteArray("[せくしょん]\r\nきー=はくしょん（笑）\r\n"));
    }

    // The model differs from the file by a changed value and a deleted section when the window
    // closes. The text uses LF, so even a rewrite that only changed line ends would show.
    void closingAfterEditsWithoutSavingLeavesTheFileUnchanged() {
        const QByteArray original = "; settings\n[s]\nk=old\n\n[t]\nu=1\n";
        WriteFile(kFile, original);
        QCOMPARE(driver_->Click(kRead), QStringList());
        driver_->Fill(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("new"));
        QCOMPARE(driver_->Click(kSet), QStringList{"設定しました"});
        // With the key box empty, the delete takes the whole of [t].
        driver_->Fill(QStringLiteral("t"), QString(), QString());
        QCOMPARE(driver_->Click(kDelete), QStringList{"削除しました"});
        // Closing comes before the comparison, so a save made while closing would be caught.
        driver_->CloseWindow();
        QCOMPARE(ReadFile(kFile), original);
    }

    // The same rule where no file exists yet: a set alone does not bring one into being.
    void closingWithoutSavingCreatesNoFile() {
        QCOMPARE(driver_->Click(kSet), QStringList{"設定しました"});
        driver_->CloseWindow();
        QVERIFY(!QFile::exists(kFile));
    }

    // After the slots, which moc reads as far as the next access specifier.
private:  // NOLINT(readability-redundant-access-specifiers)
    // Holds the window from init to cleanup. It is empty between tests, so only slots that run in
    // between may use it.
    std::unique_ptr<WindowDriver> driver_;
};

// Supplies main with the application object that widgets need. The .moc file is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(Form1Test)
#include "form1_test.moc"
