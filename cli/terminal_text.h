#pragma once

#include "engine/settings/shown_text.h"

namespace modal::cli {

using modal::Printable;
using modal::ShownPath;

}  // namespace modal::cli
