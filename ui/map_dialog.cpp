/*
 * Turns a key and three typed numbers into a MapAxis, telling the user about bad input in a line
 * under the fields. Read does the conversion both for that live line and for the final acceptance,
 * so the same text gets the same verdict in both places. An edit of the key or a number runs
 * ShowRows, which changes nothing but the message. Accepting reads the fields again, asks the
 * caller's check, stores the axis and then closes the dialog; a refusal on the way leaves the
 * dialog open with its fields as typed.
 */
#include "map_dialog.h"

#include <array>
#include <utility>
#include <variant>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/settings/message_log.h"
#include "engine/settings/settings_warning_text.h"
#include "form_texts.h"
#include "map_texts.h"
#include "utf8_text.h"

namespace modal::ui {
namespace {

/// What is wrong with a request, and which of FROM, TO and STEP (0, 1, 2) to put right; -1
/// where no one field is at fault.
struct Problem {
    QString text;
    int field = -1;
};

/// The axis `request` asks for, its numbers read with `decimal_separator`, or why it cannot be
/// one, in the window's words.
std::variant<MapAxis, Problem> Read(const MapRequest& request,
                                    const std::string& decimal_separator) {
    // The order FROM, TO, STEP is shared by these texts, kNames below and the edits in accept: the
    // refusal's number indexes all three. Trimming here makes a field of blanks count as empty.
    const std::array<std::string, 3> texts = {request.from.trimmed().toStdString(),
                                              request.to.trimmed().toStdString(),
                                              request.step.trimmed().toStdString()};
    std::variant<MapAxis, MapAxisRefusal> made =
        MakeMapAxis(request.key.toStdString(), texts[0], texts[1], texts[2], decimal_separator);
    if (auto* axis = std::get_if<MapAxis>(&made)) {
        return std::move(*axis);
    }
    const MapAxisRefusal& refusal = std::get<MapAxisRefusal>(made);
    constexpr std::array<const char*, 3> kNames = {map_texts::kFromName, map_texts::kToName,
                                                   map_texts::kStepName};
    // A negative number means that no single field is to blame; the name and the typed text then
    // stay empty and the array lookups are skipped.
    const int field = refusal.number;
    const char* name = field >= 0 ? kNames.at(static_cast<std::size_t>(field)) : "";
    const std::string typed = field >= 0 ? texts.at(static_cast<std::size_t>(field)) : "";
    const std::string key = request.key.toStdString();
    std::string text;
    switch (refusal.fault) {
        case MapAxisFault::kNotANumber:
            if (typed.empty()) {
                text = FormatLine(map_texts::kEmptyNumber, name);
            } else {
                text = FormatLine(map_texts::kNotANumber, name, typed.c_str());
                // The hint goes on a line of its own below the refusal and names the separator the
                // numbers are read with.
                if (ReadsWithOtherSeparator(typed, decimal_separator)) {
                    text += '\n';
                    text += FormatLine(form_texts::kSeparatorHint, decimal_separator.c_str());
                }
            }
            break;
        case MapAxisFault::kNotWhole:
            text = FormatLine(map_texts::kNotWhole, key.c_str(), name, typed.c_str());
            break;
        case MapAxisFault::kZeroStep:
            text = map_texts::kZeroStep;
            break;
        case MapAxisFault::kStepAway:
            text = map_texts::kStepAway;
            break;
        case MapAxisFault::kTooManyRows:
            text = map_texts::kTooManyRows;
            break;
        case MapAxisFault::kBeyond32Bits:
            text = FormatLine(map_texts::kBeyond32Bits, key.c_str());
            break;
        // These faults are shown in the refusal's own words, with no text of the window's.
        case MapAxisFault::kShape:
        case MapAxisFault::kUnknownKey:
        case MapAxisFault::kRangeKey:
            text = refusal.line;
            break;
    }
    return Problem{QString::fromStdString(text), field};
}

}  // namespace

// The widgets get the dialog as their parent, which deletes them. The edits take the request's
// texts before any signal is connected, so filling them does not run ShowRows on a half-built
// dialog.
MapDialog::MapDialog(const MapRequest& request, std::string decimal_separator, Check check,
                     QWidget* parent)
    : QDialog(parent),
      decimal_separator_(std::move(decimal_separator)),
      check_(std::move(check)),
      key_(new QComboBox(this)),
      from_(new QLineEdit(request.from, this)),
      to_(new QLineEdit(request.to, this)),
      step_(new QLineEdit(request.step, this)),
      message_(new QLabel(this)),
      buttons_(new QDialogButtonBox(this)) {
    setObjectName("MapDialog");
    setWindowTitle(Text(map_texts::kDialogTitle));
    key_->setObjectName("MapKey");
    from_->setObjectName("MapFrom");
    to_->setObjectName("MapTo");
    step_->setObjectName("MapStep");
    message_->setObjectName("MapMessage");
    message_->setWordWrap(true);
    for (const std::string& key : MapKeys()) {
        key_->addItem(QString::fromStdString(key));
    }
    // findText gives -1 for a key the list lacks; the first key is then selected.
    key_->setCurrentIndex(std::max(0, key_->findText(request.key)));

    auto* intro = new QLabel(
        QString::fromStdString(FormatLine(map_texts::kDialogIntro, decimal_separator_.c_str())),
        this);
    intro->setWordWrap(true);
    auto* fields = new QFormLayout;
    fields->addRow(Text(map_texts::kKeyLabel), key_);
    fields->addRow(Text(map_texts::kFromLabel), from_);
    fields->addRow(Text(map_texts::kToLabel), to_);
    fields->addRow(Text(map_texts::kStepLabel), step_);
    QPushButton* build = buttons_->addButton(Text(map_texts::kBuild), QDialogButtonBox::AcceptRole);
    build->setObjectName("MapBuild");
    build->setDefault(true);
    buttons_->addButton(Text(map_texts::kCancel), QDialogButtonBox::RejectRole)
        ->setObjectName("MapCancel");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(fields);
    layout->addWidget(message_);
    layout->addWidget(buttons_);

    connect(buttons_, &QDialogButtonBox::accepted, this, &MapDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &MapDialog::reject);
    // Connected after the key is set, so that building the dialog does not trigger it.
    connect(key_, &QComboBox::currentTextChanged, this, &MapDialog::ShowRows);
    for (QLineEdit* edit : {from_, to_, step_}) {
        connect(edit, &QLineEdit::textChanged, this, &MapDialog::ShowRows);
    }
    // The texts passed in raised no connected signal, so the line under the fields is brought up
    // to date once by hand.
    ShowRows();
    setMinimumWidth(360);
}

// The texts are returned as typed, blanks included; Read does the trimming.
MapRequest MapDialog::Request() const {
    return {key_->currentText(), from_->text(), to_->text(), step_->text()};
}

QString MapDialog::Message() const {
    return message_->text();
}

void MapDialog::ShowProblem(const QString& text) {
    message_->setText(text);
    message_->setStyleSheet(QStringLiteral("color: red"));
}

// One blank field is enough to clear the line, even if another holds bad text: accept still
// reports that. The label's colour may stay red here, which does not show, since both other
// outcomes set the style again.
void MapDialog::ShowRows() {
    const MapRequest request = Request();
    if (request.from.trimmed().isEmpty() || request.to.trimmed().isEmpty() ||
        request.step.trimmed().isEmpty()) {
        message_->clear();
        return;
    }
    std::variant<MapAxis, Problem> read = Read(request, decimal_separator_);
    if (const auto* problem = std::get_if<Problem>(&read)) {
        ShowProblem(problem->text);
        return;
    }
    message_->setText(QString::fromStdString(
        FormatLine(map_texts::kRowCount, static_cast<long long>(std::get<MapAxis>(read).rows))));
    message_->setStyleSheet({});
}

// Unlike ShowRows, this also reports empty fields, because Read refuses them by name.
void MapDialog::accept() {
    std::variant<MapAxis, Problem> read = Read(Request(), decimal_separator_);
    if (const auto* problem = std::get_if<Problem>(&read)) {
        ShowProblem(problem->text);
        const std::array<QLineEdit*, 3> edits = {from_, to_, step_};
        if (problem->field >= 0) {
            QLineEdit* edit = edits.at(static_cast<std::size_t>(problem->field));
            // The faulty text is selected, so that typing replaces it at once. With a field of -1
            // the focus stays where it was.
            edit->setFocus(Qt::OtherFocusReason);
            edit->selectAll();
        }
        return;
    }
    MapAxis& axis = std::get<MapAxis>(read);
    // The check is optional, and calling an empty std::function would throw.
    if (check_) {
        if (const QString problem = check_(axis); !problem.isEmpty()) {
            ShowProblem(problem);
            return;
        }
    }
    // Stored before the base class closes the dialog: that emits the accepted signal, and a slot
    // on it may already ask for Axis().
    axis_ = std::move(axis);
    QDialog::accept();
}

}  // namespace modal::ui
