#include "engine.h"

#include <utility>

namespace modal {

Engine::Engine(MessageLog& log, std::filesystem::path settings_path, std::string decimal_separator)
    : log_(log),
      settings_path_(std::move(settings_path)),
      decimal_separator_(std::move(decimal_separator)) {}

}  // namespace modal
