#pragma once

#include "gather/gather_settings.h"
#include "gather/source_result.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::gather {

/// One source page of one run, fetched, cut into items and stored on a thread of
/// its own. It frees itself once finished and never touches the window: it reports
/// through workDone, which is not emitted once a stop was requested.
class TgetRss : public QThread {
    Q_OBJECT
public:
    struct Context {
        std::string newsFile;                       ///< nd.cfg; the worker opens its own connection
        std::shared_ptr<std::atomic<int>> newCount; ///< raised by every inserted row
        GatherSettings settings;
    };

    TgetRss(std::string sourceName, std::string pageUrl, std::string utf8Flag, std::string dateText, Context context);
    ~TgetRss() override;

    const std::string SourceName;
    const std::string PageUrl;
    const std::string Utf8Flag;
    const std::string DateText;

    /// Waits up to timeoutMs for every worker of the process to end; true when none runs.
    static bool waitForAll(int timeoutMs);

signals:
    /// The worker's end, for the completion step: what this source did.
    void workDone(const QString& dateText, const velmora::gather::SourceResult& result);

protected:
    void run() override;

private:
    void Execute();
    /// The whole work of the worker, written into result. Throws when storing
    /// fails as a whole.
    void FetchAndParse(SourceResult& result);

    Context m_context;
};

/// A page as the extraction reads it: lines normalised and, for a UTF-8 source,
/// converted to code page 936 with references decoded.
std::string PageText(std::string body, const std::string& utf8Flag);

/// The page text a source serves for one address: downloaded and made PageText.
std::string FetchPageText(const std::string& pageUrl, const std::string& utf8Flag, const DownloadLimits& limits,
                          const std::function<bool()>& stopRequested);

/// The item lines of a page for a source key; empty for an unknown key.
std::vector<std::string> ExtractPage(const std::string& pageText, const std::string& sourceName,
                                     const GatherSettings& settings);

} // namespace velmora::gather
