#include "gather/page_state.h"

#include "gather/source_result.h"
#include "store/database.h"
#include "store/query.h"
#include "store/statements.h"

#include <QCryptographicHash>
#include <QDate>
#include <QUrl>

#include <openssl/evp.h>

namespace velmora::gather {
namespace {

using Clock = PageState::Clock;

bool hasPageStates(store::Database& nd) { return store::ReadInteger(nd, store::sql::kPageStateExists, "n") > 0; }

// An address's scheme, host and port, as a server is told apart.
std::string serverOf(const std::string& address) {
    const QUrl url(QString::fromStdString(address));
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return QStringLiteral("%1://%2:%3").arg(scheme, url.host().toLower()).arg(port).toStdString();
}

} // namespace

PageStates PageStates::Read(store::Database& nd) {
    PageStates out;
    if (!hasPageStates(nd))
        return out;
    store::Query q(&nd);
    q.add(store::sql::kPageStateRead);
    q.open();
    for (; !q.eof(); q.next()) {
        PageState s;
        s.day = q.fieldAsText("day");
        s.validators = {q.fieldAsText("etag"), q.fieldAsText("last_modified")};
        s.contentHash = q.fieldAsText("content_hash");
        s.retryAfter = FromStoredMs(q.fieldAsInteger("retry_after"));
        out.put(q.fieldAsText("source"), q.fieldAsText("address"), std::move(s));
    }
    return out;
}

const PageState* PageStates::find(const std::string& sourceKey, const std::string& address) const {
    const auto it = m_states.find({sourceKey, address});
    return it == m_states.end() ? nullptr : &it->second;
}

Clock::time_point PageStates::retryAfter(const std::string& address) const {
    if (m_serverWaits.empty())
        return {};
    const auto it = m_serverWaits.find(serverOf(address));
    return it == m_serverWaits.end() ? Clock::time_point{} : it->second;
}

void PageStates::put(const std::string& sourceKey, const std::string& address, PageState state) {
    const Clock::time_point until = state.retryAfter;
    PageState& kept = m_states[{sourceKey, address}];
    const Clock::time_point replaced = kept.retryAfter;
    kept = std::move(state);
    if (until == replaced)
        return;
    const std::string server = serverOf(address);
    const auto current = m_serverWaits.find(server);
    if (current == m_serverWaits.end() || until >= current->second) {
        if (until != Clock::time_point{})
            m_serverWaits[server] = until;
        return;
    }
    if (replaced < current->second)
        return; // another page holds the server's latest wait
    // The page that held its server's latest wait was put with a shorter one: take
    // the latest of them all anew.
    Clock::time_point latest{};
    for (const auto& [where, s] : m_states)
        if (s.retryAfter > latest && serverOf(where.second) == server)
            latest = s.retryAfter;
    if (latest == Clock::time_point{})
        m_serverWaits.erase(server);
    else
        m_serverWaits[server] = latest;
}

const PageStates& SharedPageStates::states() {
    std::call_once(m_once, [this] {
        try {
            store::Database nd(m_newsFile, "nd");
            nd.open();
            m_states = PageStates::Read(nd);
        } catch (const std::exception&) {
            // Without them every page is asked for whole, as before they were kept.
        }
    });
    return m_states;
}

void SavePageState(store::Database& nd, const std::string& sourceKey, const std::string& address,
                   const PageState& state) {
    nd.exec(store::sql::kPageStateCreate);
    store::Query q(&nd);
    q.add(store::sql::kPageStateSave);
    q.setParam("p1", sourceKey);
    q.setParam("p2", address);
    q.setParam("p3", state.day);
    q.setParam("p4", state.validators.etag);
    q.setParam("p5", state.validators.lastModified);
    q.setParam("p6", state.contentHash);
    q.execute();
    // Listing addresses of most kinds name their day: without this the table would
    // gain a row per source and day for good.
    const QDate day = QDate::fromString(QString::fromStdString(state.day), Qt::ISODate);
    if (day.isValid()) {
        q.clear();
        q.add(store::sql::kPageStatePrune);
        q.setParam("p1", day.addDays(-kPageStateDays).toString(Qt::ISODate).toStdString());
        q.setParam("p2", ToStoredMs(Clock::now()));
        q.execute();
    }
}

void SaveRetryAfter(store::Database& nd, const std::string& sourceKey, const std::string& address,
                    const std::string& day, Clock::time_point until) {
    nd.exec(store::sql::kPageStateCreate);
    store::Query q(&nd);
    q.add(store::sql::kPageStateWait);
    q.setParam("p1", sourceKey);
    q.setParam("p2", address);
    q.setParam("p3", day);
    q.setParam("p4", ToStoredMs(until));
    q.execute();
}

std::string ContentHash(std::string_view body) {
    // SHA-256 in lower-case hex, as kept by every version: a kept hash stays comparable.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(body.data(), body.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return QCryptographicHash::hash(QByteArrayView(body.data(), static_cast<qsizetype>(body.size())),
                                        QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

PoliteDownload DownloadPolitely(const std::string& sourceKey, const std::string& address, const std::string& day,
                                const PageStates* states, const DownloadLimits& limits,
                                const std::function<bool()>& stopRequested, const std::string& reading) {
    PoliteDownload out;
    const Clock::time_point now = Clock::now();
    if (states) {
        if (const Clock::time_point until = states->retryAfter(address); until > now) {
            out.deferred = true;
            out.deferredUntil = until;
            return out;
        }
    }
    // A page read for another day was read with that day's eyes (its undated items
    // filed under it, say): it is asked for whole again.
    const PageState* last = states ? states->find(sourceKey, address) : nullptr;
    // The way it was read is kept after the bytes' hash: "hash@reading".
    const std::string readingSuffix = reading.empty() ? std::string() : "@" + reading;
    const auto readTheSameWay = [&readingSuffix](const std::string& hash) {
        const auto at = hash.find('@');
        return (at == std::string::npos ? std::string() : hash.substr(at)) == readingSuffix;
    };
    if (last && (last->day != day || !readTheSameWay(last->contentHash)))
        last = nullptr;
    out.download = Download(address, limits, stopRequested, last ? last->validators : Validators{});
    if (out.download.notModified) {
        out.unchanged = last != nullptr;
        if (!out.unchanged) {
            // A 304 to a request that named no version tells nothing: not a page.
            out.download.error = "服务器返回 304";
            out.download.detail = "HTTP status 304 to a request without validators";
        }
        return out;
    }
    if (!out.download.ok())
        return out;
    PageState read{day, out.download.validators, ContentHash(out.download.body) + readingSuffix, {}};
    if (last && !last->contentHash.empty() && read.contentHash == last->contentHash) {
        out.unchanged = true;
        out.download.body.clear();
        // Kept anyway: the validators may be new, so the next request can be a 304.
        if (read.validators.etag != last->validators.etag ||
            read.validators.lastModified != last->validators.lastModified)
            out.readState = std::move(read);
        return out;
    }
    out.readState = std::move(read);
    return out;
}

} // namespace velmora::gather
