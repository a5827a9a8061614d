#include "shell/command_line.h"

#include "config/settings.h"

#include <cstdio>

namespace velmora::shell {
namespace {

// Each line reads "velmora: KIND: TEXT" in the local 8-bit encoding; say("error", "x") prints
// "velmora: error: x".
void say(const char* kind, const QString& text) {
    std::fprintf(stderr, "velmora: %s: %s\n", kind, text.toLocal8Bit().constData());
}

} // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
    CommandLine line;
    const QString dataDirEq = QStringLiteral("--data-dir=");
    // Index 0 is the program's name, so the scan starts at 1; unknown arguments, a FILE among
    // them, are skipped.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // The engine takes everything after this one as its own.
        if (argument == QLatin1String("--webEngineArgs"))
            break;
        if (argument == QLatin1String("--data-dir")) {
            // A bare --data-dir at the end, or one followed by an empty argument, is an error, and
            // the scan stops there.
            if (i + 1 == arguments.size() || arguments.at(i + 1).isEmpty()) {
                line.error = QStringLiteral("--data-dir needs a folder");
                break;
            }
            // Takes the next argument whatever it is, so "--data-dir --help" sets the folder to
            // "--help".
            line.dataDir = arguments.at(++i);
        } else if (argument.startsWith(dataDirEq)) {
            // "--data-dir=/tmp/v" gives "/tmp/v"; a later --data-dir replaces an earlier one.
            line.dataDir = argument.mid(dataDirEq.size());
            if (line.dataDir.isEmpty()) {
                line.error = QStringLiteral("--data-dir needs a folder");
                break;
            }
        } else if (argument == QLatin1String("--quit-after-start")) {
            line.quitAfterStart = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            line.help = true;
        } else if (argument == QLatin1String("--version") || argument == QLatin1String("-v")) {
            line.version = true;
        }
    }
    return line;
}

QString CommandLineHelp() {
    return QStringLiteral("Usage: velmora [--data-dir DIR] [--quit-after-start] [FILE] [--webEngineArgs ARG...]\n"
                          "  FILE                 open FILE (a page saved on disk) in an article window;\n"
                          "                       with a copy already running, in that copy's window\n"
                          "  --data-dir DIR       keep nd.cfg, cd.cfg and velmora.ini in DIR (made and\n"
                          "                       laid with fresh databases when missing)\n"
                          "  --quit-after-start   quit once the main window and its start page are up;\n"
                          "                       messages go to stderr, exit status 1 after an error\n"
                          "  --webEngineArgs ARG  what follows goes to the browser engine as its own flags\n"
                          "  --version            print the version\n"
                          "  --help               print this text\n");
}

std::optional<int> AnswerWithoutStarting(const CommandLine& line) {
    // An error wins over --version and --help.
    if (!line.error.isEmpty()) {
        std::fprintf(stderr, "velmora: %s\n%s", qPrintable(line.error), qPrintable(CommandLineHelp()));
        return 2;
    }
    // Checked before --help, so giving both prints only the version.
    if (line.version) {
        std::printf("velmora %s\n", settings::kVersionNumber);
        return 0;
    }
    if (line.help) {
        std::fputs(qPrintable(CommandLineHelp()), stdout);
        return 0;
    }
    return std::nullopt;
}

void ConsoleDialogs::message(const QString& text) { say("message", text); }

bool ConsoleDialogs::confirm(const QString& text) {
    // Answering no lets an unattended start go on without a choice being made for the user.
    say("question (answered no)", text);
    return false;
}

// The button captions are dropped; the question still goes to stderr and is answered no.
bool ConsoleDialogs::confirmWith(const QString& text, const QString&, const QString&) { return confirm(text); }

void ConsoleDialogs::error(const QString& text) {
    say("error", text);
    m_errorShown = true;
}

// No one can pick a file, so the answer is the same as a cancelled dialog.
QString ConsoleDialogs::openFile(QWidget*) { return {}; }

} // namespace velmora::shell
