#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QLocale>

#include "ui/map_dialog.h"

namespace modal::testing {

/// Types `request` into the map dialog's fields, as a user does.
inline void Type(ui::MapDialog& dialog, const ui::MapRequest& request) {
    auto* key = dialog.findChild<QComboBox*>("MapKey");
    key->setCurrentIndex(key->findText(request.key));
    dialog.findChild<QLineEdit*>("MapFrom")->setText(request.from);
    dialog.findChild<QLineEdit*>("MapTo")->setText(request.to);
    dialog.findChild<QLineEdit*>("MapStep")->setText(request.step);
}

/// The map over part from 0.005 to 0.1 by 0.001, written with the system's decimal point.
inline ui::MapRequest PartMapRequest() {
    const QString point = QLocale::system().decimalPoint();
    return {"part", QString("0.005").replace(".", point), QString("0.1").replace(".", point),
            QString("0.001").replace(".", point)};
}

}  // namespace modal::testing
