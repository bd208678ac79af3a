/*
 * Checks the controller coefficients computed from a plant and a degree of stability, both their
 * exact stored values and what remains of them after a fault. Each test sets the plant directly in
 * the engine's settings, calls ComputeParameters and reads engine_.parameters, which persist from
 * one call to the next.
 */
#include <cmath>
#include <ostream>

#include "tests/engine/engine_fixture.h"

namespace modal::testing {
namespace {

struct SynthesisCase {
    const char* name;
    float Ku, a2, a1, alfa;
    float Ke, b2, b1;  // as stored: single precision to the last bit
};

// The gains fit Ke = a2 * alfa^3 / Ku: at alfa 2 that is 0.1 * 8 / 1 = 0.8, and at alfa -2 the
// cube turns it into -0.8.
const SynthesisCase kSynthesisCases[] = {
    {"worked plant, alfa 2", 1.0f, 0.1f, 0.5f, 2.0f, 0x1.99999ap-1f, 0x1.000002p-3f,
     0x1.000002p-2f},
    {"worked plant, alfa 6.5", 1.0f, 0.1f, 0.5f, 6.5f, 0x1.b76666p+4f, 0x1.b0881ap-5f,
     0x1.b35404p-2f},
    {"defaults, alfa 0.1", 0.1f, 0.1f, 0.1f, 0.1f, 0.00100000005f, -699.999939f, -9969.99902f},
    {"negative alfa", 1.0f, 0.1f, 0.5f, -2.0f, -0x1.99999ap-1f, 0x1.6p+0f, -0x1.000002p-2f},
};

class ComputeParametersTest : public EngineTest {
protected:
    void SetPlant(float Ku, float a2, float a1) {
        engine_.settings.Ku = Ku;
        engine_.settings.a2 = a2;
        engine_.settings.a1 = a1;
    }
};

TEST_F(ComputeParametersTest, PlacesThePolesAtMinusAlfa) {
    for (const SynthesisCase& c : kSynthesisCases) {
        SCOPED_TRACE(c.name);
        SetPlant(c.Ku, c.a2, c.a1);
        engine_.ComputeParameters(c.alfa);
        EXPECT_EQ(engine_.parameters.Ke, c.Ke);
        EXPECT_EQ(engine_.parameters.b2, c.b2);
        EXPECT_EQ(engine_.parameters.b1, c.b1);
    }
    // The worked values as engineers read them.
    SetPlant(1.0f, 0.1f, 0.5f);
    engine_.ComputeParameters(6.5f);
    // EXPECT_FLOAT_EQ allows 4 units in the last place, enough for decimal values; the table above
    // is compared exactly.
    EXPECT_FLOAT_EQ(engine_.parameters.Ke, 27.4624996f);
    EXPECT_FLOAT_EQ(engine_.parameters.b2, 0.0527992733f);
    EXPECT_FLOAT_EQ(engine_.parameters.b1, 0.425125182f);
}

TEST_F(ComputeParametersTest, FaultsLeaveUnwrittenCoefficientsAlone) {
    // Three distinct values, so an overwritten or swapped coefficient shows up.
    const ControllerParameters old{7.0f, 8.0f, 9.0f};

    SetPlant(1.0f, 0.1f, 0.5f);
    engine_.parameters = old;
    EXPECT_EQ(FaultOf([&] { engine_.ComputeParameters(0.0f); }), "Floating point division by zero");
    EXPECT_EQ(engine_.parameters.Ke, 0.0f);  // written before b2 failed
    EXPECT_EQ(engine_.parameters.b2, old.b2);
    EXPECT_EQ(engine_.parameters.b1, old.b1);

    SetPlant(0.0f, 0.1f, 0.5f);
    // The call before left Ke at 0, so the old values are restored before checking that this fault
    // comes ahead of any write.
    engine_.parameters = old;
    EXPECT_EQ(FaultOf([&] { engine_.ComputeParameters(2.0f); }), "Floating point division by zero");
    EXPECT_EQ(engine_.parameters.Ke, old.Ke);

    // Here the quotient is 0 / 0, which is invalid rather than a division by zero.
    SetPlant(0.0f, 0.0f, 0.5f);
    EXPECT_EQ(FaultOf([&] { engine_.ComputeParameters(2.0f); }),
              "Invalid floating point operation");

    SetPlant(1.0f, 0.1f, 0.5f);  // a cube beyond single precision
    EXPECT_EQ(FaultOf([&] { engine_.ComputeParameters(1e15f); }), "Floating point overflow");
    // Nothing has reset the parameters since the Ku = 0 case, so this also shows that none of the
    // last three faults wrote Ke.
    EXPECT_EQ(engine_.parameters.Ke, old.Ke);
}

}  // namespace
}  // namespace modal::testing
