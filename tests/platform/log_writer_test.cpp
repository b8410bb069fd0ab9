// log_writer_test.cpp -- the log writer on its own: what standard output and the log file get,
// the times in the file, rotation, a file that cannot be written, and an output that stalls or
// has gone away while the caller goes on.
#include "platform/log_writer.h"
#include "support/file_lines.h"
#include "support/loopback_client.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace {

// The text of a file line without its time.
QString Text(const QString& fileLine)
{
    return fileLine.section(' ', 1);
}

QStringList Texts(const QStringList& fileLines)
{
    QStringList texts;
    for (const QString& line : fileLines)
        texts << Text(line);
    return texts;
}

QString Numbered(int n)
{
    return QString("line %1 of the show").arg(n, 5, 10, QChar('0'));
}

// Reads what is in the pipe now, waiting up to `waitMs` for the first bytes.
QString Drain(int fd, int waitMs)
{
    QByteArray bytes;
    char buffer[65536];
    for (int wait = waitMs;; wait = 200) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, wait) <= 0)
            break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    return QString::fromLocal8Bit(bytes);
}

class LogWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
        options.filePath = LogPath();
        options.outputFd = output[1];
        options.onFileError = [this](const QString& reason) {
            std::lock_guard<std::mutex> guard(reportsLock);
            reports << reason;
        };
    }

    void TearDown() override
    {
        writer.reset();
        for (int fd : output)
            if (fd >= 0)
                ::close(fd);
    }

    QString LogPath() const { return folder.path() + "/state/ORVANE/varnhold.log"; }

    QStringList Reports()
    {
        std::lock_guard<std::mutex> guard(reportsLock);
        return reports;
    }

    QTemporaryDir folder;
    int output[2] = {-1, -1};
    LogWriter::Options options;
    std::unique_ptr<LogWriter> writer;
    std::mutex reportsLock;
    QStringList reports;
};

TEST_F(LogWriterTest, OutputGetsTheLinesAsTheyAreAndTheFileGetsThemWithTheirLocalTime)
{
    const QStringList lines = {"Current network port: 14", "Client: 127.0.0.1 connected", "Kanal 5 - Grüße"};
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    writer = std::make_unique<LogWriter>(options);
    for (const QString& line : lines)
        writer->Write(line);
    writer.reset();
    const QDateTime after = QDateTime::currentDateTime().addMSecs(1);

    EXPECT_EQ(Drain(output[0], 1000), lines.join('\n') + '\n');
    const QStringList fileLines = FileLines(LogPath());
    ASSERT_EQ(fileLines.size(), lines.size());
    const QRegularExpression timeFormat(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)");
    for (int i = 0; i < lines.size(); ++i) {
        const QString time = fileLines[i].section(' ', 0, 0);
        EXPECT_TRUE(timeFormat.match(time).hasMatch()) << time.toStdString();
        const QDateTime written = QDateTime::fromString(time, Qt::ISODateWithMs);
        EXPECT_TRUE(written >= before && written <= after) << time.toStdString();
        EXPECT_EQ(Text(fileLines[i]), lines[i]);
    }
    EXPECT_TRUE(Reports().isEmpty());
}

TEST_F(LogWriterTest, LocalTimeTextNamesTheOffsetFromUtc)
{
    const QByteArray savedZone = qgetenv("TZ");
    struct Case {
        const char* zone;
        const char* expected;
    };
    // 2026-07-01 12:34:56.789 UTC, in summer time and in zones west and east of Greenwich.
    const auto instant = std::chrono::system_clock::time_point(std::chrono::milliseconds(1782909296789LL));
    const Case cases[] = {{"UTC0", "2026-07-01T12:34:56.789+00:00"},
                          {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-07-01T14:34:56.789+02:00"},
                          {"NST3:30NDT,M3.2.0,M11.1.0", "2026-07-01T10:04:56.789-02:30"}};
    for (const Case& c : cases) {
        qputenv("TZ", c.zone);
        tzset();
        EXPECT_EQ(LogWriter::LocalTimeText(instant), c.expected) << c.zone;
    }
    if (savedZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedZone);
    tzset();
}

TEST_F(LogWriterTest, FileIsRotatedAtItsSizeKeepingThreeOldFiles)
{
    EXPECT_EQ(options.rotateBytes, 10 * 1024 * 1024);
    EXPECT_EQ(options.keptFiles, 3);
    options.rotateBytes = 1000;
    writer = std::make_unique<LogWriter>(options);
    constexpr int kLines = 200;  // about 10 kB of file lines: many more files than are kept
    for (int n = 0; n < kLines; ++n)
        writer->Write(Numbered(n));
    writer.reset();

    QStringList kept;
    for (const char* suffix : {".3", ".2", ".1", ""}) {
        const QString path = LogPath() + suffix;
        ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
        EXPECT_LE(QFile(path).size(), 1000) << path.toStdString();
        if (*suffix) {  // an old file was full: it had no room for one more line
            EXPECT_GT(QFile(path).size(), 1000 - 60) << path.toStdString();
        }
        kept << Texts(FileLines(path));
    }
    EXPECT_FALSE(QFile::exists(LogPath() + ".4"));
    // The four files hold the newest lines, without a gap, oldest first.
    ASSERT_FALSE(kept.isEmpty());
    const int first = kLines - static_cast<int>(kept.size());
    for (int i = 0; i < kept.size(); ++i)
        ASSERT_EQ(kept[i], Numbered(first + i));
}

TEST_F(LogWriterTest, UnwritableFileIsReportedOnceWithItsReasonWhileTheOutputGoesOn)
{
    struct Case {
        const char* what;
        QString path;
        QString reason;
    };
    QFile blocker(folder.path() + "/not-a-folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    const Case cases[] = {
        {"its folder cannot be made", blocker.fileName() + "/ORVANE/varnhold.log", "mkdir: Not a directory"},
        {"the disk is full", "/dev/full", "write: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reports.clear();
        options.filePath = c.path;
        writer = std::make_unique<LogWriter>(options);
        writer->Write("first");
        ASSERT_TRUE(WaitUntil([&] { return !Reports().isEmpty(); }));
        // Lines that come after the file's rest of two seconds meet the same fault: not reported again.
        QThread::msleep(2100);
        writer->Write("second");
        writer.reset();
        EXPECT_EQ(Reports(), QStringList{c.path + ": " + c.reason});
        EXPECT_EQ(Drain(output[0], 1000), "first\nsecond\n");
    }
}

// The output is a pipe that nobody reads until the end. The caller's writes never wait; the file,
// which keeps up, gets every line; the output gets what the pipe held, a line that counts what
// it missed, and then the newest lines.
TEST_F(LogWriterTest, StalledOutputLosesItsOldestLinesWithACountWhileTheFileGetsEveryLine)
{
    options.queueLines = 1000;
    writer = std::make_unique<LogWriter>(options);
    constexpr int kLines = 12000;  // about 250 kB: far more than the pipe and the queue hold
    for (int n = 0; n < kLines; n += 500) {
        for (int i = n; i < n + 500; ++i)
            writer->Write(Numbered(i));
        ASSERT_TRUE(WaitUntil([&] { return FileLines(LogPath()).size() == static_cast<qsizetype>(n + 500); }, 10000));
    }
    const QStringList received = Drain(output[0], 1000).split('\n', Qt::SkipEmptyParts);
    writer.reset();
    const QStringList rest = Drain(output[0], 1000).split('\n', Qt::SkipEmptyParts);

    EXPECT_EQ(Texts(FileLines(LogPath())).size(), kLines);
    QStringList all = received + rest;
    const int gap = static_cast<int>(all.indexOf(QRegularExpression("^Log output fell behind: \\d+ lines dropped$")));
    ASSERT_GT(gap, 0) << all.mid(0, 3).join('|').toStdString();
    const int dropped = all[gap].section(' ', 4, 4).toInt();
    for (int i = 0; i < gap; ++i)
        ASSERT_EQ(all[i], Numbered(i));
    ASSERT_EQ(all.size() - 1, kLines - dropped);
    for (int i = gap + 1; i < all.size(); ++i)
        ASSERT_EQ(all[i], Numbered(i - 1 + dropped));
}

TEST_F(LogWriterTest, ClosedOutputEndsOnlyTheOutput)
{
    ::close(output[0]);
    output[0] = -1;
    writer = std::make_unique<LogWriter>(options);
    for (int n = 0; n < 3000; ++n)
        writer->Write(Numbered(n));  // a broken pipe must not end this process
    writer.reset();
    const QStringList texts = Texts(FileLines(LogPath()));
    ASSERT_EQ(texts.size(), 3000);
    EXPECT_EQ(texts.last(), Numbered(2999));
}

}  // namespace
