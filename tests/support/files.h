#pragma once
// Whole files written and read back by tests.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <chrono>
#include <thread>

// Fails the test (and returns) when the file cannot be written completely.
inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The file's bytes, or "<missing>" when it cannot be opened, so that a
// missing file never equals an empty one.
inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Puts other bytes of the same size into the file in place (the same file,
// its number kept) and sets its modification time back, as a tool that keeps
// a file's times does: only the change time tells that it changed. The
// kernel moves that time in coarse steps (a tick of its clock), so a rewrite
// soon after the file was written may leave it where it was; the file is
// rewritten until it has moved on, for a few seconds at most.
inline void rewriteKeepingModificationTime(const QString& path, const QByteArray& bytes) {
    struct stat before {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0) << path.toStdString();
    ASSERT_EQ(bytes.size(), before.st_size) << "the rewrite keeps the size";
    // Unbuffered, so that every byte is written before the time is set back.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) << path.toStdString();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    struct stat after {};
    for (;;) {
        ASSERT_TRUE(f.seek(0));
        ASSERT_EQ(f.write(bytes), bytes.size());
        const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
        ASSERT_EQ(::futimens(f.handle(), times), 0);
        ASSERT_EQ(::fstat(f.handle(), &after), 0);
        if (after.st_ctim.tv_sec != before.st_ctim.tv_sec ||
            after.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
            break;
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp)
            << path.toStdString() << ": its change time stayed where it was for 5 s of rewrites";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten in place";
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << "the modification time is set back";
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}
