#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/float_faults.h"
#include "engine/engine.h"
#include "tests/support/temp_file.h"

namespace modal::testing {

/// An engine reading a settings file the test writes, logging into a list of lines.
class EngineTest : public ::testing::Test {
protected:
    explicit EngineTest(std::string_view settings = kWorkedSettings) : file_(settings) {}

    void WriteSettings(std::string_view text) { file_.Write(text); }

    /// The worked settings with some of their lines replaced, e.g. {"a2=0"}.
    void WriteWorkedSettingsWith(const std::vector<std::string_view>& changes) {
        std::string text(kWorkedSettings);
        for (const std::string_view change : changes) {
            const std::string key(change.substr(0, change.find('=') + 1));
            const std::size_t at = text.find("\n" + key);
            if (at == std::string::npos) {
                ADD_FAILURE() << "the worked settings have no key " << key;
                continue;
            }
            const std::size_t end = text.find('\n', at + 1);
            text.replace(at + 1, end - at - 1, change);
        }
        file_.Write(text);
    }

    /// Runs `command` and returns the text of the fault it ended with, or "" when none.
    template <typename Command>
    std::string FaultOf(Command&& command) {
        try {
            command();
        } catch (const FloatingPointError& error) {
            return error.what();
        }
        return {};
    }

    TempFile file_;
    LineCollector log_;
    Engine engine_{log_, file_.path(), "."};
};

}  // namespace modal::testing
