#pragma once
// A fixture for tests of code that uses the process's tile cache (documents
// make their pyramids there): the cache is started for each test with a few
// buffers, so that it pages for real, and a scratch file in a temporary
// folder, and shut down afterwards. Objects holding tiles must be gone by the
// end of the test body.

#include <gtest/gtest.h>

#include "core/tiles/jtilecache.h"
#include "support/tempdir.h"

class GlobalTileCacheTest : public ::testing::Test {
protected:
    static constexpr int64_t kBuffers = 8;

    void SetUp() override {
        ASSERT_TRUE(m_cacheDir.isValid());
        g_tileCache.init(m_cacheDir.file("scratch.tmp"), kBuffers * kTileBytes, false, false);
    }
    void TearDown() override { g_tileCache.shutdown(); }

private:
    TestDir m_cacheDir;
};
