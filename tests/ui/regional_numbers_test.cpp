// The window's own numbers: the user's decimal separator in texts written as the log writes
// them, and alfa with the decimals that tell a sweep's neighbouring points apart.
#include "ui/regional_numbers.h"

#include <cmath>
#include <string>
#include <vector>

#include <QTest>

#include "engine/settings/message_log.h"

using modal::ui::AlfaDecimals;
using modal::ui::WithDecimalSeparator;

// Qt Test runs each test slot once per row of the slot of the same name ending in `_data`. The
// separator and the decimals for a step alone are compared with fixed answers. The last test
// instead rebuilds whole sweeps and checks a property: no point's text may equal that of a
// neighbour. It uses the overload of AlfaDecimals that takes the sweep and one point, and measures
// it against the overload that takes only the step.
class RegionalNumbersTest : public QObject {
    Q_OBJECT

private slots:

    void separator_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("comma");
        QTest::newRow("a number") << "alfa=5.000"
                                  << "alfa=5,000";
        QTest::newRow("several, negative") << "e=-0.17908, ρ=1.0060"
                                           << "e=-0,17908, ρ=1,0060";
        QTest::newRow("a sentence's full stop stays") << "t=10.00 сек. Показаны первые 5 шагов."
                                                      << "t=10,00 сек. Показаны первые 5 шагов.";
        // A point changes only with a digit on both sides: `a1.x` has one only before it, `.5`
        // only after it.
        QTest::newRow("points not between digits") << "a1.x .5 5. ..."
                                                   << "a1.x .5 5. ...";
        QTest::newRow("an exponent") << "1.5e+30"
                                     << "1,5e+30";
        QTest::newRow("Cyrillic around it") << "при alfa=2.5 сек"
                                            << "при alfa=2,5 сек";
        QTest::newRow("empty") << ""
                               << "";
    }

    void separator() {
        QFETCH(QString, text);
        QFETCH(QString, comma);
        const std::string utf8 = text.toStdString();
        QCOMPARE(WithDecimalSeparator(utf8, ","), comma);
        // With "." as the separator, every row's text must come back unchanged.
        QCOMPARE(WithDecimalSeparator(utf8, "."), text);
    }

    void alfaDecimals_data() {
        QTest::addColumn<float>("alfastep");
        QTest::addColumn<int>("decimals");
        QTest::newRow("the example's 0.5") << 0.5F << 3;
        QTest::newRow("0.25") << 0.25F << 3;
        QTest::newRow("a thousandth, a float a little off it") << 0.001F << 3;
        // Three decimals could merge neighbours here: 0.999505 and 1.000495 both read 1.000.
        QTest::newRow("just under a thousandth") << 0.00099F << 4;
        QTest::newRow("0.0005") << 0.0005F << 4;
        // As a float this is slightly below 0.0001, yet must still give 4 decimals, not 5.
        QTest::newRow("0.0001") << 0.0001F << 4;
        QTest::newRow("2e-6") << 2e-6F << 6;
        QTest::newRow("1e-7") << 1e-7F << 7;
        // The count stops at 12, where the step's size alone would ask for 30.
        QTest::newRow("far below a float's digits") << 1e-30F << 12;
        QTest::newRow("a step of ten") << 10.0F << 3;
        // Zero, negative and NaN steps have no usable magnitude and get the minimum of 3.
        QTest::newRow("zero") << 0.0F << 3;
        QTest::newRow("negative") << -0.001F << 3;
        QTest::newRow("not a number") << std::nanf("") << 3;
    }

    void alfaDecimals() {
        QFETCH(float, alfastep);
        QFETCH(int, decimals);
        QCOMPARE(AlfaDecimals(alfastep), decimals);
    }

    void neighboursReadDifferently_data() {
        QTest::addColumn<float>("alfa1");
        QTest::addColumn<float>("alfastep");
        QTest::addColumn<int>("points");
        QTest::newRow("dense at 1") << 1.0F << 1e-4F << 2000;
        // Near 1 floats lie about 1.19e-7 apart, so the step really taken is 17 of those spacings,
        // about 2.03e-6.
        QTest::newRow("a step of 2e-6") << 1.0F << 2e-6F << 2000;
        QTest::newRow("0.0015") << 0.5F << 0.0015F << 2000;
        // Beyond 16 a float's rounding makes some steps of 0.001 shorter than a thousandth.
        QTest::newRow("a thousandth up to 20") << 0.5F << 0.001F << 20000;
    }

    void neighboursReadDifferently() {
        // The sweep's own stepping: each alfa the float sum of the one before and the step.
        QFETCH(float, alfa1);
        QFETCH(float, alfastep);
        QFETCH(int, points);
        modal::ModelSettings sweep;
        sweep.alfa1 = alfa1;
        sweep.alfastep = alfastep;
        std::vector<float> alfas = {alfa1};
        for (int i = 1; i < points; ++i) {
            // Narrowing to float at each step carries the rounding into the next sum, so the
            // distance between neighbours can differ from alfastep.
            alfas.push_back(static_cast<float>(static_cast<long double>(alfas.back()) +
                                               static_cast<long double>(alfastep)));
        }
        int longer = 0;
        for (std::size_t i = 0; i < alfas.size(); ++i) {
            // Each point's text differs from its neighbours' at the decimals the point takes.
            const int decimals = AlfaDecimals(sweep, alfas[i]);
            // Both neighbours are written with the current point's decimals, so each pair is
            // compared once at either point's count.
            const auto text = [&](float value) {
                return modal::FormatLine("%.*f", decimals, static_cast<double>(value));
            };
            if (i > 0) {
                QVERIFY2(text(alfas[i]) != text(alfas[i - 1]), text(alfas[i]).c_str());
            }
            if (i + 1 < alfas.size()) {
                QVERIFY2(text(alfas[i]) != text(alfas[i + 1]), text(alfas[i]).c_str());
            }
            // Above 16 a step of 0.001 becomes 524 float spacings, about 0.00099945, so a few
            // pairs would share a text at three decimals. The limit is under 200 such points in
            // 20000.
            longer += decimals > AlfaDecimals(alfastep) ? 1 : 0;
        }
        // Only where the step's decimals fall short does a point take more.
        QVERIFY(longer < points / 100);
    }
};

// The moc output is included after the class because a Q_OBJECT class defined in a .cpp file needs
// its definition visible there.
QTEST_MAIN(RegionalNumbersTest)
#include "regional_numbers_test.moc"
