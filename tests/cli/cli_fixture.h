#pragma once

#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/temp_file.h"

namespace modal::testing {

/// Runs modal-synth-cli on the worked settings (u0 = 1000) written for the test.
class CliFixture : public ::testing::Test {
protected:
    static ProcessResult Run(const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment = {"LC_ALL=C.UTF-8"}) {
        return RunProcess(MODAL_CLI_PATH, arguments, environment);
    }

    /// The worked settings with some of their lines replaced, e.g. {"a2=0"}.
    static std::string WorkedSettingsWith(const std::vector<std::string>& changes) {
        std::string text(kWorkedSettings);
        for (const std::string& change : changes) {
            std::string key = "\n";
            key.append(change, 0, change.find('=') + 1);
            const std::size_t at = text.find(key);
            if (at == std::string::npos) {
                ADD_FAILURE() << "the worked settings have no key " << key;
                continue;
            }
            text.replace(at + 1, text.find('\n', at + 1) - at - 1, change);
        }
        return text;
    }

    TempFile settings_{kWorkedSettings};
};

/// The lines of a program's output, without their line breaks.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

using Actions = std::function<void(posix_spawn_file_actions_t&)>;

/// Starts modal-synth-cli with `arguments` under LC_ALL=C.UTF-8 and `environment`, its
/// descriptors set up by `actions`; returns its process id.
inline pid_t Start(std::vector<std::string> arguments, const Actions& actions,
                   std::vector<std::string> environment = {}) {
    arguments.insert(arguments.begin(), MODAL_CLI_PATH);
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    environment.emplace_back("LC_ALL=C.UTF-8");
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t file_actions;
    posix_spawn_file_actions_init(&file_actions);
    actions(file_actions);
    pid_t pid = -1;
    if (posix_spawn(&pid, MODAL_CLI_PATH, &file_actions, nullptr, argv.data(), envp.data()) != 0) {
        ADD_FAILURE() << "cannot start " << MODAL_CLI_PATH;
    }
    posix_spawn_file_actions_destroy(&file_actions);
    return pid;
}

/// Waits for the process; its exit status, or 128 + the signal that ended it.
inline int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline const std::string kWorkedEchoLines =
    "Расчет будет выполнен для следующих исходных данных:\n"
    "x1=1.000 f0=0.000 Ku=1.000 Kf=0.000 part=0.050 u0=1000.000 a2=0.100 a1=0.500\n"
    "Параметры интегрирования:\n"
    "Кратность dt=10 dt=0.0050 сек tfinite=10.00 сек\n";

/// What a sweep of the worked settings says on standard error after its report: how it ended.
inline const std::string kWorkedEnding =
    "расчет при alfa=7.500 разошелся (интеграл ошибки больше 10): развертка окончена; "
    "ρ(7.500)=1.0527: контур неустойчив\n";

}  // namespace modal::testing
