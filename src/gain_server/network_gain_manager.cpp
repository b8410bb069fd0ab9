// network_gain_manager.cpp -- the window itself: its components laid out as the operators know
// them, the log, and the routing of window events and of work handed over by other threads.
#include "gain_server/network_gain_manager.h"

#include "device/yi_commons.h"
#include "device/yi_manager.h"
#include "gain_server/paint_box32.h"
#include "gain_server/web_link.h"
#include "platform/log_writer.h"
#include "platform/posted_message.h"
#include "varnhold_version.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

// CreateComponents must run first, because FormCreate uses cbPort, the timers, webLink and Server,
// and its first Log writes to Memo1, logOutput and webLink.
TNetworkGainManager::TNetworkGainManager(QWidget* parent) : QWidget(parent)
{
    CreateComponents();
    FormCreate();
}

TNetworkGainManager::~TNetworkGainManager()
{
    // This runs while the child widgets and timers still exist, because QWidget deletes its
    // children only after this body returns.
    FormDestroy();
}

void TNetworkGainManager::CreateComponents()
{
    setObjectName("NetworkGainManager");
    setWindowTitle("Network to TIO");
    // Every geometry below is an absolute pixel position inside this fixed 456 x 302 window.
    setFixedSize(456, 302);
    setAutoFillBackground(true);
    QPalette windowPalette = palette();
    // The Window role takes the Base colour, and pbValuesPaintBuffer clears the grid to this same
    // colour.
    windowPalette.setColor(QPalette::Window, windowPalette.color(QPalette::Base));
    setPalette(windowPalette);
    QFont tahoma("Tahoma");
    tahoma.setPixelSize(11);
    setFont(tahoma);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setGeometry(8, 8, 265, 265);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    // Older lines drop out of the window once this many blocks are held.
    Memo1->setMaximumBlockCount(kLogWindowLines);
    // The log output is created before any Log call, since Log writes each line to it.
    CreateLogOutput();

    pbTioState = new PaintBox32(this);
    pbTioState->setObjectName("pbTioState");
    pbTioState->setGeometry(288, 8, 162, 30);
    // The paint boxes draw nothing themselves; each paint and mouse event is routed back to the
    // window's handlers through these callbacks.
    pbTioState->OnPaintBuffer = [this](QImage& buffer, const QRect& client) { pbTioStatePaintBuffer(buffer, client); };

    pbValues = new PaintBox32(this);
    pbValues->setObjectName("pbValues");
    pbValues->setGeometry(288, 44, 162, 106);
    pbValues->OnPaintBuffer = [this](QImage& buffer, const QRect& client) { pbValuesPaintBuffer(buffer, client); };
    pbValues->OnMouseMove = [this](int x, int y) { pbValuesMouseMove(x, y); };
    pbValues->OnMouseEnter = [this] { pbValuesMouseEnter(); };
    // Entering and leaving reset lastId, so the first move afterwards always counts as a new cell
    // and repaints.
    pbValues->OnMouseLeave = [this] { pbValuesMouseLeave(); };

    lInfo = new QLabel("---", this);
    lInfo->setObjectName("lInfo");
    lInfo->setGeometry(288, 156, 162, 13);
    lInfo->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    Button2 = new QPushButton("SET PORT", this);
    Button2->setObjectName("Button2");
    Button2->setGeometry(288, 174, 162, 25);
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

    cbPort = new QComboBox(this);
    cbPort->setObjectName("cbPort");
    cbPort->setGeometry(288, 205, 160, 21);
    // activated fires only on a user's choice, so FormCreate's own setCurrentIndex does not call
    // cbPortChange and start a scan.
    connect(cbPort, QOverload<int>::of(&QComboBox::activated), this, [this](int i) { cbPortChange(i); });

    Button3 = new QPushButton("CLEAR ALL", this);
    Button3->setObjectName("Button3");
    Button3->setGeometry(288, 232, 162, 41);
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setGeometry(0, 283, 456, 19);
    StatusBar1->setSizeGripEnabled(false);
    auto* version = new QLabel(kVarnholdTitle, StatusBar1);
    version->setObjectName("lVersion");
    StatusBar1->addPermanentWidget(version);

    // Tab order runs Memo1, Button3, Button2, cbPort.
    setTabOrder(Memo1, Button3);
    setTabOrder(Button3, Button2);
    setTabOrder(Button2, cbPort);

    CreatePopupMenu();
    CreateReconnectTimers();

    tioScanEnd = new QTimer(this);
    tioScanEnd->setObjectName("tioScanEnd");
    tioScanEnd->setSingleShot(true);
    // Single shot of 5 s; whoever starts it decides when a scan ends.
    tioScanEnd->setInterval(5000);
    connect(tioScanEnd, &QTimer::timeout, this, [this] { tioScanEndTimer(); });

    tStartTios = new QTimer(this);
    tStartTios->setObjectName("tStartTios");
    tStartTios->setSingleShot(true);
    // Started at the end of FormCreate, so the slots are started 300 ms after start-up.
    tStartTios->setInterval(300);
    connect(tStartTios, &QTimer::timeout, this, [this] { tStartTiosTimer(); });

    tSaveSettings = new QTimer(this);
    tSaveSettings->setSingleShot(true);
    // SaveSettings switches this to kSettingsRetryMs while saves fail and back to kSettingsDelayMs
    // after one succeeds.
    tSaveSettings->setInterval(kSettingsDelayMs);
    connect(tSaveSettings, &QTimer::timeout, this, [this] { SaveSettings(); });

    // webLink must exist before the first Log call, because Log forwards every line to it.
    webLink = std::make_unique<WebLink>(*this);
    // A connecting peer is admitted only if webLink->Admits returns true for it.
    Server.Admit = [this](const QString& peer) { return webLink->Admits(peer); };
    Server.OnConnect = [this](const auto& c) { ServerConnect(c); };
    Server.OnExecute = [this](const auto& c) { ServerExecute(c); };
    Server.OnDisconnect = [this](const auto& c) { ServerDisconnect(c); };
    Server.OnException = [this](const auto& c, const QString& m) { ServerException(c, m); };
    Server.OnAcceptError = [this](const QString& reason) {
        // An accept error may arrive off the window thread, so it is queued to the window, with
        // the reason captured by value.
        RunOnUiThread([this, reason] { Log("Cannot accept clients: " + reason); });
    };
}

void TNetworkGainManager::CreatePopupMenu()
{
    pmMain = new QMenu(this);
    pmMain->setObjectName("pmMain");
    for (int slot = 0; slot < kSlotCount; ++slot) {
        // The caption stays empty until pmMainPopup fills it each time the menu is about to show;
        // data carries the slot back to SetTioIp1Click.
        SetTioIp[slot] = pmMain->addAction(QString());
        SetTioIp[slot]->setObjectName(QString("SetTioIp%1").arg(slot + 1));
        SetTioIp[slot]->setData(slot);  // the slot it configures
        connect(SetTioIp[slot], &QAction::triggered, this,
                [this, slot] { SetTioIp1Click(SetTioIp[slot]->data().toInt()); });
    }
    pmMain->addSeparator()->setObjectName("N2");
    RescanTio1 = pmMain->addAction("Show Tio List");
    RescanTio1->setObjectName("RescanTio1");
    connect(RescanTio1, &QAction::triggered, this, [this] { RescanTio1Click(); });
    pmMain->addSeparator()->setObjectName("N3");
    StartTIO1 = pmMain->addAction("Start TIO");
    StartTIO1->setObjectName("StartTIO1");
    connect(StartTIO1, &QAction::triggered, this, [this] { StartTIO1Click(); });
    connect(pmMain, &QMenu::aboutToShow, this, [this] { pmMainPopup(); });

    setContextMenuPolicy(Qt::CustomContextMenu);
    // The position is mapped from the widget that asked, because Memo1 reports clicks in its own
    // coordinates, not the window's.
    auto openMenu = [this](QWidget* over) {
        return [this, over](const QPoint& at) { pmMain->popup(over->mapToGlobal(at)); };
    };
    connect(this, &QWidget::customContextMenuRequested, this, openMenu(this));
    connect(Memo1, &QWidget::customContextMenuRequested, this, openMenu(Memo1));
}

// The window shows the newest lines; standard output and the log file get every line, from a
// thread of their own, so that neither a stalled terminal nor a full disk holds up the window.
void TNetworkGainManager::Log(const QString& line)
{
    // Touches widgets, so it must run on the window thread; other threads reach it through
    // RunOnUiThread or PostWorkTo.
    Memo1->appendPlainText(line);
    logOutput->Write(line);
    webLink->NoteLog(line);
}

// The file is reported through the log itself, so it reaches the window and standard output.
void TNetworkGainManager::CreateLogOutput()
{
    LogWriter::Options options;
    options.filePath = LogWriter::FilePath();
    options.onFileError = [this](const QString& reason) {
        // The writer reports from its own thread, so the Log call is posted to the window.
        PostWorkTo(this, [this, reason] { Log("Cannot write the log file " + reason); });
    };
    logOutput = std::make_unique<LogWriter>(std::move(options));
}

void TNetworkGainManager::ClearLog()
{
    Memo1->clear();
}

// Window work from other threads is queued and never waited for: the window thread itself
// waits for those threads when it stops the server.
void TNetworkGainManager::RunOnUiThread(std::function<void()> work)
{
    // On the window thread the work runs at once, before this returns; from anywhere else it runs
    // later, in the window's event loop.
    if (QThread::currentThread() == thread())
        work();
    else
        PostWorkTo(this, std::move(work));
}

// Many client messages in a row need one repaint, not one each.
void TNetworkGainManager::RequestRefreshValues()
{
    // exchange returns the old flag, so only the first of several calls posts a repaint. The flag
    // is cleared before painting, so a change that arrives during the paint queues another.
    if (refreshQueued.exchange(true))
        return;
    PostWorkTo(this, [this] {
        refreshQueued = false;
        RefreshValues();
    });
}

bool TNetworkGainManager::event(QEvent* e)
{
    // Posted work is handled before the WM_YI_EVENT check; any event neither claims falls through
    // to QWidget::event.
    ReceivePosted(e);
    if (RunPostedWork(e))
        return true;
    if (e->type() == static_cast<QEvent::Type>(WM_YI_EVENT)) {
        auto* message = static_cast<PostedMessage*>(e);
        // Both message parameters are narrowed to 32-bit values for YiEventMessage.
        YiEventMessage(static_cast<int32_t>(message->wParam), static_cast<int32_t>(message->lParam));
        return true;
    }
    return QWidget::event(e);
}

void TNetworkGainManager::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // Minimising and restoring arrive as window state changes, not resizes, so FormResize is
    // called here too to stop or resume showValues.
    if (e->type() == QEvent::WindowStateChange)
        FormResize();
}

void TNetworkGainManager::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    FormResize();
}

int TNetworkGainManager::ClientCount()
{
    // Taken because other code changes clients under this lock; being recursive, it can also be
    // taken by a caller that already holds it.
    std::lock_guard<std::recursive_mutex> guard(cs_Client);
    return static_cast<int>(clients.size());
}
