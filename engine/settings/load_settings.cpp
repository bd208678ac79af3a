#include "engine/settings/load_settings.h"

#include <cfenv>  // fegetexceptflag, fesetexceptflag: the handler's flags are not ours
#include <optional>
#include <string>
#include <utility>

#include "engine/core/float_faults.h"
#include "engine/settings/number_text.h"
#include "engine/settings/profile_file.h"
#include "engine/settings/texts.h"

namespace modal {
namespace {

// What a missing, empty or unreadable value reads as.
constexpr double kRealDefault = 0.1;
constexpr std::int32_t kIntegerDefault = 10;
constexpr const char* kRealDefaultText = "0.1";
constexpr const char* kIntegerDefaultText = "10";

// The optional section of design requirements: a key missing, empty or not a number asks for
// nothing, so it has no default to fall back on.
constexpr const char* kRequirementsSection = "Margins";

// Every key LoadSettings reads; nothing else in the file is kept.
constexpr ProfileFile::KeyName kSettingsKeys[] = {
    {"Data", "x1"},
    {"Data", "f0"},
    {"Data", "Ku"},
    {"Data", "Kf"},
    {"Data", "part"},
    {"Data", "u0"},
    {"L1P", "a2"},
    {"L1P", "a1"},
    {"alfa", "alfa1"},
    {"alfa", "alfa2"},
    {"alfa", "alfastep"},
    {"Model", "factor"},
    {"Model", "tfinite"},
    {"Margins", "gain_db"},
    {"Margins", "phase_deg"},
    {"Margins", "plant_error"},
};

}  // namespace

std::optional<std::string_view> SettingsKeyNamed(std::string_view key) {
    for (const ProfileFile::KeyName& name : kSettingsKeys) {
        if (ProfileFile::SameName(name.key, ProfileFile::NameText(key))) {
            return name.key;
        }
    }
    return std::nullopt;
}

std::string SettingsKeyList() {
    std::string list;
    for (const ProfileFile::KeyName& name : kSettingsKeys) {
        list += list.empty() ? "" : ", ";
        list += name.key;
    }
    return list;
}

void LoadSettingsInto(ModelSettings& settings, DesignRequirements& requirements,
                      const std::filesystem::path& path, std::string_view decimal_separator,
                      MessageLog& log, const std::function<void(const SettingsWarning&)>& warn,
                      std::span<const SettingOverride> overrides) {
    ClearFloatFaults();
    std::string unread;
    const ProfileFile file = ProfileFile::Load(path, &unread, kSettingsKeys);
    const auto tell = [&](const SettingsWarning& warning) {
        if (warn) {
            // Whatever status flags the front end's handler raises are not the reading's, and
            // the reading's own are kept as they were.
            std::fexcept_t flags{};
            std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
            warn(warning);
            std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
        }
    };
    // A warning about the value of one key.
    const auto about = [](SettingsWarning::Kind kind, const char* section, const char* key,
                          bool integer) {
        SettingsWarning warning;
        warning.kind = kind;
        warning.section = section;
        warning.key = key;
        warning.integer = integer;
        if (std::string_view(section) != kRequirementsSection) {
            warning.default_text = integer ? kIntegerDefaultText : kRealDefaultText;
        }
        return warning;
    };
    // The text the value is read from: the last override of the key, as the file's line
    // `key=text` would give it, or else the file's. The file's reader cuts a long value
    // without a word: the cut is kept, and said.
    const auto text_of = [&](const char* section, const char* key, bool integer) {
        const auto said_cut = [&](std::size_t length, bool from_override) {
            if (length > ProfileFile::kMaxValueLength) {
                SettingsWarning warning =
                    about(SettingsWarning::Kind::kValueCut, section, key, integer);
                warning.from_override = from_override;
                warning.length = length;
                tell(warning);
            }
        };
        for (auto it = overrides.rbegin(); it != overrides.rend(); ++it) {
            if (ProfileFile::SameName(it->key, key)) {
                const std::size_t length = ProfileFile::ValueLength(it->text);
                if (length == 0) {
                    // Empty in the file leaves a value out; given on purpose it is more likely
                    // a shell variable that was never set, and it hides the file's value.
                    tell(about(SettingsWarning::Kind::kEmptyOverride, section, key, integer));
                }
                said_cut(length, true);
                return std::string(ProfileFile::ValueText(it->text));
            }
        }
        ProfileFile::Value value = file.ReadValue(section, key);
        said_cut(value.length, false);
        return std::move(value.text);
    };
    if (!unread.empty()) {
        SettingsWarning warning;
        warning.kind = SettingsWarning::Kind::kFileNotRead;
        warning.reason = unread;
        tell(warning);
    } else if (!file.HoldsEntries()) {
        // A file that is there but gives nothing: most likely text in an encoding not read here.
        SettingsWarning warning;
        warning.kind = SettingsWarning::Kind::kNoEntries;
        tell(warning);
    }
    // Text that is no number takes the default without a word in the log, as the file's rules
    // have it; only the warning handler hears of it. Empty text is the usual way to leave a value
    // out.
    const auto not_a_number = [&](const char* section, const char* key, std::string text,
                                  bool integer) {
        if (!text.empty()) {
            SettingsWarning warning =
                about(SettingsWarning::Kind::kNotANumber, section, key, integer);
            warning.text = std::move(text);
            tell(warning);
        }
    };

    // Each field is stored as soon as it is read, so a value that overflows single precision
    // ends the command with the earlier fields new and the later ones as they were.
    const auto read_real = [&](const char* section, const char* key, float& field) {
        std::string text = text_of(section, key, false);
        const std::optional<Wide> value = ParseReal(text, decimal_separator);
        if (!value) {
            not_a_number(section, key, std::move(text), false);
        }
        // The value passes through double on its way from extended to single precision.
        field = value ? StoreFloat(Lift(static_cast<double>(*value)))
                      : static_cast<float>(kRealDefault);
    };
    const auto read_integer = [&](const char* section, const char* key) {
        std::string text = text_of(section, key, true);
        const std::optional<std::int32_t> value = ParseInteger(text);
        if (!value) {
            not_a_number(section, key, std::move(text), true);
        }
        return value.value_or(kIntegerDefault);
    };

    read_real("Data", "x1", settings.x1);
    read_real("Data", "f0", settings.f0);
    read_real("Data", "Ku", settings.Ku);
    read_real("Data", "Kf", settings.Kf);
    read_real("Data", "part", settings.part);
    read_real("Data", "u0", settings.u0);
    read_real("L1P", "a2", settings.a2);
    read_real("L1P", "a1", settings.a1);
    read_real("alfa", "alfa1", settings.alfa1);
    read_real("alfa", "alfa2", settings.alfa2);
    read_real("alfa", "alfastep", settings.alfastep);
    settings.factor = read_integer("Model", "factor");
    settings.tfinite = static_cast<float>(read_integer("Model", "tfinite"));

    settings.dt = StoreFloat(Lift(settings.part) / settings.factor);

    // A requirement is a real like the others, stored in single precision, so one beyond it
    // ends the command as theirs do; only what stands in for a missing one differs.
    const auto read_requirement = [&](const char* key, std::optional<float>& field) {
        field.reset();
        std::string text = text_of(kRequirementsSection, key, false);
        const std::optional<Wide> value = ParseReal(text, decimal_separator);
        if (!value) {
            not_a_number(kRequirementsSection, key, std::move(text), false);
            return;
        }
        field = StoreFloat(Lift(static_cast<double>(*value)));
    };
    read_requirement("gain_db", requirements.gain_db);
    read_requirement("phase_deg", requirements.phase_deg);
    read_requirement("plant_error", requirements.plant_error);

    PrintMessage(log, texts::kEchoHeader);
    PrintMessage(log, texts::kEchoData, AsDouble(settings.x1), AsDouble(settings.f0),
                 AsDouble(settings.Ku), AsDouble(settings.Kf), AsDouble(settings.part),
                 AsDouble(settings.u0), AsDouble(settings.a2), AsDouble(settings.a1));
    PrintMessage(log, texts::kEchoIntegrationHeader);
    PrintMessage(log, texts::kEchoIntegration, settings.factor, AsDouble(settings.dt),
                 AsDouble(settings.tfinite));
}

}  // namespace modal
