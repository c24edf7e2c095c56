#pragma once
// One QApplication for a test program (offscreen under ctest).

#include <QApplication>

QApplication& TestApp();
