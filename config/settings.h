#pragma once

// Values a person may want to change. Nothing else in the program hard-codes them.

namespace velmora::settings {

/// Root address of the maker's web site, without a closing "/".
inline constexpr const char* kMakerSite = VELMORA_SITE;
/// Path of the maker's home page on that site.
inline constexpr const char* kHomePagePath = "/soft/velmora/index.asp";
/// Path of the update information file on that site.
inline constexpr const char* kUpdateInfoPath = "/soft/velmora/update.inf";
/// The program's version (the build's project version), compared by the update check.
inline constexpr const char* kVersionNumber = VELMORA_VERSION;
/// The desktop entry's name without ".desktop": the desktop ties windows and
/// notifications to the menu entry and its icon by it.
inline constexpr const char* kDesktopId = "net.velmora.Velmora";

/// File names of the two databases, kept beside the executable.
inline constexpr const char* kNewsFile = "nd.cfg";
inline constexpr const char* kCatalogueFile = "cd.cfg";

/// Download limits: a site that does not connect or stops sending fails its page
/// instead of holding the whole run open.
inline constexpr long kConnectTimeoutSeconds = 30;
inline constexpr long kStallTimeoutSeconds = 60;
/// The longest one page may take to download in all, however its bytes trickle in.
inline constexpr long kPageTimeLimitSeconds = 120;
/// Requests the program has open to one host at once: more look like an attack to
/// a small site, and some ban readers that poll too hard.
inline constexpr int kRequestsPerHost = 2;
/// The longest a server's Retry-After is obeyed for; a later time is cut to this, so
/// a wrong or hostile header cannot silence a source for good.
inline constexpr int kLongestRetryAfterHours = 24;

/// How long writers on other threads wait for the database before failing.
inline constexpr int kBusyTimeoutMs = 10000;

/// How long after the main window shows the title index starts catching up with the
/// titles stored since (a whole older file's at the first start of this version).
inline constexpr int kTitleIndexAfterShowMs = 1500;

} // namespace velmora::settings
