#pragma once

// The application object: no exception passes through the event loop; one that reaches an
// event handler is shown with the program's name as caption.

#include <QApplication>

class TTavoApplication : public QApplication {
    Q_OBJECT
public:
    TTavoApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The parameters after the program name, with Qt's own options already taken out.
QStringList CommandLineParameters();
