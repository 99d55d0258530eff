// The noise profiler panel on a 24 MP camera JPEG: the auto-loader with 200
// profiles in the camera's library folder (first image: folder scan and load;
// second image of that camera: load only), each against reading the JPEG in
// the same run, and "Profile image" through the panel against the automatic
// profiler alone on the same image. Counters: seconds and the ratios
// (autoload_first_ratio, autoload_second_ratio, panel_profile_ratio). The
// machine's load affects every figure: compare figures from one run only.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QToolButton>
#include <chrono>

#include "bench/camerafile.h"
#include "bench/guibench.h"
#include "core/jex.h"
#include "core/tiles/jraster.h"
#include "core/tiles/jtilecache.h"
#include "imageio/jimage.h"
#include "imageio/jsaveoptions.h"
#include "noise/jautoprofiler.h"
#include "noise/jnoiseprofile.h"
#include "noise/jprofileheader.h"
#include "noise/jprofilelibrary.h"
#include "panels/noiseprofiler.h"
#include "process/jimagesteps.h"
#include "process/settings/appsettings.h"
#include "ui/prompts.h"
#include "view/imagerecord.h"
#include "view/toolstack.h"

namespace {

// Builds a synthetic camera JPEG and a library folder of profiles that differ from it only in ISO,
// then times the panel on them. The settings are created before the library is pointed at its
// folder, because the path comes from them. The camera header read from the intermediate TIFF both
// names the subfolder and seeds each profile, which is what lets the auto-loader match. Two
// records of the same JPEG then pass through one tool stack, and the second also serves for the
// profiling comparison.
constexpr int32_t kWidth = 6000, kHeight = 4000, kProfiles = 200;

// Answers every box with its first button, so that nothing waits for a click.
class QuietPrompts : public QtPrompts {
public:
    int message(const MessageRequest&) override { return 0; }
};

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Turns a null result into an exception, so callers can use the returned image unchecked.
std::unique_ptr<JImage> openImage(const QString& path) {
    auto image = JImageSteps::open(path, false, nullptr);
    if (!image)
        throw JEx("opening was cancelled");
    return image;
}

void ProfilerPanel(benchmark::State& state) {
    QTemporaryDir dir;
    benchgui::useHome(dir.path());
    g_tileCache.init(dir.filePath("scratch"), int64_t(256) << 20, true, true);
    AppSettings::create();
    QuietPrompts quiet;
    // Declared after the prompts object it points to, so it is destroyed first.
    ScopedPrompts scope(&quiet);
    JProfileLibrary& library = JProfileLibrary::instance();
    library.setFolder(appSettings()->profilesFolder());

    const QString tiff = dir.filePath("camera.tif"), jpeg = dir.filePath("camera.jpg");
    benchfile::writeCameraTiff(tiff, kWidth, kHeight, 7);
    JProfileHeader camera;
    {
        // The inner scope closes the document before its TIFF is deleted below.
        auto doc = openImage(tiff);
        JOutputFormat format;
        format.format = JImageFormat::Jpeg;
        if (!JImageSteps::save(*doc, format, jpeg, nullptr))
            throw JEx("saving was cancelled");
        camera.fillFromMetadata(doc->metadata());
    }
    QFile::remove(tiff);
    // The parts are joined without a separator, so one of them has to supply it.
    const QString cameraFolder = appSettings()->profilesFolder() + camera.libraryFolder();
    QDir().mkpath(cameraFolder);
    for (int32_t i = 0; i < kProfiles; ++i) {
        JNoiseProfile p;
        JProfileHeader h = camera;
        // ISO runs from 100 for p0 to 100 + 50 * 199 = 10050 for p199, so no two headers are
        // equal.
        h.iso = JOptional<int32_t>(100 + 50 * i);
        p.setHeader(h);
        p.save(cameraFolder + QStringLiteral("/p%1.nzp").arg(i));
    }

    for (auto _ : state) {
        // Without this, a repeated iteration would start with the library already filled and the
        // first figure would lose its folder scan.
        library.clear();
        ToolStack stack;
        auto* panel = new NoiseProfiler;
        stack.addTool(panel, "profile.png");
        stack.raiseTool(panel);

        auto t = std::chrono::steady_clock::now();
        ImageRecord first;
        first.setImage(openImage(jpeg));
        const double read1 = seconds(t);
        // Activation falls between the two timed spans and counts in neither.
        stack.activateImage(&first);
        t = std::chrono::steady_clock::now();
        panel->autoLoadProfile(nullptr);
        const double auto1 = seconds(t);

        t = std::chrono::steady_clock::now();
        ImageRecord second;
        second.setImage(openImage(jpeg));
        const double read2 = seconds(t);
        stack.activateImage(&second);
        t = std::chrono::steady_clock::now();
        panel->autoLoadProfile(nullptr);
        const double auto2 = seconds(t);
        // A fast auto-load that matched nothing would give a meaningless ratio. SkipWithError
        // marks the run as failed but does not leave the loop body.
        if (first.profile()->howChosen() != JNoiseProfile::ByMatching ||
            second.profile()->howChosen() != JNoiseProfile::ByMatching)
            state.SkipWithError("the auto-loader found no match");

        double alone = 0, throughPanel = 0;
        {
            // The direct run fills a throwaway profile, leaving the record's own for the panel.
            JNoiseProfile scratch;
            JRasterAdapter adapter(second.image()->baseRaster());
            t = std::chrono::steady_clock::now();
            (void)JAutoProfiler::profileImage(&adapter, &scratch, false, nullptr, 1);
            alone = seconds(t);
            t = std::chrono::steady_clock::now();
            // click() calls directly connected slots before returning, so the time covers work
            // done within them.
            panel->autoProfileButton()->click();
            throughPanel = seconds(t);
        }
        state.counters["read_s"] = (read1 + read2) / 2;
        state.counters["autoload_first_s"] = auto1;
        state.counters["autoload_second_s"] = auto2;
        // Each ratio uses its own image's read time, not the mean: 0.2 s against a 0.8 s read
        // gives 0.25.
        state.counters["autoload_first_ratio"] = auto1 / read1;
        state.counters["autoload_second_ratio"] = auto2 / read2;
        state.counters["profile_alone_s"] = alone;
        state.counters["profile_panel_s"] = throughPanel;
        state.counters["panel_profile_ratio"] = throughPanel / alone;
        // The records are declared after the stack and so die before it; this detaches the second
        // one first.
        stack.activateImage(nullptr);
    }
    // Teardown follows the loop, when the images that use the tile cache are gone.
    library.clear();
    AppSettings::destroy();
    g_tileCache.shutdown();
}
// The counters are overwritten on each pass, so a single iteration makes them describe the whole
// run.
BENCHMARK(ProfilerPanel)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when QApplication is constructed, so this has to come first.
    benchgui::offscreenUnlessSet();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
