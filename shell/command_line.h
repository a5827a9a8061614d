#pragma once

#include "shell/dialogs.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velmora::shell {

/// The program's own options. Anything else on the command line (the browser
/// engine's --webEngineArgs and what follows it, Qt's own options) is left alone.
struct CommandLine {
    QString dataDir;             ///< --data-dir DIR; "" when not given
    bool quitAfterStart = false; ///< --quit-after-start
    bool help = false;           ///< --help / -h
    bool version = false;        ///< --version / -v
    QString error;               ///< what was wrong ("" when nothing)
};

/// Reads the program's options from the arguments (the program's name first).
CommandLine ParseCommandLine(const QStringList& arguments);

/// The text --help prints.
QString CommandLineHelp();

/// For --help, --version and a wrong option: prints the answer (the error and the
/// help on stderr) and gives the exit status; otherwise nullopt, and the program starts.
std::optional<int> AnswerWithoutStarting(const CommandLine& line);

/// The message boxes of a start that nobody watches (--quit-after-start): every text
/// goes to stderr, every question is answered no, and an error is remembered.
class ConsoleDialogs : public Dialogs {
public:
    void message(const QString& text) override;
    bool confirm(const QString& text) override;
    bool confirmWith(const QString& text, const QString& yes, const QString& no) override;
    void error(const QString& text) override;
    QString openFile(QWidget* parent) override;
    bool errorShown() const { return m_errorShown; }

private:
    bool m_errorShown = false;
};

} // namespace velmora::shell
