// web_server.cpp -- requests of the web console: who may ask, what is asked, and the answer.
#include "web/web_server.h"

#include "web/web_listener.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>

namespace {

// Status codes of the API, by name.
constexpr int kSwitchingProtocols = 101;
constexpr int kOk = 200;
constexpr int kBadRequest = 400;
constexpr int kForbidden = 403;
constexpr int kNotFound = 404;
constexpr int kMethodNotAllowed = 405;
constexpr int kPayloadTooLarge = 413;
constexpr int kUnsupportedMediaType = 415;

constexpr int kDefaultLogLines = 100;

// A page from elsewhere that a browser on the show network has open can POST a plain-text body
// here without asking (a "simple" cross-site request), but not a JSON one: the browser must first
// ask whether another site may, and this server never says yes. So changes are taken as JSON only,
// and no other web page can switch phantom power on through someone's browser.
bool IsJson(const QHttpServerRequest& request)
{
    const QByteArray type = request.value("content-type").split(';').value(0).trimmed().toLower();
    return type == "application/json";
}

}  // namespace

WebServer::WebServer(ConsoleBackend& backend, PendingChanges& pending, Options options, QObject* parent)
    : QAbstractHttpServer(parent), backend(backend), options(std::move(options)), stream(backend, pending, this)
{
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &WebServer::AcceptWebSockets);
}

bool WebServer::Listen(int port, QString& error)
{
    if (port < 1 || port > 65535) {
        error = QString("port %1 is outside 1..65535").arg(port);
        return false;
    }
    auto* listener = new WebListener(this);
    if (!listener->listen(QHostAddress::Any, static_cast<quint16>(port))) {
        error = listener->errorString();
        delete listener;
        return false;
    }
    boundPort = listener->serverPort();
    bind(listener);
    return true;
}

// Qt hands a WebSocket upgrade over to its WebSocket server only when this returns true having
// written nothing; any answer written here goes back as plain HTTP instead.
bool WebServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const bool upgrade = request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
    const Reply reply = upgrade ? AnswerUpgrade(request) : Answer(request);
    if (upgrade && reply.status == kSwitchingProtocols)
        return true;
    makeResponder(request, socket)
        .write(reply.body, {{"Content-Type", reply.type}, {"Cache-Control", "no-store"}},
               static_cast<QHttpServerResponder::StatusCode>(reply.status));
    return !upgrade;  // a refused upgrade: Qt then closes the connection
}

// Every request is answered by handleRequest; a refused upgrade comes here with its answer written.
void WebServer::missingHandler(const QHttpServerRequest&, QTcpSocket*) {}

// Only /api/events upgrades, and only for an admitted peer; a refused one is logged, as a refused
// client of the client link is.
WebServer::Reply WebServer::AnswerUpgrade(const QHttpServerRequest& request)
{
    const QString peer = PeerText(request.remoteAddress());
    if (!AllowListAdmits(options.allow, peer)) {
        backend.Log(QString("Client %1 refused: not allowed").arg(peer));
        return Error(kForbidden, "not allowed");
    }
    if (request.url().path() != "/api/events")
        return Error(kNotFound, "the event stream is /api/events");
    return {kSwitchingProtocols, {}};
}

// Who may ask comes first, then whether anything may be changed, then what is asked.
WebServer::Reply WebServer::Answer(const QHttpServerRequest& request)
{
    if (!AllowListAdmits(options.allow, PeerText(request.remoteAddress())))
        return Error(kForbidden, "not allowed");
    const QStringList path = request.url().path().split('/', Qt::SkipEmptyParts);
    switch (request.method()) {
    case QHttpServerRequest::Method::Get: return Get(path, request);
    case QHttpServerRequest::Method::Post:
        if (options.readOnly)
            return Error(kForbidden, "the web console is read-only");
        if (request.body().size() > kMaxRequestBody)
            return Error(kPayloadTooLarge, "the body is over 64 KiB");
        if (!IsJson(request))
            return Error(kUnsupportedMediaType, "send the body as Content-Type: application/json");
        return Post(path, request.body());
    default: return Error(kMethodNotAllowed, "only GET and POST are served");
    }
}

WebServer::Reply WebServer::Get(const QStringList& path, const QHttpServerRequest& request)
{
    if (path.isEmpty())
        return Page("index.html");
    if (path.size() == 1 && path[0] != "api")
        return Page(path[0]);
    stream.Flush();
    if (path == QStringList{"api", "state"})
        return Json(stream.State());
    if (path == QStringList{"api", "log"}) {
        const QUrlQuery query = request.query();
        int count = kDefaultLogLines;
        if (query.hasQueryItem("lines")) {
            const auto asked = NumberInRange(query.queryItemValue("lines"), 1, EventStream::kLogLinesKept);
            if (!asked)
                return Error(kBadRequest, QString("lines must be 1..%1").arg(EventStream::kLogLinesKept));
            count = *asked;
        }
        return Json({{"lines", QJsonArray::fromStringList(stream.NewestLogLines(count))}});
    }
    return Error(kNotFound, "no such page");
}

WebServer::Reply WebServer::Post(const QStringList& path, const QByteArray& body)
{
    if (path.size() == 3 && path[0] == "api" && path[1] == "channels") {
        const auto channel = NumberInRange(path[2], 1, kWebChannelCount);
        return channel ? PostChannel(*channel, body) : Error(kNotFound, "channels are 1..72");
    }
    if (path.size() == 3 && path[0] == "api" && path[1] == "slots") {
        const auto slot = NumberInRange(path[2], 1, kWebSlotCount);
        return slot ? PostSlot(*slot, body) : Error(kNotFound, "slots are 1..4");
    }
    if (path == QStringList{"api", "scan"}) {
        backend.Scan();
        return Done();
    }
    if (path == QStringList{"api", "clear-all"}) {
        backend.ClearAll();
        return Done();
    }
    return Error(kNotFound, "no such operation");
}

// Everything is checked before anything is changed.
WebServer::Reply WebServer::PostChannel(int channel, const QByteArray& body)
{
    const Parsed<ChannelChange> change = ParseChannelChange(body);
    if (!change.value)
        return Error(kBadRequest, change.error);
    if (change.value->gain)
        backend.SetGain(channel, *change.value->gain);
    if (change.value->phantom)
        backend.SetPhantom(channel, *change.value->phantom);
    if (change.value->rsafe)
        backend.SetRSafe(channel, *change.value->rsafe);
    stream.Flush();
    return Json(ChannelJson({channel, backend.Gain(channel), backend.Phantom(channel), backend.RSafe(channel)}));
}

WebServer::Reply WebServer::PostSlot(int slot, const QByteArray& body)
{
    const Parsed<SlotRequest> request = ParseSlotRequest(body);
    if (!request.value)
        return Error(kBadRequest, request.error);
    if (request.value->address)
        backend.SetSlotAddress(slot, *request.value->address);
    else
        backend.RestartSlot(slot);
    return Done();
}

WebServer::Reply WebServer::Page(const QString& name)
{
    static const QMap<QString, QByteArray> types = {{"index.html", "text/html; charset=utf-8"},
                                                    {"console.css", "text/css; charset=utf-8"},
                                                    {"console.js", "text/javascript; charset=utf-8"}};
    QFile file(":/web/" + name);
    if (!types.contains(name) || !file.open(QIODevice::ReadOnly))
        return Error(kNotFound, "no such page");
    return {kOk, file.readAll(), types[name]};
}

WebServer::Reply WebServer::Json(const QJsonObject& object, int status)
{
    return {status, Compact(object)};
}

WebServer::Reply WebServer::Error(int status, const QString& reason)
{
    return Json(ErrorJson(reason), status);
}

WebServer::Reply WebServer::Done()
{
    return Json({{"ok", true}});
}

// Every upgrade that reaches here was admitted by AnswerUpgrade.
void WebServer::AcceptWebSockets()
{
    while (hasPendingWebSocketConnections())
        stream.AddBrowser(nextPendingWebSocketConnection().release());
}
