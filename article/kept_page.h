#pragma once

#include <QString>

namespace velmora::article {

/// A kept copy as an article window shows it.
struct KeptPage {
    QString title;
    QString byline;
    /// The page's address: relative links of the copy resolve against it.
    QString address;
    /// When it was kept, 'yyyy-mm-dd hh:mm:ss'.
    QString keptAt;
    /// The text, one paragraph a line; shown when there is no HTML.
    QString text;
    /// The cleaned HTML body, or empty.
    QString html;
};

/// The most bytes of a local page an article window shows; a longer page is cut.
inline constexpr int kLocalPageLimit = 2 * 1024 * 1024 - 64 * 1024;

/// A copy as a local page of its own: a plain readable style (a CJK font, lines of
/// at most 40 em), the title, byline, date and original address above the body;
/// links open in new windows. A body that would make the page longer than
/// kLocalPageLimit is shown as text, cut to fit.
QString KeptPageHtml(const KeptPage& page);

} // namespace velmora::article
