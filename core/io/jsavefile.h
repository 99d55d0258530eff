#pragma once
// Replaces a file only by a complete copy. The new contents go to a temporary
// file in the target's folder; commit() syncs it to disk, gives it the
// target's permissions and renames it over the target, so that a reader sees
// either the old file or the whole new one. A save that fails at any point
// (full disk, file size limit, missing rights, an exception of the caller)
// removes the temporary file and leaves the target byte for byte as it was.
// Every save of the program goes through this: images, profiles, filter
// settings and batch files (the settings store checks its file by the same
// rule before the toolkit writes it). Files written through a data stream
// use saveStreamAtomically.
//
// Usage: JSaveFile f(path); write the contents with f.write(), through a
// JByteStream attached to f (flush the stream before committing), or through
// f.handle(); f.commit(). Leaving the scope without commit() discards the new
// contents.
//
// Threads: one object per save, used by the thread that made it.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/io/jstreamdevice.h"

// What a file is on disk and when it last changed, as lstat(2) sees it: equal
// identities mean the same file with the same contents, as far as the system
// tells. The number alone would not do, as a file put in the place of a
// removed one often gets the number it had; nor would the times alone, which
// a copy can take over. The change time moves with every write, rename and
// change of rights.
struct JFileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t mtimeNs = 0;  // nanoseconds since the epoch
    int64_t ctimeNs = 0;

    // What stands at the path itself, a link not followed; none when nothing
    // can be looked at there.
    [[nodiscard]] static std::optional<JFileIdentity> of(const QString& path);
    bool operator==(const JFileIdentity&) const = default;
};

// The file at a save's name is not the one the save was told to replace
// (JSaveRules::replaceOnly): another file took its place, it was changed, or
// it is gone. Callers may word it for their users.
class JFileChanged : public JEx {
public:
    using JEx::JEx;
};

// What a save does with what already stands at its name. A save creates a
// missing file or replaces a regular one; a device, a named pipe, a folder or
// a socket there (links followed) is refused before anything is written.
enum class JLinkRule {
    // A symbolic link is followed and the file it names replaced, the link
    // kept: the user named the file (Save As).
    Follow,
    // A symbolic link at the name is refused: an unattended run writes only
    // to a file of its own name, since anyone who may write to a shared
    // output folder could plant a link there to a file of someone else's.
    Refuse,
};
enum class JReplaceRule {
    Replace,  // an existing regular file is replaced
    // Nothing is replaced, also not a file that appears at the name while the
    // contents are written: "overwrite off" never replaces.
    Keep,
};
struct JSaveRules {
    JLinkRule links = JLinkRule::Follow;
    JReplaceRule existing = JReplaceRule::Replace;
    // When set, the save replaces only this file, with Replace: what stands at
    // the name (links followed under Follow) must be it when the save starts
    // and at the last look before the rename, or the save throws JFileChanged
    // and writes nothing. A run that replaces the file it read gives what it
    // read, so that a file changed or put in its place meanwhile is kept.
    std::optional<JFileIdentity> replaceOnly{};
};

class JSaveFile : public JStreamDevice {
public:
    // Creates the temporary file beside the target, exclusively and with mode
    // 0666 less the umask. By the rules, a symbolic link at the target is
    // followed (the link stays and the file it names is replaced) or refused,
    // and an existing file is to be replaced or kept. Throws JNotRegularFile
    // ("Unable to write %1: it is a device, not a file. Choose a file.") when
    // no regular file stands at the target, linkRefusal() or existsRefusal()
    // by the rules, changedRefusal() as JFileChanged when the rules name the
    // file to replace and it is not at the target, and JEx "Error opening
    // %1: %2" (%1 the target) when the folder does not allow it or the
    // target is a file the user may not write.
    explicit JSaveFile(const QString& target, JSaveRules rules = {});
    // Removes the temporary file unless commit() succeeded. Never throws.
    ~JSaveFile() override;
    JSaveFile(const JSaveFile&) = delete;
    JSaveFile& operator=(const JSaveFile&) = delete;

    // Writes n bytes at the position, retrying short writes; answers n. Throws
    // JEx "Error writing %1: %2" (also when a file size limit is reached).
    int64_t write(const void* data, int64_t n) override;
    // The file is open for writing only: throws JEx "Error reading %1: %2".
    int64_t read(void* buffer, int64_t n) override;
    int64_t seek(int64_t position) override;
    int64_t tell() override;
    // Nothing: the contents are synced once, by commit().
    void flush() override {}
    // Nothing: a save ends with commit(), or without it by destruction or
    // discard(), never by a stream that lets go of its device.
    void close() override {}

    // The descriptor of the temporary file, open for writing, for writers that
    // write to it themselves; -1 after commit() or discard().
    int handle() const { return m_fd; }
    // The file that commit() replaces, symbolic links resolved.
    const QString& targetPath() const { return m_target; }
    const QString& tempPath() const { return m_temp; }

    // Syncs the contents ("Error flushing %1: %2"), takes over the mode (and,
    // where allowed, the owner) of an existing target, looks at the target
    // once more just before the rename, as it may have been replaced or
    // changed while the contents were written (the refusals of the
    // constructor), renames the temporary file over the target ("Unable to
    // replace %1: %2") and syncs the folder. On any failure the temporary
    // file is removed and the target untouched.
    void commit();
    // Removes the temporary file now; the target stays as it was.
    void discard();

    // The refusal of a symbolic link at `path` under JLinkRule::Refuse, for
    // callers that look before they start the work.
    static QString linkRefusal(const QString& path);
    // The refusal of an existing file under JReplaceRule::Keep.
    static QString existsRefusal(const QString& path);
    // The refusal of JFileChanged: the file to replace is no longer there as
    // it was.
    static QString changedRefusal(const QString& path);

private:
    [[noreturn]] void fail(const char* message, int err);
    void closeQuietly();
    // Throws the rules' refusal for what stands at the target now.
    void checkTarget() const;
    // Gives the new contents the mode (and, where allowed, the owner) of a
    // file at the target.
    void takeOverMode();
    void renameOverTarget();

    QString m_given;   // the name as the caller gave it, for refusals
    QString m_target;  // links followed under JLinkRule::Follow
    JSaveRules m_rules;
    QString m_temp;
    int m_fd = -1;
    bool m_committed = false;
};

class QDataStream;

// What a writer puts on a data stream (the toolkit's default version and
// big-endian order), as bytes.
[[nodiscard]] QByteArray streamBytes(const std::function<void(QDataStream&)>& write);
// Replaces a file with what a writer puts on a data stream. The whole stream is
// made in memory first, so a writer that throws leaves the file untouched.
// Throws JEx as JSaveFile does.
void saveStreamAtomically(const QString& path, const std::function<void(QDataStream&)>& write,
                          JSaveRules rules = {});
