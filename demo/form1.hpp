#pragma once

// The demonstration window: one Halvet object bound to the file named in the window, and one
// button for each use of it. Every outcome is shown in a message box or a list box.

#include <QWidget>
#include <array>
#include <memory>

#include "halvet/halvet.hpp"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class Form1 : public QWidget {
    Q_OBJECT

public:
    explicit Form1(QWidget* parent = nullptr);

private:
    void Form_Load();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void Command6_Click();
    void Command7_Click();

    // The one Halvet object of the window, made on first use.
    Halvet& Document();
    template <typename Use>
    bool Attempt(Use use);
    void ShowMessage(const QString& text);

    int Pixels(int twips) const;
    void Place(QWidget* control, int left, int top, int width, int height) const;
    QPushButton* MakeButton(const char* name, const QString& caption, int left, int top, int width,
                            int height);
    QLabel* MakeLabel(const char* name, const QString& caption, Qt::Alignment alignment, int left,
                      int top, int width, int height);
    QLineEdit* MakeTextBox(int index, const QString& text, int left, int top, int width,
                           int height);
    QListWidget* MakeList(const char* name, int left, int top, int width, int height);

    std::unique_ptr<Halvet> document_;
    double dotsPerInch_ = 96.0;

    std::array<QLineEdit*, 3> txt{};
    QLabel* Label = nullptr;
    QListWidget* List1 = nullptr;
    QListWidget* List2 = nullptr;
};
