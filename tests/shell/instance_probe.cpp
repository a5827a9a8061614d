// A second program for the one-copy tests: "instance_probe DATADIR [FILE]" claims
// the data folder and then prints each request it is handed, or hands its own
// request over and says so.
#include "shell/single_instance.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    velmora::shell::SingleInstance instance(args[1]);
    const auto say = [](const QString& line) {
        std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    };
    if (!instance.claim()) {
        const bool taken = instance.handOver(args.value(2), qgetenv("XDG_ACTIVATION_TOKEN"), 5000);
        say(taken ? QStringLiteral("handed over") : QStringLiteral("no answer"));
        return taken ? 0 : 1;
    }
    QObject::connect(&instance, &velmora::shell::SingleInstance::activationRequested,
                     [&](const QByteArray& token) { say(QStringLiteral("activate ") + QString::fromUtf8(token)); });
    QObject::connect(&instance, &velmora::shell::SingleInstance::openRequested,
                     [&](const QString& file) { say(QStringLiteral("open ") + file); });
    say(QStringLiteral("first"));
    return app.exec();
}
