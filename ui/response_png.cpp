#include "response_png.h"

#include <optional>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include "offscreen_application.h"
#include "response_chart.h"
#include "sweep_chart.h"

namespace modal::ui {

std::string WriteResponsePng(const RunHistory& history, const ModelSettings& settings,
                             const std::filesystem::path& file) {
    std::optional<OffscreenApplication> own_application;
    if (QCoreApplication::instance() == nullptr) {
        own_application.emplace();
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return "Cannot draw the chart without a widget application";
    }

    QImage picture;
    {
        SweepChart view(ResponseChartLook(history.alfa));
        view.resize(SweepChart::kInitialWidth, SweepChart::kInitialHeight);
        // Laid out as a shown window is, or the labels would be placed for a plot area of
        // the chart's default size; nothing appears on any screen.
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.show();
        ShowHistory(view, history, settings);
        picture = view.RenderPicture();
    }
    QImageWriter writer(QFile::decodeName(file.c_str()), "png");
    if (!writer.write(picture)) {
        return "Cannot write " + file.string() + ": " + writer.errorString().toStdString();
    }
    return {};
}

}  // namespace modal::ui
