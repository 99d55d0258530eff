#pragma once
// The files one batch run may write. A run never writes over one of its own
// inputs (the image's own or another entry's), never over a result it wrote
// earlier (two inputs that map to one output name), never over an existing
// file unless the entry overwrites, and never through a symbolic link at an
// output name, which anyone who may write to a shared output folder could
// plant there. Files are compared by what they are on disk
// (JImageSteps::fileIdentity), not by how their paths are spelled, so a
// link, a doubled folder or "." in an input's path changes nothing.
//
// Usage: addInput for every record of the run before the first image, then
// per image refusal() before it is loaded and again right before it is
// saved, and written() once its result is on disk.
//
// Threads: a plain record of one run, used on the run's thread.

#include <QHash>
#include <QString>

class JBatchOutputs {
public:
    void addInput(const QString& path);
    // Why the result of `input` must not be written to `output`, a text for
    // the log that names the file in the way and says what to do; empty when
    // it may be written.
    [[nodiscard]] QString refusal(const QString& input, const QString& output,
                                  bool overwrite) const;
    // `output` now holds the result of `input`.
    void written(const QString& input, const QString& output);

private:
    QHash<QString, QString> m_inputs;   // identity -> the input's path
    QHash<QString, QString> m_written;  // identity -> the input whose result it holds
};
