/*
 * Resolves the module's picker maker on first use and keeps it in a static for later calls.
 */
#include "article/page_picker.h"

#include "article/article_window.h"

namespace velmora::article {

PagePicker::~PagePicker() = default;

PagePickerMaker LoadPagePickers() {
    static PagePickerMaker maker = nullptr;
    if (!maker)
        maker = reinterpret_cast<PagePickerMaker>(ResolveInArticleModule(kPagePickerMakerName));
    return maker;
}

} // namespace velmora::article
