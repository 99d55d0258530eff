#pragma once
// A count of the work a reader of outside bytes does: each reader adds the
// characters or bytes it looks at and the steps it takes, where it takes
// them. A reader that reads forward adds about its input's length; one that
// starts again from an earlier place adds the square of it. Tests and
// fuzzers hold a reader to a constant times its input on inputs of a few
// kilobytes, where a clock could not tell a line from a square.
//
// Nothing is counted unless a meter is alive on the thread: a reader pays
// one test of a thread-local pointer per stretch it reads, not per
// character.
//
// Threads: a meter counts the work of the thread that made it, and is used
// on that thread only. Meters nest; the innermost one counts.

#include <cstdint>

class JReadMeter {
public:
    JReadMeter() : m_outer(t_current) { t_current = this; }
    ~JReadMeter() { t_current = m_outer; }
    JReadMeter(const JReadMeter&) = delete;
    JReadMeter& operator=(const JReadMeter&) = delete;

    // What the readers of this thread added since the meter was made.
    [[nodiscard]] int64_t count() const { return m_count; }

    // Adds `units` to the meter alive on this thread, if any.
    static void add(int64_t units) {
        if (t_current)
            t_current->m_count += units;
    }

private:
    static thread_local JReadMeter* t_current;
    JReadMeter* const m_outer;
    int64_t m_count = 0;
};
