/*
 * Keys two hashes by file identity and tests an output name against them, then against the disk;
 * the first test that matches gives the text.
 */
#include "batch/jbatchoutputs.h"

#include <QFileInfo>

#include "core/io/jsavefile.h"
#include "core/jex.h"
#include "process/jimagesteps.h"

void JBatchOutputs::addInput(const QString& path) {
    // Two spellings of one file share a key, so the later path replaces the earlier.
    m_inputs.insert(JImageSteps::fileIdentity(path), path);
}

QString JBatchOutputs::refusal(const QString& input, const QString& output, bool overwrite) const {
    const QString id = JImageSteps::fileIdentity(output);
    // Tested before m_inputs, which may also hold this image, so that the text names it as the
    // original.
    if (id == JImageSteps::fileIdentity(input))
        return JTR("The result would replace the original image %1. Choose another destination, "
                   "suffix or format.")
            .arg(input);
    if (const auto other = m_inputs.constFind(id); other != m_inputs.cend())
        return JTR("The result would replace %1, an input image of this batch. Choose another "
                   "destination, suffix or format.")
            .arg(*other);
    // Applies even with overwrite on: when a.tif and a.jpg both map to out.tif, the second is
    // refused.
    if (const auto earlier = m_written.constFind(id); earlier != m_written.cend())
        return JTR("%1 already holds the result of %2 from this batch. Give the two images "
                   "different destinations or suffixes.")
            .arg(output, *earlier);
    // Precedes the existence test, as QFileInfo::exists follows links and returns false for one
    // whose target is missing.
    if (QFileInfo(output).isSymLink())
        return JSaveFile::linkRefusal(output);
    if (!overwrite && QFileInfo::exists(output))
        return JTR("%1 already exists and is not replaced, as \"Allow overwrite of existing "
                   "files\" is off.")
            .arg(output);
    return QString();
}

void JBatchOutputs::written(const QString& input, const QString& output) {
    m_written.insert(JImageSteps::fileIdentity(output), input);
}
