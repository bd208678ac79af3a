#pragma once

#include <stdexcept>

#include <QtGlobal>

QT_FORWARD_DECLARE_CLASS(QImage)

namespace modal::ui {

/// The clipboard did not take a picture; the message is the one the error box shows.
class ClipboardError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Puts `picture` on the system clipboard. Throws ClipboardError when the clipboard does not
/// take it: on X11 that is when the X server does not make this program the owner of the
/// clipboard selection, so that another program keeps it and its content.
void CopyPictureToClipboard(const QImage& picture);

}  // namespace modal::ui
