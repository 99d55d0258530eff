#include "noise/jincrrasterflexblur.h"

#include "core/jex.h"

JIncrRaster_FlexBlur::JIncrRaster_FlexBlur(JIncrRaster* source, int32_t step, int32_t type)
    : JIncrRaster(source->width(), source->height()), m_source(source), m_step(step), m_type(type) {
    if (step < 1) throw JEx(JTR("Invalid blur step %1").arg(step));
    if (type < 1 || type > 10) throw JEx(JTR("Invalid blur type %1").arg(type));
    source->requestMargin(4 * step + 4);
}

void JIncrRaster_FlexBlur::acquireSources(int32_t y) {
    for (int32_t k = -4; k <= 4; ++k) m_source->acquireRow(y + k * m_step);
}

void JIncrRaster_FlexBlur::computeRow(int32_t y, float* dst) {
    JRowLease lease;
    for (int32_t k = -4; k <= 4; ++k) lease.get(m_source, y + k * m_step);
    (void)dst;
}
