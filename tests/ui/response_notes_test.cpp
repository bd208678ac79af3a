// The lines under the step response's chart: how the run ended, which settings changed since
// the sweep, and the analysis beside the run, on runs of the worked example.
#include "ui/response_notes.h"

#include <QTest>

#include "support.h"
#include "ui/response_window.h"

using modal::testing::kExampleSettings;
using modal::testing::TempFile;

namespace {

/// The step response for `alfa` under the example's settings with `from` replaced by `to`.
struct Run {
    // `settings` and `history` refer into `response`, so `response` must stay declared first, and
    // a copied Run would still refer into the original. `replace` says nothing when `from` is
    // absent: the run then uses the plain example, so `from` must match its text to the letter.
    explicit Run(float alfa, const QString& from = {}, const QString& to = {})
        : response(Record(alfa, QString(kExampleSettings).replace(from, to).toStdString())),
          settings(*response.settings),
          history(response.history) {}

    // Static, as it runs while the members are still being initialised. The settings file is gone
    // once this returns, so the recording has to carry all that the tests read later.
    static modal::StepResponse Record(float alfa, const std::string& text) {
        const TempFile file(text);
        return modal::ui::RecordResponse(file.path(), ".", alfa);
    }

    modal::StepResponse response;
    const modal::ModelSettings& settings;
    // Not const, so that a test can rewrite how a run ended and have RunEndingLine see it through
    // `response`.
    modal::RunHistory& history;
};

// QCOMPARE needs both sides of one type, and the expected lines are QString.
QString Q(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

}  // namespace

// Most tests record a real run through Run, pass part of its response to one of the line functions
// and compare the whole Russian sentence. Endings that are impractical to reach are made by
// editing a finished run, and the case without poles needs no run at all.
class ResponseNotesTest : public QObject {
    Q_OBJECT

private slots:

    // Times follow from dt = part / factor = 0.05 / 10 = 0.005: 2000 steps make 10 s and 1073 make
    // 5.37. At tfinite=5000 the count exceeds a million because the clock is a float: above t=2048
    // each step can advance it by only 0.0048828.
    void runEnding_data() {
        QTest::addColumn<float>("alfa");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("line");
        QTest::newRow("completed")
            << 5.0f << QString() << QString() << "Расчет завершен: t=10.00 сек, шагов 2000";
        QTest::newRow("diverged")
            << 7.5f << QString() << QString()
            << "Расчет прерван на шаге 1073 при t=5.37 сек: интеграл ошибки больше 10";
        // ρ < 1, yet the error integral passes its limit before the loop settles.
        QTest::newRow("stable but slow")
            << 0.3f << "tfinite=10"
            << "tfinite=100"
            << "Расчет прерван на шаге 2871 при t=14.36 сек: контур устойчив, но медленный: "
               "интеграл ошибки превысил 10";
        // The history keeps the first million steps; the run and its figures go to the end.
        QTest::newRow("longer than a history")
            << 5.0f << "tfinite=10"
            << "tfinite=5000"
            << "Расчет завершен: t=5000.00 сек, шагов 1013802. Показаны первые 1000000 шагов";
    }

    void runEnding() {
        QFETCH(float, alfa);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, line);
        const Run run(alfa, from, to);
        QCOMPARE(Q(modal::ui::RunEndingLine(run.response)), line);
    }

    void clockStalled() {
        // A window never records such a run: its clock stalls only after some 2^24 steps, far
        // more than a window keeps. Its trace is written as the engine left it.
        Run run(5.0f);
        // Only the outcome is overwritten; dt and tfinite in the expected line are still the real
        // run's. The float nearest 0.005 is 0.00499999989, hence 0.0049999999 at ten decimals.
        run.history.trace.status = modal::RunStatus::kClockStalled;
        run.history.trace.steps = 20'000'000;
        run.response.t_end = 2.0f;
        QCOMPARE(Q(modal::ui::RunEndingLine(run.response)),
                 QString("Расчет остановлен на шаге 20000000: время t=2.00 сек перестало расти, "
                         "шаг dt=0.0049999999 слишком мал для tfinite=10.00 сек"));
    }

    void truncatedRunSaysHowMuchIsShown() {
        Run run(5.0f);
        // The trace still counts 2000 steps and the samples are not cut, so the 1500 in the line
        // can come only from this field.
        run.history.recorded_steps = 1500;
        run.history.truncated = true;
        QCOMPARE(Q(modal::ui::RunEndingLine(run.response)),
                 QString("Расчет завершен: t=10.00 сек, шагов 2000. Показаны первые 1500 шагов"));
    }

    void changedKeys_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("keys");
        QTest::newRow("none") << QString() << QString() << QString();
        // Parsed values are compared, not the file's text.
        QTest::newRow("a value written otherwise") << "u0=10"
                                                   << "u0=10.0" << QString();
        QTest::newRow("one") << "u0=10"
                             << "u0=20"
                             << "u0";
        QTest::newRow("sweep range only") << "alfa2=10"
                                          << "alfa2=8"
                                          << "alfa2";
        // Run takes a single replacement, so changing two keys in different places means quoting
        // everything between them, section headers included.
        QTest::newRow("in the file's order")
            << "part=0.05\nu0=10\n[L1P]\na2=0.1\na1=0.5\n[alfa]\nalfa1=1\nalfa2=10\nalfastep=0.5\n"
               "[Model]\nfactor=10\ntfinite=10"
            << "part=0.05\nu0=10\n[L1P]\na2=0.1\na1=0.5\n[alfa]\nalfa1=1\nalfa2=10\nalfastep=0.5\n"
               "[Model]\nfactor=20\ntfinite=5"
            << "factor, tfinite";
        // The expected order is not alphabetical, which tells the file's order from a sorted one.
        QTest::newRow("plant and controller period") << "x1=1\nf0=0\nKu=1\nKf=0\npart=0.05"
                                                     << "x1=2\nf0=1\nKu=2\nKf=1\npart=0.1"
                                                     << "x1, f0, Ku, Kf, part";
    }

    void changedKeys() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, keys);
        const Run swept(5.0f);
        // Both sides are recorded in full though only their settings are compared, so a row's
        // changes must still allow a run: RecordResponse throws when they don't.
        const Run now(5.0f, from, to);
        QStringList names;
        for (const std::string& key : modal::ui::ChangedSettingKeys(swept.settings, now.settings)) {
            names.append(Q(key));
        }
        QCOMPARE(names.join(", "), keys);
        const QString line = Q(modal::ui::SettingsChangedLine(
            modal::ui::ChangedSettingKeys(swept.settings, now.settings)));
        // With no key changed the line is empty, not a sentence with empty brackets.
        if (keys.isEmpty()) {
            QVERIFY(line.isEmpty());
        } else {
            QCOMPARE(line, "Настройки изменены после построения графика (" + keys +
                               "): переходный процесс рассчитан по новым настройкам");
        }
    }

    void figures_data() {
        QTest::addColumn<float>("alfa");
        QTest::addColumn<QString>("line");
        // The control peaks at its first update, on the tenth step: 10 × 0.005 = 0.050 sec.
        QTest::newRow("completed")
            << 5.0f
            << "Анализ: перерегулирование 0.001 %, время нарастания 0.895 сек, время "
               "регулирования (2 %) 1.645 сек, установившаяся ошибка 0.00000, max|u|=12.500 при "
               "t=0.050 сек";
        // Rounded to zero, the error reads unsigned whichever side it lies on.
        QTest::newRow("error just below zero")
            << 3.0f
            << "Анализ: перерегулирование 0.001 %, время нарастания 1.420 сек, время "
               "регулирования (2 %) 2.580 сек, установившаяся ошибка 0.00000, max|u|=2.700 при "
               "t=0.050 сек";
        // Completed, but growing: what needs the response's end is undefined.
        QTest::newRow("completed, ρ >= 1")
            << 7.0f
            << "Анализ: процесс не устанавливается (ρ ≥ 1): перерегулирование за время расчета "
               "20.459 %, время нарастания 0.735 сек, время регулирования (2 %) —, "
               "установившаяся ошибка —, max|u|=125.134 при t=9.700 сек";
        // Only a completed run has a step response: the rest is left as unavailable.
        QTest::newRow("diverged")
            << 7.5f
            << "Анализ: процесс не устанавливается (ρ ≥ 1): перерегулирование за время расчета "
               "—, время нарастания —, время регулирования (2 %) —, установившаяся ошибка —, "
               "max|u|=";
    }

    void figures() {
        QFETCH(float, alfa);
        QFETCH(QString, line);
        const Run run(alfa);
        const QString text = Q(modal::ui::FiguresLine(run.response.figures));
        // Only the beginning is compared, because the diverged row leaves its peak control open.
        QVERIFY2(text.startsWith(line), qPrintable(text));
        // This covers the part the prefix leaves unchecked: an undefined figure must read as a
        // dash. The wording is Russian, so these letters could come only from a formatted number.
        QVERIFY(!text.contains("nan") && !text.contains("inf"));
    }

    // The verdict turns on ρ = 1 and comes from the poles, not from how the run ended: at alfa 7
    // the run completes, yet the loop is called unstable.
    void stability_data() {
        QTest::addColumn<float>("alfa");
        QTest::addColumn<QString>("line");
        QTest::newRow("best damped") << 5.0f << "Анализ: ρ=0.8480: замкнутая система устойчива";
        QTest::newRow("near the boundary")
            << 6.5f << "Анализ: ρ=0.9583: замкнутая система устойчива";
        QTest::newRow("first unstable")
            << 7.0f << "Анализ: ρ=1.0060: замкнутая система неустойчива";
    }

    void stability() {
        QFETCH(float, alfa);
        QFETCH(QString, line);
        const Run run(alfa);
        QCOMPARE(Q(modal::ui::StabilityLine(run.response.poles)), line);
    }

    // Without poles a dash replaces the number and neither verdict is given.
    void stabilityUnknown() {
        QCOMPARE(Q(modal::ui::StabilityLine(std::nullopt)),
                 QString("Анализ: ρ —: устойчивость дискретного контура не определена"));
    }
};

QTEST_MAIN(ResponseNotesTest)
#include "response_notes_test.moc"
