#pragma once
// The count of modal dialogs that are open in the process. The main window's
// held keys (Space, B) act only while it is zero. Every modal run of the
// Prompts seam counts itself with a DialogDepthGuard; the application context
// offers the count under its own names. GUI thread only.

class DialogDepth {
public:
    // false just before a modal run, true just after it.
    static void adjust(bool closing) { s_depth += closing ? -1 : 1; }
    static int depth() { return s_depth; }

private:
    static inline int s_depth = 0;
};

// Counts one modal run for its lifetime.
class DialogDepthGuard {
public:
    DialogDepthGuard() { DialogDepth::adjust(false); }
    ~DialogDepthGuard() { DialogDepth::adjust(true); }
    DialogDepthGuard(const DialogDepthGuard&) = delete;
    DialogDepthGuard& operator=(const DialogDepthGuard&) = delete;
};
