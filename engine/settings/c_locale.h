#pragma once

#include <locale.h>  // newlocale, uselocale

namespace modal {

/// Switches the calling thread to the C locale while it lives: texts the engine converts or
/// formats always carry a point, whatever locale the front end has set for the process.
class CLocaleScope {
public:
    CLocaleScope() : previous_(uselocale(CLocale())) {}

    ~CLocaleScope() { uselocale(previous_); }

    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    static locale_t CLocale() {
        static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
        return c_locale;
    }

    locale_t previous_;
};

}  // namespace modal
