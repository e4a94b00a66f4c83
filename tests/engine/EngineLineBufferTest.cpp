/*
 * Checks that a byte stream arriving in arbitrary pieces is cut into lines at line feeds and that
 * an overlong line is reported. The table cases go through frame(), which drains the buffer after
 * each append, so an expected result covers both the splitting and the point where it stops. The
 * device tests fill the buffer with readFrom() instead and watch pendingBytes() to see what stays
 * buffered between lines.
 */
#include "engine/EngineLineBuffer.h"

#include <QBuffer>
#include <gtest/gtest.h>
#include <vector>

namespace parvel {
namespace {

using Status = EngineLineBuffer::Status;

// Feeds the chunks one after another and takes every line as soon as it is complete.
struct Framed {
    std::vector<QByteArray> lines;
    bool tooLong = false;
};

Framed frame(qsizetype limit, const std::vector<QByteArray> &chunks)
{
    EngineLineBuffer buffer(limit);
    Framed out;
    for (const QByteArray &chunk : chunks) {
        buffer.append(chunk);
        // One append can complete several lines, so this repeats until the buffer asks for more:
        // "a\nbb\n\nc" gives "a", "bb" and an empty line, while "c" stays pending.
        while (true) {
            QByteArrayView line;
            const Status status = buffer.takeLine(line);
            if (status == Status::line) {
                // The line is only a view, and the result outlives the local buffer, so the bytes
                // are copied.
                out.lines.emplace_back(line.toByteArray());
                continue;
            }
            if (status == Status::tooLong) {
                out.tooLong = true;
                return out;
            }
            break;
        }
    }
    return out;
}

struct FramingCase {
    const char *name;
    // Counts the bytes before the line feed: with 4, "abcd\n" passes and "abcde\n" does not.
    qsizetype limit;
    std::vector<QByteArray> chunks;
    std::vector<QByteArray> lines;
    bool tooLong;
};

// GoogleTest finds this by argument lookup and prints the case name for a failing parameter.
void PrintTo(const FramingCase &c, std::ostream *os)
{
    *os << c.name;
}

class EngineLineBufferTest : public ::testing::TestWithParam<FramingCase> { };

TEST_P(EngineLineBufferTest, FramesLinesAcrossChunks)
{
    const FramingCase &c = GetParam();
    const Framed framed = frame(c.limit, c.chunks);
    EXPECT_EQ(framed.lines, c.lines);
    EXPECT_EQ(framed.tooLong, c.tooLong);
}

INSTANTIATE_TEST_SUITE_P(Chunks, EngineLineBufferTest,
    ::testing::Values(
        FramingCase { "severalLinesInOneChunk", 8, { "a\nbb\n\nc" }, { "a", "bb", "" }, false },
        FramingCase { "lineSplitAcrossChunks", 8, { "ab", "cd", "e\nf" }, { "abcde" }, false },
        FramingCase { "exactlyTheLimit", 4, { "abcd\n" }, { "abcd" }, false },
        FramingCase { "exactlyTheLimitAcrossChunks", 4, { "ab", "cd", "\n" }, { "abcd" }, false },
        // One byte over fails before the line feed is seen.
        FramingCase { "oneOverWithoutFeed", 4, { "abc", "de" }, {}, true },
        FramingCase { "oneOverWithFeedInSameChunk", 4, { "abcde\nx\n" }, {}, true },
        FramingCase { "earlierLinesStillDelivered", 4, { "ab\nabcdefgh" }, { "ab" }, true }),
    [](const ::testing::TestParamInfo<FramingCase> &param) {
        return std::string(param.param.name);
    });

TEST(EngineLineBufferDeviceTest, KeepsBytesAfterTheFeedForTheNextLine)
{
    QByteArray source("first\nsecond\nthi");
    QBuffer device(&source);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    EngineLineBuffer buffer(64);
    ASSERT_EQ(buffer.readFrom(device, 1024), source.size());

    QByteArrayView line;
    ASSERT_EQ(buffer.takeLine(line), Status::line);
    EXPECT_EQ(line, "first");
    // What remains is "second\nthi", 6 + 1 + 3 bytes; the first line's feed is gone too.
    EXPECT_EQ(buffer.pendingBytes(), 10);
    ASSERT_EQ(buffer.takeLine(line), Status::line);
    EXPECT_EQ(line, "second");
    EXPECT_EQ(buffer.takeLine(line), Status::needMore);
    buffer.append("rd\n");
    ASSERT_EQ(buffer.takeLine(line), Status::line);
    EXPECT_EQ(line, "third");
}

TEST(EngineLineBufferDeviceTest, HoldsNoMoreThanTheLimitPlusOneChunk)
{
    constexpr qsizetype limit = 1000;
    constexpr qint64 chunk = 64;
    QByteArray source(5000, 'x');
    QBuffer device(&source);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    EngineLineBuffer buffer(limit);
    QByteArrayView line;
    Status status = Status::needMore;
    while (status == Status::needMore) {
        // The assertion also ends the loop if the device runs dry, which would otherwise repeat
        // forever.
        ASSERT_GT(buffer.readFrom(device, chunk), 0);
        EXPECT_LE(buffer.pendingBytes(), limit + chunk);
        status = buffer.takeLine(line);
    }
    EXPECT_EQ(status, Status::tooLong);
    // With full 64-byte reads, 15 of them give 960 bytes and the 16th gives 1024, past the limit
    // of 1000 but below 1128.
    EXPECT_LT(device.pos(), limit + 2 * chunk) << "reading stopped once the limit was passed";
}

} // namespace
} // namespace parvel
