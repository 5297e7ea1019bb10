#include "app/tavrin.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "app/cancel_notifier.h"
#include "app/port_chooser.h"
#include "app/tavrindlg.h"
#include "dialog/texts.h"
#include "base/text_format.h"
#include "link/profile_options.h"
#include "res/app_resources.h"
#include "serial/signal_guard.h"

CTavrinApp theApp;

CTavrinApp::CTavrinApp() : CWinApp(nullptr)
{
    // Ask to be restarted by the system; Linux has no restart manager.
    m_dwRestartManagerSupportFlags = 1;
    // The dialogs, icon and bitmaps come from our own resources.
    AfxSetResourceModule(&tavrin::appResources());
}

namespace {

// The target options; one set for describing and for reading them.
const tavrin::ProfileOptions& targetOptions()
{
    static const tavrin::ProfileOptions options;
    return options;
}

// The target options `parser` was given, each with its last value.
tavrin::GivenOptions givenTargetOptions(const QCommandLineParser& parser)
{
    tavrin::GivenOptions given;
    for (const tavrin::OptionText& o : targetOptions().options()) {
        const QString name = QString::fromStdString(o.name);
        if (parser.isSet(name))
            given[o.name] = parser.value(name).toStdString();
    }
    return given;
}

}  // namespace

void CTavrinApp::DescribeCommandLine(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Opens the Tavrin window, which captures the screen of a target on a serial line.\n"
                       "The target is chosen in the window; --profile and the target options choose it at\n"
                       "start instead of the one chosen last.\n"
                       "Qt's own options (such as -platform offscreen) are accepted too."));
    for (const tavrin::OptionText& o : targetOptions().options())
        parser.addOption(QCommandLineOption(QString::fromStdString(o.name), QString::fromStdString(o.help),
                                            QString::fromStdString(o.valueName)));
    parser.addPositionalArgument(QStringLiteral("PORT"),
                                 QStringLiteral("The port to preselect instead of COM4: a device path such as "
                                                "/dev/ttyUSB0, or COMn for /dev/ttyS(n-1)."),
                                 QStringLiteral("[PORT]"));
    parser.addHelpOption();
    parser.addVersionOption();
}

int CTavrinApp::RefuseBadUsageWithoutWindow(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    DescribeCommandLine(parser);
    QString what;
    if (!parser.parse(QCoreApplication::arguments()) || parser.positionalArguments().size() > 1) {
        what = parser.errorText().isEmpty() ? QStringLiteral("unexpected arguments") : parser.errorText();
    } else {
        std::string error;
        const tavrin::GivenOptions given = givenTargetOptions(parser);
        if (targetOptions().anySet(given) && !targetOptions().profile(given, &error))
            what = QString::fromStdString(error);
    }
    if (what.isEmpty())
        return -1;
    std::fprintf(stderr, "tavrin: %s\n%s\n", what.toLocal8Bit().constData(), tavrin::usageHint("tavrin").c_str());
    return 2;
}

int CTavrinApp::AnswerWithoutWindow(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavrin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVRIN_VERSION));
    QCommandLineParser parser;
    DescribeCommandLine(parser);
    parser.parse(QCoreApplication::arguments());
    const QByteArray text = parser.isSet(QStringLiteral("version")) && !parser.isSet(QStringLiteral("help"))
                                ? QByteArray("tavrin " TAVRIN_VERSION "\n")
                                : parser.helpText().toLocal8Bit();
    // An answer that was lost (a full device, a closed pipe) is a failure.
    errno = 0;
    const bool written = std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout) == std::size_t(text.size());
    if (std::fflush(stdout) == 0 && written && !std::ferror(stdout))
        return 0;
    std::fprintf(stderr, "tavrin: could not write to standard output: %s\n", std::strerror(errno ? errno : EIO));
    return 1;
}

std::unique_ptr<QObject> EndDialogOnSignal(const tavrin::SignalGuard& guard, CTavrinDlg& dlg)
{
    return tavrin::notifyOnCancel(guard.cancel(), &dlg, [&dlg] {
        // The connection waits on the window's own stop signal: set it off.
        dlg.StopCapture();
        dlg.WaitForCapture();
        // Popup menus first (the system menu, the picture's menu: each runs
        // a loop of its own that the window's end would wait for), then
        // modal boxes (About, Save As, a message), then the window.
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        while (QWidget* modal = QApplication::activeModalWidget()) {
            if (modal == &dlg)
                break;
            modal->close();
        }
        dlg.EndDialog(IDCANCEL);
    });
}

bool CTavrinApp::InitInstance()
{
    // Qt's controls need no initialising, the progress bar included.
    CWinApp::InitInstance();
    // What the window remembers is kept in one settings file (app/window_settings.h).

    QCommandLineParser parser;
    DescribeCommandLine(parser);
    if (!parser.parse(QCoreApplication::arguments()) || parser.positionalArguments().size() > 1) {
        const QString what = parser.errorText().isEmpty() ? QStringLiteral("unexpected arguments") : parser.errorText();
        std::fprintf(stderr, "tavrin: %s\n%s\n", what.toLocal8Bit().constData(), tavrin::usageHint("tavrin").c_str());
        m_nExitCode = 2;
        return false;
    }
    if (!parser.positionalArguments().isEmpty())
        m_strPortArgument = parser.positionalArguments().first();
    // A target given on the command line: refused, like any bad usage,
    // before the window opens.
    std::optional<TargetChoice> commandLineTarget;
    const tavrin::GivenOptions given = givenTargetOptions(parser);
    if (targetOptions().anySet(given)) {
        std::string error, notice;
        const std::optional<tavrin::TargetProfile> profile = targetOptions().profile(given, &error, &notice);
        if (!profile) {
            std::fprintf(stderr, "tavrin: %s\n%s\n", error.c_str(), tavrin::usageHint("tavrin").c_str());
            m_nExitCode = 2;
            return false;
        }
        // The chooser's tooltip says it too.
        if (!notice.empty())
            std::fprintf(stderr, "tavrin: %s\n", notice.c_str());
        TargetChoice choice{*profile, {}, profile->name};
        const QString profileOption = QString::fromStdString(targetOptions().profileOption().name);
        const bool onlyNamed = parser.optionNames().size() == 1 && parser.isSet(profileOption);
        if (onlyNamed)
            choice.source = parser.value(profileOption).toStdString();
        else
            choice.label = tavrin::fillText(tavrin::text::kCommandLineTarget, choice.label);
        commandLineTarget = choice;
    }

    // Ctrl+C, kill or a closed terminal end the program as Quit does, with
    // the port given back; a capture under way stops first.
    tavrin::SignalGuard guard;
    CTavrinDlg dlg;
    const auto onSignal = EndDialogOnSignal(guard, dlg);

    // The port from the command line, else the one last opened, else the
    // only USB adapter, else "COM4".
    dlg.m_strPreselectedPort = PortChooser::initialChoice(m_strPortArgument);
    dlg.m_targetChoice = TargetChooser::initialChoice(commandLineTarget);
    m_pMainWnd = &dlg;
    const int nResponse = dlg.DoModal();
    if (nResponse == -1) {
#ifndef NDEBUG
        std::fprintf(stderr, "%s(%d) : Warning: dialog creation failed, so application is terminating unexpectedly.\n",
                     __FILE__, __LINE__);
#endif
    }
    m_pMainWnd = nullptr;
    if (const int signal = guard.caught())
        m_nExitCode = 128 + signal;
    // No event loop of our own: the program ends here.
    return false;
}
