#pragma once
// The names of every entry of the settings store, in one place. The defaults
// belong to the places that read them (a key may be read with different
// defaults in different places); the families of the save options and of the
// match criteria are written under their prefixes by their own records
// (kTiffOptionsPrefix, kJpegOptionsPrefix, JMatchCriteria).

#include <array>

namespace SettingsKey {

// Memory, scratch file and threads. The two cache keys are spelt with their
// leading "/" as they always were; the store ignores it.
inline constexpr char kCacheLazyWrite[] = "/cache/do_lazy_write";
inline constexpr char kCachePrefetch[] = "/cache/do_prefetch";
inline constexpr char kCacheMBytes[] = "image_cache/mbytes";
inline constexpr char kScratchDir[] = "scratch/scratch_dir";
inline constexpr char kNumThreads[] = "cpu/num_threads";

// Appearance and behaviour.
inline constexpr char kAnimateSelections[] = "misc/animate_selections";
inline constexpr char kDesaturateIcons[] = "misc/desaturate_icons";
inline constexpr char kZoomActual[] = "misc/zoom_actual";
inline constexpr char kUsmDefaultZero[] = "misc/usm_default_zero";
inline constexpr char kPreviewSize[] = "denoise/preview_size";
inline constexpr char kTurbo[] = "denoise/turbo";
inline constexpr char kShowAdvanced[] = "denoise/show_advanced";
inline constexpr char kSuppressHalos[] = "denoise/usm_suppress_halos";

// Noise profiles and filter settings.
inline constexpr char kProfilesFolder[] = "profile_dlg/profiles_folder";
inline constexpr char kProfileDir[] = "profile_dlg/dir";
inline constexpr char kProfilePrevPath[] = "profile_dlg/prev_path";
inline constexpr char kProfileAutoLoad[] = "profile_dlg/auto_load";
inline constexpr char kProfileAutoName[] = "profile_dlg/auto_name";
inline constexpr char kProfileAutoDir[] = "profile_dlg/auto_dir";
inline constexpr char kProfileInstallDir[] = "profiles/profile_install_dir";
inline constexpr char kFilterDir[] = "filter_dlg/dir";

// Image files and the save dialogs.
inline constexpr char kOpenDir[] = "open_dlg/dir";
inline constexpr char kLoadUndoDir[] = "load_undo_dlg/dir";
inline constexpr char kAskOverwrite[] = "save_dialog/ask_overwrite";
inline constexpr char kRememberSaveDir[] = "save_dialog/remember_dir";
inline constexpr char kSaveSuffix[] = "save_dialog/suffix";
inline constexpr char kSaveDir[] = "save_dialog/dir";
inline constexpr char kTiffShowAgain[] = "tiffopts/show_again";
inline constexpr char kJpegShowAgain[] = "jpegopts/show_again";

// Main window geometry.
inline constexpr char kWindowX[] = "window/x";
inline constexpr char kWindowY[] = "window/y";
inline constexpr char kWindowWidth[] = "window/width";
inline constexpr char kWindowHeight[] = "window/height";

// Automatic processing.
inline constexpr char kAutoStart[] = "autoproc/autostart";
inline constexpr char kAutoProfilePolicy[] = "autoproc/profile_policy";
inline constexpr char kAutoFilterPolicy[] = "autoproc/filter_policy";
inline constexpr char kAutoOutputPolicy[] = "autoproc/output_policy";
inline constexpr char kAutoSuffix[] = "autoproc/suffix";
inline constexpr char kAutoHotFolder[] = "autoproc/hot_folder";

// Batch dialog.
inline constexpr char kBatchSettingsDir[] = "batch/settings_dir";
inline constexpr char kBatchPrevSrcDir[] = "batch/prev_src_dir";
inline constexpr char kBatchPrevDstDir[] = "batch/prev_dst_dir";

// Display gamma: one component, so the store never keeps it and every read
// gives its default.
inline constexpr char kGamma[] = "gamma";
// Never read or written; only "Clear settings" removes it, from stores of
// older versions.
inline constexpr char kCachePath[] = "image_cache/path";

// What "Clear settings" removes, in this order, and nothing else: the save
// options, match criteria, dialog start folders of the batch and the
// automatic processing's choices stay.
inline constexpr std::array<const char*, 22> kClearedKeys = {
    kOpenDir,         kSaveDir,         kTurbo,           kShowAdvanced,   kFilterDir,
    kProfileDir,      kSaveSuffix,      kRememberSaveDir, kAskOverwrite,   kNumThreads,
    kCacheMBytes,     kCachePath,       kWindowHeight,    kWindowWidth,    kWindowX,
    kWindowY,         kDesaturateIcons, kProfileAutoName, kProfileAutoDir, kProfileAutoLoad,
    kProfilePrevPath, kProfilesFolder,
};

}  // namespace SettingsKey
