#include "clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "engine/settings/texts.h"

namespace modal::ui {

void CopyPictureToClipboard(const QImage& picture) {
    if (picture.isNull()) {
        // Only a picture too large for the memory left comes out null.
        throw std::runtime_error("Not enough memory for the picture");
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        throw ClipboardError(texts::kCannotOpenClipboard);
    }
    auto* data = new QMimeData;
    data->setImageData(picture);
    clipboard->setMimeData(data);  // the clipboard owns the data from here on
    // Qt reports no failure. The clipboard hands back the very data it was given only while
    // this program owns it; when the X server refused the ownership it answers for the
    // program that kept it.
    if (clipboard->mimeData() != data) {
        throw ClipboardError(texts::kCannotOpenClipboard);
    }
}

}  // namespace modal::ui
