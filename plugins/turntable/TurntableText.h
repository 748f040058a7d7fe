#pragma once
// Texts of the Turntable plug-in, translated in the "Turntable" context.

#include <QCoreApplication>
#include <QMessageBox>
#include <QString>

#include "kelvane/Kelvane.h"

inline QString turntableText(char const* text) { return QCoreApplication::translate("Turntable", text); }

// Why a frame size is refused (the rendered image would be too large).
inline QString turntableFrameTooLargeText(int width, int height, bool antialias) {
    return turntableText(antialias ? "Frames of %1 x %2 pixels are too large to render with antialiasing. Choose a "
                                     "smaller size or turn antialiasing off."
                                   : "Frames of %1 x %2 pixels are too large to render. Choose a smaller size.")
        .arg(width)
        .arg(height);
}

// A failure that stops the command: a critical message over the host's main window with one OK
// button and no default button.
inline void turntableCritical(QString const& title, QString const& text) {
    kelvane::Application* kernel = kelvane::Kernel();
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, kernel ? kernel->Interface()->MainWindow() : nullptr);
    box.setDefaultButton(QMessageBox::NoButton);
    box.exec();
}
