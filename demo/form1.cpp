#include "form1.hpp"

#include <QByteArray>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QString>
#include <limits>
#include <string>
#include <string_view>

namespace {

// Captions and messages are the program's own; the texts reach Halvet as UTF-8.
const QString kProgramTitle = QStringLiteral("halvet-demo");
const QString kFailed = QStringLiteral("失敗しました");

constexpr double kTwipsPerInch = 1440.0;

std::string_view View(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A line of the separator: a strip filled with one colour of the palette, so it follows the
// system's colours.
QWidget* MakeLine(QWidget* parent, const char* name, QPalette::ColorRole colour) {
    auto* line = new QWidget(parent);
    line->setObjectName(QLatin1String(name));
    line->setAutoFillBackground(true);
    line->setBackgroundRole(colour);
    return line;
}

}  // namespace

Form1::Form1(QWidget* parent) : QWidget(parent) {
    // Twips follow the screen's logical DPI, as the fonts' points do, so the controls keep their
    // size relative to the text on any screen.
    if (const QScreen* shown = screen(); shown != nullptr) {
        dotsPerInch_ = shown->logicalDotsPerInch();
    }

    setWindowTitle(QStringLiteral("『Halvet』　の使い方"));
    // The face comes with Japanese Windows; elsewhere IPAGothic, the fixed-pitch Japanese Gothic
    // face Debian ships, stands in.
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic")});
    font.setPointSize(9);
    font.setWeight(QFont::Normal);
    setFont(font);
    resize(Pixels(8475), Pixels(4830));

    MakeLabel("Label1", QStringLiteral("INIファイルのパス"), Qt::AlignLeft, 120, 120, 1935, 255);
    Label = MakeLabel("Label", QStringLiteral("Test.ini"), Qt::AlignLeft, 120, 360, 3855, 255);
    Label->setFrameStyle(QFrame::Box | QFrame::Plain);
    Label->setLineWidth(1);
    QPushButton* Command6 = MakeButton("Command6", QStringLiteral("読み込み"), 120, 720, 1815, 495);
    QPushButton* Command7 = MakeButton("Command7", QStringLiteral("保存"), 2040, 720, 1935, 495);

    MakeLabel("Label2", QStringLiteral("セクション名"), Qt::AlignRight, 120, 1440, 1215, 255);
    txt[0] = MakeTextBox(0, QStringLiteral("せくしょん"), 1440, 1440, 2655, 270);
    MakeLabel("Label3", QStringLiteral("キー名"), Qt::AlignRight, 120, 1800, 1215, 255);
    txt[1] = MakeTextBox(1, QStringLiteral("きー"), 1440, 1800, 2655, 270);
    MakeLabel("Label4", QStringLiteral("値"), Qt::AlignRight, 120, 2160, 1215, 255);
    txt[2] = MakeTextBox(2, QStringLiteral("はくしょん（笑）"), 1440, 2160, 2655, 270);

    QPushButton* Command1 = MakeButton("Command1", QStringLiteral("設定"), 600, 2760, 2895, 495);
    QPushButton* Command2 = MakeButton("Command2", QStringLiteral("取得"), 600, 3360, 2895, 495);
    QPushButton* Command3 = MakeButton("Command3", QStringLiteral("削除"), 600, 3960, 2895, 495);

    // Two strips at one place: the narrower light one over the dark one looks like an etched
    // groove.
    QWidget* Line1 = MakeLine(this, "Line1", QPalette::WindowText);
    QWidget* Line2 = MakeLine(this, "Line2", QPalette::Base);
    const int lineLeft = Pixels(4200);
    const int lineTop = Pixels(120);
    const int lineHeight = Pixels(4680) - lineTop;
    Line1->setGeometry(lineLeft, lineTop, 2, lineHeight);
    Line2->setGeometry(lineLeft + 1, lineTop, 1, lineHeight);
    Line2->raise();

    List1 = MakeList("List1", 4440, 120, 1815, 3120);
    List2 = MakeList("List2", 6480, 120, 1815, 3120);
    QPushButton* Command4 =
        MakeButton("Command4", QStringLiteral("セクションの列挙"), 4440, 3360, 1815, 495);
    QPushButton* Command5 =
        MakeButton("Command5", QStringLiteral("キーの列挙"), 6480, 3360, 1815, 495);

    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &Form1::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &Form1::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &Form1::Command6_Click);
    connect(Command7, &QPushButton::clicked, this, &Form1::Command7_Click);

    setTabOrder(txt[0], txt[1]);
    setTabOrder(txt[1], txt[2]);
    setTabOrder(txt[2], Command1);
    setTabOrder(Command1, Command2);
    setTabOrder(Command2, Command3);
    setTabOrder(Command3, List1);
    setTabOrder(List1, List2);
    setTabOrder(List2, Command4);
    setTabOrder(Command4, Command5);
    setTabOrder(Command5, Command6);
    setTabOrder(Command6, Command7);
    txt[0]->setFocus();

    Form_Load();
}

// Halvet reports every outcome through its results, running out of memory included; the window's
// own work (Qt's texts and lists) may still throw, and that is shown as a failed use instead of
// ending the program. An exception must not cross into Qt's event loop, so every handler runs its
// work in here.
template <typename Use>
bool Form1::Attempt(Use use) {
    try {
        use();
        return true;
    } catch (...) {
    }
    ShowMessage(kFailed);
    return false;
}

void Form1::Form_Load() {
    Attempt([this] {
        const QByteArray path = Label->text().toUtf8();
        Document().Path(View(path));
    });
}

void Form1::Command1_Click() {
    bool set = false;
    const bool ran = Attempt([&] {
        const QByteArray section = txt[0]->text().toUtf8();
        const QByteArray key = txt[1]->text().toUtf8();
        const QByteArray value = txt[2]->text().toUtf8();
        set = Document().SetValue(View(section), View(key), View(value));
    });
    if (ran) {
        ShowMessage(set ? QStringLiteral("設定しました") : kFailed);
    }
}

void Form1::Command2_Click() {
    QString value;
    const bool ran = Attempt([&] {
        const QByteArray section = txt[0]->text().toUtf8();
        const QByteArray key = txt[1]->text().toUtf8();
        const QByteArray failed = kFailed.toUtf8();
        value = FromUtf8(Document().GetValue(View(section), View(key), View(failed)));
    });
    if (ran) {
        ShowMessage(value);
    }
}

void Form1::Command3_Click() {
    bool deleted = false;
    const bool ran = Attempt([&] {
        const QByteArray section = txt[0]->text().toUtf8();
        const QByteArray key = txt[1]->text().toUtf8();
        deleted = Document().Delete(View(section), View(key));
    });
    if (ran) {
        ShowMessage(deleted ? QStringLiteral("削除しました")
                            : QStringLiteral("削除に失敗しました"));
    }
}

void Form1::Command4_Click() {
    Attempt([this] {
        List1->clear();
        const std::int32_t count = Document().SectCount();
        for (std::int32_t i = 0; i < count; ++i) {
            List1->addItem(FromUtf8(Document().GetSect(i)));
        }
    });
}

void Form1::Command5_Click() {
    bool selected = true;
    const bool ran = Attempt([&] {
        List2->clear();
        const QList<QListWidgetItem*> items = List1->selectedItems();
        const int s = items.isEmpty() ? -1 : List1->row(items.front());
        if (s < 0) {
            selected = false;
            return;
        }
        // The count is the selected section's, the names those of the first section of its
        // name (the same one unless names repeat), found once rather than for every key.
        const std::int32_t count = Document().KeyCount(s);
        const std::int32_t named = Document().FindSect(Document().GetSect(s));
        for (std::int32_t k = 0; k < count; ++k) {
            List2->addItem(FromUtf8(Document().GetKey(named, k)));
        }
    });
    if (ran && !selected) {
        ShowMessage(QStringLiteral("セクションを選択してください"));
    }
}

void Form1::Command6_Click() {
    Attempt([this] { Document().Read(); });
}

void Form1::Command7_Click() {
    Attempt([this] { Document().Save(); });
}

void Form1::ShowMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, kProgramTitle, text, QMessageBox::Ok, this);
    // Shown as given: a value that looks like markup is still only text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

Halvet& Form1::Document() {
    if (!document_) {
        document_ = std::make_unique<Halvet>();
    }
    return *document_;
}

int Form1::Pixels(int twips) const { return qRound(twips * dotsPerInch_ / kTwipsPerInch); }

void Form1::Place(QWidget* control, int left, int top, int width, int height) const {
    control->setGeometry(Pixels(left), Pixels(top), Pixels(width), Pixels(height));
}

QPushButton* Form1::MakeButton(const char* name, const QString& caption, int left, int top,
                               int width, int height) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QLatin1String(name));
    Place(button, left, top, width, height);
    return button;
}

QLabel* Form1::MakeLabel(const char* name, const QString& caption, Qt::Alignment alignment,
                         int left, int top, int width, int height) {
    auto* label = new QLabel(caption, this);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(alignment | Qt::AlignVCenter);
    Place(label, left, top, width, height);
    return label;
}

// The text boxes form the group txt; index is the box's place in it.
QLineEdit* Form1::MakeTextBox(int index, const QString& text, int left, int top, int width,
                              int height) {
    auto* box = new QLineEdit(text, this);
    box->setObjectName(QStringLiteral("txt_%1").arg(index));
    // Qt cuts a line edit's text at 32767 characters; a long pasted value must reach the file
    // whole.
    box->setMaxLength(std::numeric_limits<int>::max());
    Place(box, left, top, width, height);
    return box;
}

QListWidget* Form1::MakeList(const char* name, int left, int top, int width, int height) {
    auto* list = new QListWidget(this);
    list->setObjectName(QLatin1String(name));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSortingEnabled(false);
    Place(list, left, top, width, height);
    return list;
}
