// libFuzzer target for the check of a package's tar listing: no crash, no sanitizer
// report, and a listing accepted only when every path it lets through stays inside
// the program folder, names none of the user's files and the executable is there.
#include "update/package_check.h"

#include <QFile>

#include <cstdlib>

using namespace velmora::update;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray listing(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    static const QStringList userFiles{QStringLiteral("nd.cfg"), QStringLiteral("cd.cfg")};
    const Listing result = CheckListing(listing, QStringLiteral("velmora"), userFiles);
    if (!result.problem.isEmpty()) {
        if (!result.entries.empty())
            std::abort();
        return 0;
    }
    bool executable = false;
    QString previous;
    for (const PackageEntry& e : result.entries) {
        if (e.path.isEmpty() || e.path.startsWith(QLatin1Char('/')) || e.size < 0)
            std::abort();
        if (!previous.isNull() && !(previous < e.path))
            std::abort(); // sorted, each path once
        previous = e.path;
        const QStringList parts = e.path.split(QLatin1Char('/'));
        for (const QString& p : parts)
            if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String("..") || IsUserDataName(p, userFiles))
                std::abort();
        if (parts.first() == QLatin1String(kDownloadFolder) || parts.first() == QLatin1String(kKeptFolder))
            std::abort();
        // What the install journal will be asked to write must read back the same.
        const JournalStep step{JournalStep::Kind::Add, QFile::encodeName(e.path).toStdString()};
        if (JournalStep::parse(step.format()) != step)
            std::abort();
        executable = executable || (!e.directory && e.path == QLatin1String("velmora"));
    }
    if (!executable)
        std::abort();
    return 0;
}
