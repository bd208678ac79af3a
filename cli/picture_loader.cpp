/*
 * Draws the program's charts through a module loaded at run time, reached by a table of C
 * functions whose later entries may be missing in an older module. A public function here loads
 * the table, checks that it has the entry point the request needs, sets up a runtime folder for
 * the toolkit, and calls the module with a 1024-byte buffer for its error text. What the module
 * cannot show is refused with a message, so the user does not get a picture with a region silently
 * left out. The sweep chart and the map also ask their data source for its own error before and
 * after drawing, because the module reads from it while it draws.
 */
#include "picture_loader.h"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <span>
#include <system_error>
#include <vector>

#include "cli/executable_path.h"
#include "cli/signal_cleanup.h"
#include "cli/spool_file.h"
#include "picture_api/picture_module.h"

namespace modal {
namespace {

/// The module's table, loaded once; the module stays loaded until the process ends, because
/// the toolkit it brings keeps state that outlives any one picture.
const ModalPictureApi* LoadApi(std::string& failure) {
    const std::filesystem::path path = cli::BesideExecutable(kModalPictureModuleName, ".");
    // Every picture comes through here again; dlopen then hands back the module already loaded,
    // and nothing calls dlclose. RTLD_NOW resolves the symbols at once, so a missing library shows
    // up here as an error text and not in the middle of a drawing.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        // dlerror clears its message when read, so it is called once and kept; it may also return
        // null, which a std::string cannot be built from.
        const char* reason = dlerror();
        failure =
            std::string("Cannot draw the chart: ") + (reason != nullptr ? reason : "unknown error");
        return nullptr;
    }
    auto* getter = reinterpret_cast<ModalPictureApiGetter>(dlsym(module, kModalPictureApiSymbol));
    const ModalPictureApi* api = getter != nullptr ? getter() : nullptr;
    // The order matters: a missing symbol has already become a null `api`, and the table must be
    // known to reach as far as the member before the member is read. Only the plain sweep chart is
    // demanded of every module; the newer entry points are checked by the functions that use them.
    if (api == nullptr || api->version < 1 ||
        !ModalPictureHas(*api, offsetof(ModalPictureApi, write_sweep_chart_png),
                         sizeof(api->write_sweep_chart_png)) ||
        api->write_sweep_chart_png == nullptr) {
        failure =
            "Cannot draw the chart: " + path.string() + " is no picture module of this program";
        return nullptr;
    }
    return api;
}

/// Whether the module's table has the entry point `member`, at `offset`, and sets it; the
/// member is read only then, as an older table ends before it.
template <class Entry>
bool HasEntry(const ModalPictureApi& api, std::size_t offset, Entry ModalPictureApi::*member) {
    return ModalPictureHas(api, offset, sizeof(Entry)) && api.*member != nullptr;
}

/// A runtime folder for the toolkit while it draws. Without a desktop session to name one
/// (XDG_RUNTIME_DIR) the toolkit makes its own in the temporary folder and leaves it there; a
/// private one is made instead and removed afterwards, even when a signal stops the program.
class RuntimeFolder {
public:
    RuntimeFolder() {
        const char* given = std::getenv(kVariable);
        // A folder named by the session is left alone: `folder_` stays empty, which tells the
        // destructor to remove nothing. A variable set to an empty string counts as not set.
        if (given != nullptr && *given != '\0') {
            return;
        }
        // mkdtemp needs the six X's at the end and overwrites them in place, hence a writable
        // string and not a path.
        std::string pattern = (cli::TemporaryFolder() / "modal-synth-runtime-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            return;  // the toolkit makes do, as it does without one
        }
        folder_ = pattern;
        guard_.emplace(folder_);
        setenv(kVariable, folder_.c_str(), 1);
    }

    ~RuntimeFolder() {
        // A non-empty `folder_` means that the constructor made the folder and set the variable,
        // so both are undone here. The error_code overload keeps a failed removal from throwing
        // out of a destructor.
        if (!folder_.empty()) {
            unsetenv(kVariable);
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;

private:
    static constexpr const char* kVariable = "XDG_RUNTIME_DIR";

    std::filesystem::path folder_;
    // Empty when no folder was made. Members are destroyed after the destructor's body, so the
    // guard still stands while the folder is being removed.
    std::optional<cli::StagedFileGuard> guard_;
};

/// Reads every point of a series back, for a module that cannot read them itself.
std::vector<ModalPicturePoint> AllPoints(cli::PicturePoints& points, int series) {
    std::vector<ModalPicturePoint> all(points.Summary(series).count);
    // A failed read returns SIZE_MAX and a short one a smaller count; either way the series comes
    // back empty, and the caller has to ask `points.error()` for the reason.
    if (points.Read(series, 0, all) != all.size()) {
        all.clear();
    }
    return all;
}

/// Draws through a module of version 3 or older, which takes the points in memory.
int WriteThroughOldModule(const ModalPictureApi& api, cli::PicturePoints& points,
                          const std::filesystem::path& file, std::optional<double> shaded_from,
                          std::span<char> error) {
    // Two results are this function's own: -1 when the points could not be read back, which the
    // caller reports from `points.error()`, and -2 when shading is asked of a module that has no
    // entry point for it.
    std::array<ModalPictureSeries, kChartSeriesCount> series{};
    // Owns the points that `series` only points to, so it has to live until the module's call
    // returns.
    std::vector<std::vector<ModalPicturePoint>> kept(kChartSeriesCount);
    for (std::size_t i = 0; i < series.size(); ++i) {
        kept[i] = AllPoints(points, static_cast<int>(i));
        series[i] = {kept[i].data(), kept[i].size()};
    }
    if (!points.error().empty()) {
        return -1;
    }
    if (!shaded_from) {
        return api.write_sweep_chart_png(series.data(), series.size(), file.c_str(), error.data(),
                                         error.size());
    }
    if (!HasEntry(api, offsetof(ModalPictureApi, write_shaded_sweep_chart_png),
                  &ModalPictureApi::write_shaded_sweep_chart_png)) {
        return -2;
    }
    return api.write_shaded_sweep_chart_png(series.data(), series.size(), &*shaded_from,
                                            file.c_str(), error.data(), error.size());
}

}  // namespace

std::string WriteChartPngThroughModule(cli::PicturePoints& points,
                                       const std::filesystem::path& file,
                                       std::optional<double> shaded_from,
                                       const std::vector<AlfaSpan>& failing,
                                       std::optional<double> x_reach) {
    // A picture of some of the points would pass for the whole sweep's: without them all, none.
    const auto points_lost = [&] {
        // Reads the error when called, not when defined, so the same text serves a failure known
        // beforehand and one met during drawing.
        return "Cannot write " + file.string() + ": " + points.error();
    };
    if (!points.error().empty()) {
        return points_lost();
    }
    std::string failure;
    const ModalPictureApi* api = LoadApi(failure);
    if (api == nullptr) {
        return failure;
    }
    std::array<char, 1024> error{};
    int status = 0;
    // Made only once the module has loaded, and kept until the function returns, so it covers
    // whichever drawing call is chosen below.
    const RuntimeFolder runtime;
    // Without spans to shade any module of version 4 on draws the picture, and draws it the same;
    // without an axis to reach further, any of version 7 on.
    const bool reaching = HasEntry(*api, offsetof(ModalPictureApi, write_reaching_sweep_chart_png),
                                   &ModalPictureApi::write_reaching_sweep_chart_png);
    const bool marked = HasEntry(*api, offsetof(ModalPictureApi, write_marked_sweep_chart_png),
                                 &ModalPictureApi::write_marked_sweep_chart_png);
    if (x_reach && !reaching) {
        return "Cannot draw the chart's unstable region: the picture module is too old";
    }
    if (!failing.empty() && !marked) {
        return "Cannot draw where the design requirements fail: the picture module is too old";
    }
    if (marked || HasEntry(*api, offsetof(ModalPictureApi, write_streamed_sweep_chart_png),
                           &ModalPictureApi::write_streamed_sweep_chart_png)) {
        std::array<ModalPictureSeriesSummary, kChartSeriesCount> summaries{};
        for (std::size_t i = 0; i < summaries.size(); ++i) {
            summaries[i] = points.Summary(static_cast<int>(i));
        }
        // Captures nothing, as only such a lambda converts to a C function pointer; the points
        // travel through `context` instead, which is the `&points` given to `source`.
        const ModalPictureRead read = [](void* context, size_t series, size_t first,
                                         ModalPicturePoint* buffer, size_t capacity) {
            return static_cast<cli::PicturePoints*>(context)->Read(static_cast<int>(series), first,
                                                                   std::span(buffer, capacity));
        };
        const ModalPictureSource source{summaries.data(), summaries.size(), read, &points};
        // Null stands for no shading. With `shaded_from` 4.2, no failing spans and a module that
        // streams but cannot mark, `from` points to 4.2 and the streamed entry point below draws;
        // one failing span would have returned the "too old" text already.
        const double* from = shaded_from ? &*shaded_from : nullptr;
        if (marked) {
            std::vector<ModalPictureSpan> spans;
            spans.reserve(failing.size());
            for (const AlfaSpan& span : failing) {
                spans.push_back({span.from, span.to});
            }
            status = x_reach ? api->write_reaching_sweep_chart_png(
                                   &source, from, &*x_reach, spans.data(), spans.size(),
                                   file.c_str(), error.data(), error.size())
                             : api->write_marked_sweep_chart_png(&source, from, spans.data(),
                                                                 spans.size(), file.c_str(),
                                                                 error.data(), error.size());
        } else {
            // No failing span is lost here: a request with spans has already returned when the
            // module cannot mark them.
            status = api->write_streamed_sweep_chart_png(&source, from, file.c_str(), error.data(),
                                                         error.size());
        }
    } else {
        status = WriteThroughOldModule(*api, points, file, shaded_from, error);
        if (status == -2) {
            return "Cannot draw the chart's unstable region: the picture module is too old";
        }
    }
    // A failure to read the points back says more than the module can.
    if (!points.error().empty()) {
        // Comes before the status, so lost points are told even when the module reports success.
        return points_lost();
    }
    if (status != 0) {
        return error.data();
    }
    return {};
}

std::string WriteResponsePngThroughModule(const ModalResponse& response,
                                          const std::filesystem::path& file) {
    std::string failure;
    const ModalPictureApi* api = LoadApi(failure);
    if (api == nullptr) {
        return failure;
    }
    if (!ModalPictureHas(*api, offsetof(ModalPictureApi, write_response_png),
                         sizeof(api->write_response_png)) ||
        api->write_response_png == nullptr) {
        return "Cannot draw the step response: the picture module is too old";
    }
    std::array<char, 1024> error{};
    const RuntimeFolder runtime;
    if (api->write_response_png(&response, file.c_str(), error.data(), error.size()) != 0) {
        return error.data();
    }
    return {};
}

std::string WriteBodePngThroughModule(const ModalBode& bode, const std::filesystem::path& file) {
    std::string failure;
    const ModalPictureApi* api = LoadApi(failure);
    if (api == nullptr) {
        return failure;
    }
    if (!HasEntry(*api, offsetof(ModalPictureApi, write_bode_png),
                  &ModalPictureApi::write_bode_png)) {
        return "Cannot draw the Bode plot: the picture module is too old";
    }
    std::array<char, 1024> error{};
    const RuntimeFolder runtime;
    if (api->write_bode_png(&bode, file.c_str(), error.data(), error.size()) != 0) {
        return error.data();
    }
    return {};
}

std::string WriteMapPngThroughModule(cli::MapPicture& picture, const std::string& key,
                                     const std::filesystem::path& file) {
    // Asked before the module is loaded, so a map whose data is already lost costs no toolkit
    // start.
    if (!picture.error().empty()) {
        return "Cannot write " + file.string() + ": " + picture.error();
    }
    std::string failure;
    const ModalPictureApi* api = LoadApi(failure);
    if (api == nullptr) {
        return failure;
    }
    if (!HasEntry(*api, offsetof(ModalPictureApi, write_map_png),
                  &ModalPictureApi::write_map_png)) {
        return "Cannot draw the map: the picture module is too old";
    }
    const std::optional<ModalMapMarks> marks = picture.Marks();
    // Marks are needed only if the picture has some; without them a module lacking the marked
    // entry point still draws the map.
    if (marks && !HasEntry(*api, offsetof(ModalPictureApi, write_marked_map_png),
                           &ModalPictureApi::write_marked_map_png)) {
        return "Cannot draw where the design requirements fail: the picture module is too old";
    }
    std::array<char, 1024> error{};
    const RuntimeFolder runtime;
    // `key` is the caller's string and outlives the drawing call, so its characters can be passed
    // on without a copy.
    const ModalMapSource source = picture.Source(key.c_str());
    const int status =
        marks ? api->write_marked_map_png(&source, &*marks, kMapPictureWidth, kMapPictureHeight,
                                          file.c_str(), error.data(), error.size())
              : api->write_map_png(&source, kMapPictureWidth, kMapPictureHeight, file.c_str(),
                                   error.data(), error.size());
    // Asked a second time because the map's data may fail while the module draws; that reason
    // takes precedence over the module's own status and text.
    if (!picture.error().empty()) {
        return "Cannot write " + file.string() + ": " + picture.error();
    }
    return status != 0 ? std::string(error.data()) : std::string();
}

}  // namespace modal
