// Prints the runs of a sweep's alfas as ComputeRunOutcomes gives them, every float in hex, for
// settings files given on the command line; the first line names the instruction set used.
// Run on processors with different instruction sets, the rest of the output must not change.
#include <cstdio>
#include <string_view>
#include <vector>

#include "engine/core/run_outcome.h"
#include "engine/engine.h"
#include "engine/fast/fast_runs.h"
#include "engine/fast/run_outcomes.h"

namespace {

class NullLog : public modal::MessageLog {
public:
    void AppendLine(std::string_view) override {}
};

/// The sweep's alfas as the sweep accumulates them, at most `limit` of them.
std::vector<float> SweepAlfas(const modal::ModelSettings& m, std::size_t limit) {
    std::vector<float> alfas;
    for (float alfa = m.alfa1; alfa < m.alfa2 && alfas.size() < limit;
         alfa = static_cast<float>(modal::Lift(alfa) + modal::Lift(m.alfastep))) {
        alfas.push_back(alfa);
    }
    return alfas;
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("target %s\n", modal::FastRunTarget());
    for (int i = 1; i < argc; ++i) {
        NullLog log;
        modal::Engine engine(log, argv[i], ".");
        engine.LoadSettings();
        const std::vector<float> alfas = SweepAlfas(engine.settings, 1000);
        std::vector<modal::RunOutcome> outcomes(alfas.size());
        modal::ComputeRunOutcomes(engine.settings, alfas, outcomes);
        for (const modal::RunOutcome& o : outcomes) {
            std::printf("%d %a Ke %a b2 %a b1 %a e %a umax %a stalled %a %s\n",
                        static_cast<int>(o.kind), static_cast<double>(o.alfa),
                        static_cast<double>(o.parameters.Ke), static_cast<double>(o.parameters.b2),
                        static_cast<double>(o.parameters.b1), static_cast<double>(o.result.e),
                        static_cast<double>(o.result.umax), static_cast<double>(o.stalled_at),
                        o.fault.c_str());
        }
    }
    return 0;
}
