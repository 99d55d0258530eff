/*
 * Holds each thread's innermost live meter, null until one is made.
 */
#include "core/jreadmeter.h"

thread_local JReadMeter* JReadMeter::t_current = nullptr;
