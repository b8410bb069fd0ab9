// main.cpp -- the program: the application, the one main window, and the message loop.
#include "app/command_line.h"
#include "app/guarded_application.h"
#include "gain_server/network_gain_manager.h"
#include "platform/open_file_limit.h"
#include "platform/termination_signals.h"

#include <QIcon>

// Without a display the program runs headless, as a service would; printing its help or
// version needs no display either, even where one is named but cannot be reached.
static void ChooseHeadlessWithoutDisplay(int argc, char** argv)
{
    const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if ((noDisplay || AsksForTextOnly(argc, argv)) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

int main(int argc, char** argv)
{
    ChooseHeadlessWithoutDisplay(argc, argv);
    GuardedApplication application(argc, argv);
    if (!AcceptCommandLine(application))
        return 1;
    // The desktop entry and the icon that the package installs.
    QGuiApplication::setDesktopFileName("varnhold");
    QGuiApplication::setWindowIcon(QIcon::fromTheme("varnhold"));
    QString limitError;
    const bool limitRaised = RaiseOpenFileLimit(limitError);
    // Closing the window ends the loop; its destruction below runs the whole shutdown order.
    TNetworkGainManager window;
    if (!limitRaised)
        window.Log("Cannot raise the limit of open files: " + limitError);
    application.reportError = [&window](const QString& line) { window.Log(line); };
    CatchTerminationSignals([&window] { window.close(); });
    window.showMinimized();
    const int exitCode = application.exec();
    application.reportError = nullptr;
    return exitCode;
}
