#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QDialog>
#include <QString>

#include "engine/map/map_axis.h"

QT_FORWARD_DECLARE_CLASS(QComboBox)
QT_FORWARD_DECLARE_CLASS(QDialogButtonBox)
QT_FORWARD_DECLARE_CLASS(QLabel)
QT_FORWARD_DECLARE_CLASS(QLineEdit)

namespace modal::ui {

/// What the map dialog holds: the key and the texts typed for FROM, TO and STEP.
struct MapRequest {
    QString key = QStringLiteral("part");
    QString from;
    QString to;
    QString step;

    bool operator==(const MapRequest&) const = default;
};

/// The small dialog that asks which setting a design map runs over, and from where to where by
/// what step, in the user's decimal format. Bad input is told in the dialog, which stays open
/// with everything typed; a good one closes it accepted.
class MapDialog : public QDialog {
    Q_OBJECT

public:
    /// Says why a good axis still cannot run (too large a map); empty when it can.
    using Check = std::function<QString(const MapAxis&)>;

    MapDialog(const MapRequest& request, std::string decimal_separator, Check check,
              QWidget* parent);

    /// What the dialog holds now.
    MapRequest Request() const;

    /// The axis the dialog was accepted with.
    const std::optional<MapAxis>& Axis() const { return axis_; }

    /// What the line under the fields says: the rows the map would have, or what is wrong.
    QString Message() const;

    /// Starts the map when the input makes one; otherwise says why and stays open.
    void accept() override;

private:
    /// Tells the rows or what is wrong as the user types, without a word on empty fields.
    void ShowRows();
    void ShowProblem(const QString& text);

    std::string decimal_separator_;
    Check check_;
    QComboBox* key_;
    QLineEdit* from_;
    QLineEdit* to_;
    QLineEdit* step_;
    QLabel* message_;
    QDialogButtonBox* buttons_;
    std::optional<MapAxis> axis_;
};

}  // namespace modal::ui
