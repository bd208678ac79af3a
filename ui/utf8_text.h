#pragma once

#include <QString>

namespace modal::ui {

/// One of the system's own texts, held in UTF-8, as Qt shows it.
inline QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace modal::ui
