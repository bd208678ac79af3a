// The chart's axis labels: the number format "#,##0.###" and the choice of round values.
#include "ui/axis_labels.h"

#include <cmath>
#include <vector>

#include <QLocale>
#include <QTest>

using modal::ui::AxisLabelStep;
using modal::ui::AxisLabelValues;
using modal::ui::FormatAxisLabel;

// QTest runs the private slots as tests and takes the rows for a slot from the one of the same
// name with _data appended, so the two must be renamed together.
class AxisLabelsTest : public QObject {
    Q_OBJECT

private slots:

    void format_data() {
        // Row values must have exactly their column's type, hence 3.0 and not 3; the narrow
        // literals are converted to QString as UTF-8.
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("step");  // between the axis's labels
        // Groups with a no-break space: a comma would read as a decimal one to many.
        QTest::addColumn<QString>("c_locale");
        QTest::addColumn<QString>("russian");  // groups with a no-break space, a decimal comma
        QTest::newRow("integer") << 3.0 << 1.0 << "3"
                                 << "3";
        QTest::newRow("trailing zeros go") << 2.5 << 0.5 << "2.5"
                                           << "2,5";
        QTest::newRow("three decimals") << 0.125 << 0.001 << "0.125"
                                        << "0,125";
        QTest::newRow("rounded to three") << 0.0527992733 << 0.01 << "0.053"
                                          << "0,053";
        QTest::newRow("grouped") << 1234567.5 << 0.5 << "1\u00a0234\u00a0567.5"
                                 << "1\u00a0234\u00a0567,5";
        QTest::newRow("negative") << -1500.25 << 0.05 << "-1\u00a0500.25"
                                  << "-1\u00a0500,25";
        // Rounding to three decimals leaves -0.000, which must lose its sign as well as its zeros.
        QTest::newRow("tiny negative is zero") << -0.0004 << 0.1 << "0"
                                               << "0";
        QTest::newRow("zero") << 0.0 << 1.0 << "0"
                              << "0";
        QTest::newRow("rounds up") << 9.9996 << 1.0 << "10"
                                   << "10";
        // With its two group spaces and the point, 99 999 999.5 takes exactly twelve characters;
        // 123 456 789.25 in the next row would take fourteen and so changes to an exponent.
        QTest::newRow("twelve characters stay fixed")
            << 99999999.5 << 0.5 << "99\u00a0999\u00a0999.5"
            << "99\u00a0999\u00a0999,5";
        QTest::newRow("longer takes an exponent") << 123456789.25 << 1e7 << "1.235e+08"
                                                  << "1,235E+08";
        QTest::newRow("huge") << 1e30 << 1e30 << "1e+30"
                              << "1E+30";
        QTest::newRow("huge negative") << -2.5e30 << 5e29 << "-2.5e+30"
                                       << "-2,5E+30";
        // Labels finer than the format's three decimals, or than an exponent's three, keep
        // the digit in which they differ.
        QTest::newRow("a step finer than three decimals") << 2.5e-5 << 5e-6 << "2.5e-05"
                                                          << "2,5E-05";
        QTest::newRow("tiny") << -3e-15 << 1e-15 << "-3e-15"
                              << "-3E-15";
        QTest::newRow("zero among tiny labels") << 0.0 << 1e-5 << "0"
                                                << "0";
        // The step sets the digits: the value is of order 1e-1 and the step 1e-5, so four decimals
        // are needed in the mantissa, one more than the usual three.
        QTest::newRow("a narrow range off zero") << 0.10002 << 1e-5 << "1.0002e-01"
                                                 << "1,0002E-01";
        QTest::newRow("a narrow range of huge values") << 1.00002e20 << 1e15 << "1.00002e+20"
                                                       << "1,00002E+20";
    }

    // Value and step are the same for both locales, so only the separators and the case of the
    // exponent letter may differ.
    void format() {
        QFETCH(double, value);
        QFETCH(double, step);
        QFETCH(QString, c_locale);
        QFETCH(QString, russian);
        QCOMPARE(FormatAxisLabel(value, step, QLocale::c()), c_locale);
        QCOMPARE(FormatAxisLabel(value, step, QLocale(QLocale::Russian, QLocale::Russia)), russian);
    }

    void labelsOfOneAxisDiffer_data() {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::newRow("e of x1=1e-4") << 1.4e-5 << 1.25e-4;
        QTest::newRow("e of x1=1e-15") << 1.4e-16 << 1.25e-15;
        QTest::newRow("u of Ku=1e20") << 0.0 << 1e-11;
        // Cut to three decimals, a label at 0.1005 would read the same as its neighbour at 0.1 or
        // 0.101.
        QTest::newRow("just finer than three decimals") << 0.1 << 0.1015;
        QTest::newRow("far from zero") << 1e20 << 1e20 + 1e9;
        QTest::newRow("the example's e") << 0.4958 << 3.0557;
    }

    void labelsOfOneAxisDiffer() {
        QFETCH(double, min);
        QFETCH(double, max);
        const QLocale locale = QLocale::c();
        for (const int max_labels : {1, 2, 5, 10, 20}) {
            const std::vector<double> values = AxisLabelValues(min, max, max_labels);
            const double step = AxisLabelStep(min, max, max_labels);
            // An empty list would pass both the loop and the duplicate count without testing
            // anything.
            QVERIFY(!values.empty());
            QStringList texts;
            for (const double value : values) {
                texts.append(FormatAxisLabel(value, step, locale));
                // Each label reads back as its value, to the step's precision.
                QVERIFY2(std::abs(texts.back().toDouble() - value) <= step / 2.0,
                         qPrintable(texts.back()));
            }
            texts.removeDuplicates();
            // The cast gives both sides one type, as QCOMPARE requires.
            QCOMPARE(texts.size(), static_cast<qsizetype>(values.size()));
        }
    }

    void values_data() {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<int>("max_labels");
        QTest::addColumn<QList<double>>("expected");
        // Halves from 1 to 7 make 6 / 0.5 + 1 = 13 labels, exactly the maximum. The next row
        // allows 8, so it has to go to ones, which make 7.
        QTest::newRow("halves") << 1.0 << 7.0 << 13
                                << QList<double>{1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6, 6.5, 7};
        QTest::newRow("ones") << 1.0 << 7.0 << 8 << QList<double>{1, 2, 3, 4, 5, 6, 7};
        // Tens would give twelve labels, 10 to 120, where seven are allowed; twenties give six,
        // and none sits on the uneven ends.
        QTest::newRow("twos inside the ends")
            << 0.2659 << 125.1337 << 7 << QList<double>{20, 40, 60, 80, 100, 120};
        QTest::newRow("one label") << 0.4958 << 3.0557 << 1 << QList<double>{2};
        QTest::newRow("negative range") << -0.35 << -0.05 << 3 << QList<double>{-0.3, -0.2, -0.1};
        QTest::newRow("finer than three decimals")
            << 0.10001 << 0.10002 << 2 << QList<double>{0.10001, 0.10002};
        // In doubles 3 * 0.1 comes out slightly above 0.3, so a plain comparison with the end
        // would lose the last label.
        QTest::newRow("ends exactly on labels")
            << 0.0 << 0.3 << 4 << QList<double>{0, 0.1, 0.2, 0.3};
        // A range without width gets no label, even though 2 is itself a round value.
        QTest::newRow("empty range") << 2.0 << 2.0 << 5 << QList<double>{};
        QTest::newRow("no room") << 0.0 << 1.0 << 0 << QList<double>{};
        QTest::newRow("huge") << 0.0 << 3e38 << 4 << QList<double>{0, 1e38, 2e38, 3e38};
    }

    void values() {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(int, max_labels);
        QFETCH(QList<double>, expected);
        const std::vector<double> values = AxisLabelValues(min, max, max_labels);
        // The vector is copied into a QList to match the type of the expected column.
        QCOMPARE(QList<double>(values.begin(), values.end()), expected);
    }

    void farFromZero() {
        // Multiples of a small step that no double tells apart are not labelled twice, and the
        // search for them ends.
        const std::vector<double> values = AxisLabelValues(1e20, 1e20 + 65536.0, 100);
        // Doubles near 1e20 lie 16384 apart, so this range holds just five of them although 100
        // labels are allowed. A step below that spacing would give the same double several times
        // over.
        QVERIFY(values.size() <= 101);
        QVERIFY(std::is_sorted(values.begin(), values.end()));
        // Once the values are known to be sorted, equal ones must be neighbours, so comparing
        // adjacent pairs finds every duplicate.
        QVERIFY(std::adjacent_find(values.begin(), values.end()) == values.end());
    }
};

// Supplies main. The moc output is included below it because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_MAIN(AxisLabelsTest)
#include "axis_labels_test.moc"
