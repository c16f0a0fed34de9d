#pragma once

// Drives a real Form1 the way a user does: typing, clicking and selecting through QTest, and
// reading and closing each modal message box a click opens.

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "form1.hpp"

namespace halvet::test {

inline const QString kProgramTitle = QStringLiteral("halvet-demo");

// What one message box showed, and what was wrong with its look, if anything.
struct ShownBox {
    QString text;
    QString fault;
};

// Closes every modal message box that appears while it lives with the box's OK button. A box is
// modal, so the click that opens it returns only after the box is closed; the timer finds it from
// inside the box's own event loop.
class MessageBoxCloser {
public:
    MessageBoxCloser() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { CloseActiveBox(); });
        timer_.start();
    }

    [[nodiscard]] const QList<ShownBox>& Boxes() const { return boxes_; }

private:
    void CloseActiveBox() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        boxes_.append({box->text(), LookFault(*box)});
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        if (ok != nullptr) {
            QTest::mouseClick(ok, Qt::LeftButton);
        }
        if (box->isVisible()) {
            box->done(QMessageBox::Ok);  // never leave a test hanging on a box without OK
        }
    }

    static QString LookFault(const QMessageBox& box) {
        QStringList faults;
        if (box.buttons().size() != 1 || box.standardButtons() != QMessageBox::Ok) {
            faults << QStringLiteral("buttons other than one OK");
        }
        if (box.icon() != QMessageBox::NoIcon || !box.iconPixmap().isNull()) {
            faults << QStringLiteral("an icon");
        }
        if (box.windowTitle() != kProgramTitle) {
            faults << QStringLiteral("caption '%1'").arg(box.windowTitle());
        }
        if (box.windowModality() != Qt::ApplicationModal) {
            faults << QStringLiteral("not application modal");
        }
        if (box.textFormat() != Qt::PlainText) {
            faults << QStringLiteral("text not shown as plain text");
        }
        return faults.join(QStringLiteral(", "));
    }

    QTimer timer_;
    QList<ShownBox> boxes_;
};

// One window per test, in a fresh temporary working directory, so that "Test.ini" is the test's
// own file.
class WindowDriver {
public:
    WindowDriver() : previousDirectory_(QDir::currentPath()) {
        if (!directory_.isValid() || !QDir::setCurrent(directory_.path())) {
            qFatal("cannot make a temporary working directory");
        }
        window_ = std::make_unique<Form1>();
        window_->show();
    }
    WindowDriver(const WindowDriver&) = delete;
    WindowDriver& operator=(const WindowDriver&) = delete;
    ~WindowDriver() {
        window_.reset();
        QDir::setCurrent(previousDirectory_);
    }

    [[nodiscard]] Form1& Window() const { return *window_; }
    void CloseWindow() {
        window_->close();
        window_.reset();
    }

    template <typename Control>
    [[nodiscard]] Control* Find(const QString& name) const {
        auto* control = window_->findChild<Control*>(name);
        if (control == nullptr) {
            qFatal("no control %s", qPrintable(name));
        }
        return control;
    }
    [[nodiscard]] QLineEdit* Txt(int index) const {
        return Find<QLineEdit>(QStringLiteral("txt_%1").arg(index));
    }
    [[nodiscard]] QListWidget* List(int number) const {
        return Find<QListWidget>(QStringLiteral("List%1").arg(number));
    }

    // Replaces the text of a box as typed: select all, delete, then one key press per character.
    // QTest::keyClicks only types Latin-1, so the characters go in as the key events' text.
    void Type(int index, const QString& text) const {
        QLineEdit* box = Txt(index);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Delete);
        for (const QChar character : text) {
            QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(character),
                                Qt::NoModifier);
        }
    }
    void Fill(const QString& section, const QString& key, const QString& value) const {
        Type(0, section);
        Type(1, key);
        Type(2, value);
    }

    // Clicks CommandN and returns the texts of the message boxes the click opened.
    QStringList Click(int command) {
        MessageBoxCloser closer;
        QTest::mouseClick(Find<QPushButton>(QStringLiteral("Command%1").arg(command)),
                          Qt::LeftButton);
        QStringList texts;
        for (const ShownBox& box : closer.Boxes()) {
            texts << box.text;
            if (!box.fault.isEmpty()) {
                lookFaults_ << QStringLiteral("'%1': %2").arg(box.text, box.fault);
            }
        }
        return texts;
    }

    // Selects an item with the mouse, as a user does.
    void Select(int list, int row) const {
        QListWidget* widget = List(list);
        QListWidgetItem* item = widget->item(row);
        if (item == nullptr) {
            qFatal("List%d has no row %d", list, row);
        }
        QTest::mouseClick(widget->viewport(), Qt::LeftButton, Qt::NoModifier,
                          widget->visualItemRect(item).center());
    }

    [[nodiscard]] QStringList Items(int list) const {
        QStringList items;
        const QListWidget* widget = List(list);
        for (int row = 0; row < widget->count(); ++row) {
            items << widget->item(row)->text();
        }
        return items;
    }

    [[nodiscard]] const QStringList& LookFaults() const { return lookFaults_; }

private:
    QString previousDirectory_;
    QTemporaryDir directory_;
    std::unique_ptr<Form1> window_;
    QStringList lookFaults_;
};

inline void WriteFile(const QString& name, const QByteArray& bytes) {
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        qFatal("cannot write %s", qPrintable(name));
    }
}

inline QByteArray ReadFile(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// No window or message box may outlive its test.
inline QString LeftoverWindows() {
    QStringList names;
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        names << QStringLiteral("%1 '%2'").arg(
            QString::fromLatin1(widget->metaObject()->className()), widget->windowTitle());
    }
    return names.join(QStringLiteral(", "));
}

}  // namespace halvet::test
