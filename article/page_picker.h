#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

namespace velmora::article {

/// Which field of a listing rule a click on the page picks.
enum class PickStep { Title, Link, Date };

/// What one click picked: XPath 1.0 expressions as a listing rule holds them.
struct PickedPaths {
    PickStep step = PickStep::Title;
    /// The expression of the items, from the page's root; the title's click sets it,
    /// the other steps repeat the one they were picked under.
    QString itemPath;
    /// The field's expression relative to an item ("h3/a", "a/@href", "span[2]").
    QString fieldPath;
    /// How many items of the page, as the browser holds it, the field was found in.
    int matches = 0;
};

/// A listing page shown for picking a rule's expressions by clicking: the element
/// under the pointer is outlined, a click picks it instead of acting, and the page's
/// own scripts and links do nothing. It is a window of its own that frees itself
/// when closed; the browser engine behind it lives in velmora-article.so.
class PagePicker : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    ~PagePicker() override;

    /// Loads the listing page and starts with the title.
    virtual void open(const QUrl& address) = 0;
    /// What the next click picks.
    virtual void setStep(PickStep step) = 0;

signals:
    /// A click picked a field.
    void picked(const velmora::article::PickedPaths& paths);
    /// Picking ended (Esc, or the window closed).
    void left();
};

/// How the module makes a picker: a top-level window owned by parent.
using PagePickerMaker = PagePicker* (*)(QWidget* parent);
inline constexpr const char* kPagePickerMakerName = "velmora_new_page_picker";

/// The module's picker maker (see ResolveInArticleModule). Throws std::runtime_error
/// when the module cannot be loaded.
PagePickerMaker LoadPagePickers();

} // namespace velmora::article
