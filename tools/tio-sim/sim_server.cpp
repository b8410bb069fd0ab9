// sim_server.cpp -- links, line framing, answer delays and faults of one simulated Tio.
#include "sim_server.h"

#include "sim_output.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

namespace {

// Lines that match no rule of a controller's reply grammar, or match one but carry nothing
// usable: a robust controller ignores every one of them.
const QByteArray kGarbageLines[] = {
    QByteArray::fromHex("fffe0001") + " binary junk " + QByteArray::fromHex("8081") + "\n",
    "NOTIFY set IO:Current/InCh/HAGain zz 0 loud\n",
    "NOTIFY set IO:Current/InCh/HPFOn x 0 1\n",
    "OKAY then\n",
    "Ok devinfo tonerport 3\n",
    "ERROR something went wrong\n",
    "hi\n",
    "\"\"\"\"\"\"\"\"\"\"\n",
};

constexpr int kOverlongBytes = 20000;

// The number of control links the family's boxes keep open at once.
constexpr int kRealLinkLimit = 8;

QList<QTcpSocket*> OpenLinks(QTcpServer& server)
{
    return server.findChildren<QTcpSocket*>();
}

qsizetype ConnectedCount(QTcpServer& server)
{
    const QList<QTcpSocket*> links = OpenLinks(server);
    return std::count_if(links.begin(), links.end(),
                         [](QTcpSocket* link) { return link->state() == QAbstractSocket::ConnectedState; });
}

}  // namespace

SimServer::SimServer(const SimDeviceConfig& config, uint16_t port, SimFault fault, int delayMs, const SimQuirks& quirks,
                     QObject* parent)
    : QObject(parent), device(config), port(port), fault(fault), delayMs(delayMs), quirks(quirks)
{
    connect(&server, &QTcpServer::newConnection, this, &SimServer::Accept);
}

bool SimServer::Listen(QString& error)
{
    if (fault == SimFault::Refuse) {
        PrintLine(Address() + " refuses connections (port " + QString::number(port) + ")");
        return true;
    }
    if (fault == SimFault::Blackhole)
        server.setListenBacklogSize(0);
    if (!server.listen(QHostAddress(Address()), port)) {
        error = Address() + ":" + QString::number(port) + ": " + server.errorString();
        return false;
    }
    if (fault == SimFault::Blackhole && !FillBacklog(error))
        return false;
    PrintLine(QString("%1 listening on port %2 (%3 inputs, %4 parameters, 48V master %5, %6)")
                  .arg(Address())
                  .arg(port)
                  .arg(device.Config().inputs)
                  .arg(device.ParamCount())
                  .arg(device.Config().master48 ? "on" : "off", device.Config().real ? "real box" : "minimal"));
    return true;
}

bool SimServer::Notify(const QString& path, int x, int y, int value)
{
    const QString line = device.ChangeValue(path, x, y, value);
    if (line.isEmpty())
        return false;
    for (QTcpSocket* link : OpenLinks(server))
        Send(link, {line});
    return true;
}

void SimServer::CloseLinks()
{
    for (QTcpSocket* link : OpenLinks(server))
        link->disconnectFromHost();
}

// A read buffer of one byte that is never emptied keeps the socket from reading any further.
void SimServer::Stall()
{
    stalled = true;
    for (QTcpSocket* link : OpenLinks(server))
        link->setReadBufferSize(1);
    PrintLine(Address() + " stopped reading");
}

void SimServer::Accept()
{
    while (QTcpSocket* link = server.nextPendingConnection()) {
        PrintLine(
            QString("%1 connected from %2:%3").arg(Address(), link->peerAddress().toString()).arg(link->peerPort()));
        const bool real = device.Config().real;
        if (real && ConnectedCount(server) > kRealLinkLimit) {
            PrintLine(
                QString("%1 closes the link: %2 control links are open already").arg(Address()).arg(kRealLinkLimit));
            link->close();
            link->deleteLater();
            continue;
        }
        // Each piece of a split line must leave as its own segment.
        if (real)
            link->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(link, &QTcpSocket::readyRead, this, [this, link] { ReadLines(link); });
        connect(link, &QTcpSocket::disconnected, this, [this, link] {
            PrintLine(Address() + " link closed");
            link->deleteLater();
        });
        if (stalled)
            link->setReadBufferSize(1);
        if (quirks.resetFirst > 0) {
            --quirks.resetFirst;
            PrintLine(Address() + " resets the link");
            link->abort();
            link->deleteLater();
        } else if (fault == SimFault::Close) {
            link->disconnectFromHost();
        }
    }
}

void SimServer::ReadLines(QTcpSocket* link)
{
    while (!stalled && link->canReadLine()) {
        const QString line = QString::fromUtf8(link->readLine()).remove('\n').remove('\r');
        PrintLine(Address() + " < " + line);
        if (fault != SimFault::Silent && Heard(link))
            Answer(link, line);
    }
}

// Counts the link's command lines; false once it has had all the answers it is going to get.
bool SimServer::Heard(QTcpSocket* link)
{
    const int heard = link->property("linesHeard").toInt() + 1;
    link->setProperty("linesHeard", heard);
    return quirks.silentAfter < 0 || heard <= quirks.silentAfter;
}

SimAnswer SimServer::Reply(const QString& command)
{
    if (quirks.busyQueries > 0 && command.trimmed().compare("prmnum", Qt::CaseInsensitive) == 0) {
        --quirks.busyQueries;
        return {{"ERROR prmnum Busy"}, {}};
    }
    return device.Answer(command);
}

// Without a delay the answer goes out at once, as a real device's would; a timer would add a
// round of the event loop to every command.
void SimServer::Answer(QTcpSocket* link, const QString& command)
{
    const SimAnswer answer = Reply(command);
    if (delayMs == 0) {
        SendAnswer(link, answer);
        return;
    }
    QTimer::singleShot(delayMs, link, [this, link, answer] { SendAnswer(link, answer); });
}

void SimServer::SendAnswer(QTcpSocket* link, const SimAnswer& answer)
{
    const QStringList& lines = answer.lines;
    if (fault == SimFault::Overlong && !overlongSent) {
        overlongSent = true;
        SendRaw(link, QByteArray(kOverlongBytes, 'x') + '\n', QString("(%1 bytes of x)").arg(kOverlongBytes));
    }
    if (fault == SimFault::Garbage) {
        for (const QByteArray& junk : kGarbageLines)
            SendRaw(link, junk, "(garbage)");
    }
    Send(link, lines);
    link->flush();
    if (answer.othersNotify.isEmpty())
        return;
    for (QTcpSocket* other : OpenLinks(server)) {
        if (other != link)
            Send(other, {answer.othersNotify});
    }
}

void SimServer::Send(QTcpSocket* link, const QStringList& lines)
{
    for (const QString& line : lines) {
        if (device.Config().real)
            SendSplit(link, line);
        else
            SendRaw(link, line.toUtf8() + "\r\n", line);
    }
}

void SimServer::SendSplit(QTcpSocket* link, const QString& line)
{
    if (link->state() != QAbstractSocket::ConnectedState)
        return;
    const QByteArray bytes = line.toUtf8() + "\n";
    const qsizetype half = bytes.size() / 2;
    link->write(bytes.left(half));
    link->flush();
    link->write(bytes.mid(half));
    link->flush();
    PrintLine(Address() + " > " + line);
}

void SimServer::SendRaw(QTcpSocket* link, const QByteArray& bytes, const QString& shown)
{
    if (link->state() != QAbstractSocket::ConnectedState)
        return;
    link->write(bytes);
    PrintLine(Address() + " > " + shown);
}

bool SimServer::FillBacklog(QString& error)
{
    // With a backlog of 0 and accepting paused, one waiting link fills the queue; the kernel
    // then drops every further connect request, which the caller sees as a time-out.
    server.pauseAccepting();
    auto* filler = new QTcpSocket(this);
    filler->connectToHost(QHostAddress(Address()), port);
    if (!filler->waitForConnected(2000)) {
        error = Address() + ": cannot fill the connect queue: " + filler->errorString();
        return false;
    }
    return true;
}
