// tio_sim_test.cpp -- tio-sim itself, as the tests and the demo rely on it: the line forms of a
// real box, its reports to the other links, its link limit, and the plain forms of --minimal.
#include "support/qt_printing.h"
#include "support/tio_sim_fixture.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Address of the first simulated box; the notify commands and trace lines below also name the box
// by this address.
const QString kDevice = "127.0.0.2";

// One control link to the simulated box.
class Link {
public:
    bool Open()
    {
        // 49280 is the control port the simulated box listens on.
        socket.connectToHost(kDevice, 49280);
        return socket.waitForConnected(3000);
    }

    void Send(const QString& line)
    {
        // Commands always end in CRLF; replies end in "\n" in the real forms and "\r\n" in the
        // minimal forms, as the expected lines below show.
        socket.write((line + "\r\n").toUtf8());
        socket.waitForBytesWritten(3000);
    }

    // The next `count` lines as they arrived, line ends included; fewer when time runs out.
    QList<QByteArray> Lines(int count, int timeoutMs = 3000)
    {
        QList<QByteArray> lines;
        // One deadline covers all lines, so the total wait stays within timeoutMs however many
        // lines are asked for.
        const QDeadlineTimer deadline(timeoutMs);
        while (lines.size() < count) {
            // A full line already buffered is taken without waiting; waitForReadyRead is called
            // only when none is.
            if (socket.canReadLine())
                lines << socket.readLine();
            else if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                break;
        }
        return lines;
    }

    // Whatever arrives until `quietMs` pass without anything.
    QByteArray Quiet(int quietMs = 300)
    {
        QByteArray all;
        // Stops at the first gap of quietMs with no data; the last readAll picks up anything that
        // came with the final wakeup.
        while (socket.waitForReadyRead(quietMs))
            all += socket.readAll();
        return all + socket.readAll();
    }

    bool ClosedByTheBox()
    {
        // A link already unconnected counts as closed without waiting.
        return socket.state() == QAbstractSocket::UnconnectedState || socket.waitForDisconnected(3000);
    }

private:
    QTcpSocket socket;
};

struct Exchange {
    QString command;
    QString reply;  // without its line end
};

class TioSim : public TioSimFixture {
protected:
    // Sends each command on the link and expects its one reply line, ended as `lineEnd`.
    void ExpectReplies(Link& link, const std::vector<Exchange>& exchanges, const QByteArray& lineEnd)
    {
        for (const Exchange& e : exchanges) {
            // Names the command in any failure, since all exchanges share one assertion line.
            SCOPED_TRACE(e.command.toStdString());
            link.Send(e.command);
            // Exactly one line must come; a missing reply gives an empty list and fails the check.
            EXPECT_EQ(link.Lines(1), QList<QByteArray>{e.reply.toUtf8() + lineEnd});
        }
    }
};

TEST_F(TioSim, RealBoxAnswersInItsOwnFormsAndTellsItsOtherLinksOfEveryChange)
{
    // One box with phantom master on, so the get of 48VMasterOn below answers 1.
    StartSim({"--devices", "1", "--master", "on"});
    Link controller, other;
    ASSERT_TRUE(controller.Open() && other.Open());
    // prminfo 3 gives HAGain the range -6..66 over 16 channels (indices 0..15): 70 is clamped to
    // 66 and marked OKm, index 16 is refused, and a set without its value is WrongFormat.
    ExpectReplies(controller,
                  {
                      {"devinfo deviceid", "OK devinfo deviceid \"Y001\""},
                      {"devinfo inputport", "OK devinfo inputport \"16\""},
                      {"devinfo outputport", "OK devinfo outputport \"8\""},
                      {"devinfo devicename", QString::fromUtf8("OK devinfo devicename \"B\u00fchne Links\"")},
                      {"prmnum", "OK prmnum 22"},
                      {"prminfo 0", "OK prminfo 0 \"IO:Current/InCh/48VOn\" 16 1 0 1 0 \"\" integer button rw 1"},
                      {"prminfo 3", "OK prminfo 3 \"IO:Current/InCh/HAGain\" 16 1 -6 66 0 \"dB\" integer knob rw 1"},
                      {"prminfo 21", "OK prminfo 21 \"IO:Event/Dev/Identify\" 1 1 0 1 0 \"\" integer button rw 1"},
                      {"prminfo 22", "ERROR prminfo InvalidArgument"},
                      {"get IO:Current/Dev/48VMasterOn 0 0", "OK get IO:Current/Dev/48VMasterOn 0 0 1"},
                      {"set IO:Current/InCh/HAGain 4 0 40", "OK set IO:Current/InCh/HAGain 4 0 40 \"+40\""},
                      {"set IO:Current/InCh/HAGain 4 0 70", "OKm set IO:Current/InCh/HAGain 4 0 66 \"+66\""},
                      {"set IO:Current/InCh/HAGain 4 0 66", "OK set IO:Current/InCh/HAGain 4 0 66 \"+66\""},
                      {"set IO:Current/InCh/HAGain 5 0 -6", "OK set IO:Current/InCh/HAGain 5 0 -6 \"-6\""},
                      {"set IO:Current/InCh/48VOn 4 0 1", "OK set IO:Current/InCh/48VOn 4 0 1 \"ON\""},
                      {"get IO:Current/InCh/HAGain 4 0", "OK get IO:Current/InCh/HAGain 4 0 66"},
                      {"get IO:Current/InCh/Fader 0 0", "ERROR get UnknownAddress"},
                      {"get IO:Current/InCh/HAGain 16 0", "ERROR get InvalidArgument"},
                      {"set IO:Current/InCh/HAGain 4 0", "ERROR set WrongFormat"},
                      {"fly away", "ERROR fly UnknownCommand"},
                  },
                  "\n");
    // Only real changes are told, and never to the link that made them.
    EXPECT_EQ(QString::fromUtf8(other.Quiet()), "NOTIFY set IO:Current/InCh/HAGain 4 0 40 \"+40\"\n"
                                                "NOTIFY set IO:Current/InCh/HAGain 4 0 66 \"+66\"\n"
                                                "NOTIFY set IO:Current/InCh/HAGain 5 0 -6 \"-6\"\n"
                                                "NOTIFY set IO:Current/InCh/48VOn 4 0 1 \"ON\"\n");
    // The link that made the changes hears none of its own changes.
    EXPECT_EQ(QString::fromUtf8(controller.Quiet()), "");
    // A change injected on the box side has no link behind it, so both links are told.
    sim->Command("notify 127.0.0.2 IO:Current/InCh/HAGain 8 0 13");
    for (Link* link : {&controller, &other})
        EXPECT_EQ(link->Lines(1), QList<QByteArray>{"NOTIFY set IO:Current/InCh/HAGain 8 0 13 \"+13\"\n"});
}

TEST_F(TioSim, RealBoxKeepsEightControlLinksAndClosesTheNinth)
{
    StartSim({"--devices", "1"});
    std::vector<std::unique_ptr<Link>> links;
    // Eight links are accepted before the limit is reached.
    for (int i = 0; i < 8; ++i) {
        links.push_back(std::make_unique<Link>());
        ASSERT_TRUE(links.back()->Open()) << i;
    }
    Link ninth;
    ASSERT_TRUE(ninth.Open());
    EXPECT_TRUE(ninth.ClosedByTheBox());
    EXPECT_TRUE(sim->WaitForTrace(kDevice + " closes the link: 8 control links are open already"));
    // The last accepted link still answers, so closing the ninth left the eight open.
    ExpectReplies(*links.back(), {{"prmnum", "OK prmnum 22"}}, "\n");
}

TEST_F(TioSim, MinimalDeviceAnswersInThePlainFormsAndTellsNobody)
{
    // Minimal form with 5 parameters: unquoted numbers, a plain OK with no text for a clamped set,
    // InvalidArgument for an unknown address, and CRLF line ends.
    StartSim({"--minimal", "--devices", "1", "--params", "5"});
    Link controller, other;
    ASSERT_TRUE(controller.Open() && other.Open());
    ExpectReplies(controller,
                  {
                      {"devinfo deviceid", "OK devinfo deviceid \"Tio1608-D\""},
                      {"devinfo inputport", "OK devinfo inputport 16"},
                      {"prmnum", "OK prmnum 5"},
                      {"prminfo 0", "OK prminfo 0 \"IO:Current/InCh/HAGain\" 16 1 -6 66 0 \"dB\" integer any rw 1"},
                      {"set IO:Current/InCh/HAGain 4 0 70", "OK set IO:Current/InCh/HAGain 4 0 66"},
                      {"get IO:Current/InCh/Fader 0 0", "ERROR get InvalidArgument"},
                  },
                  "\r\n");
    // The minimal device tells no other link of the change made above.
    EXPECT_EQ(QString::fromUtf8(other.Quiet()), "");
}

TEST_F(TioSim, ParameterCountBelongsToTheMinimalDevice)
{
    // Without --minimal, --params stops the simulator before it is ready, and its failure text
    // says why.
    TioSimProcess refused({"--devices", "1", "--params", "5"});
    EXPECT_FALSE(refused.Ready());
    EXPECT_TRUE(refused.Failure().contains("--params needs --minimal")) << refused.Failure().toStdString();
}

}  // namespace
