#pragma once

// The About window and the start-up logo, with the program's own pictures.

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;

// "Version <v up to its last dot> Build <after it>"; empty keeps "Version 1.3 Build 125".
QString FormatVersionLabel(const QString& fileVersion);

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    static constexpr int HelpContext = 10000;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* FVersion = nullptr;
};

// Frameless, on top and centred; closes after delayMs of the running loop or at a click, then
// deletes itself (never touch it after it closed).
class TStartupLogo : public QWidget {
    Q_OBJECT
public:
    explicit TStartupLogo(int delayMs = 3000);
    static constexpr int HelpContext = 10200;
    // Shows it and paints it at once, before the rest of start-up runs.
    void ShowNow();
    // The window that takes the keyboard back when the logo closes (a click on the logo makes
    // the logo the active window, and its closing would leave no window active).
    void SetHandBackWindow(QWidget* window) { FHandBack = window; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Finish();
    QTimer FTimer;
    QPointer<QWidget> FHandBack;
    bool FClicked = false;
};
