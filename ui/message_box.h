#pragma once

#include <QMessageBox>

namespace modal::ui {

/// Shows a modal message box with the application title as its caption, `icon`, `text` and
/// one OK button (both the default and the escape button), centred on the screen.
void ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& text);

}  // namespace modal::ui
