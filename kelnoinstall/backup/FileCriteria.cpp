/*
 * Keeps one page's selection criteria and converts them between a text record, the options panel's
 * widgets, the process-wide listing filter and a posted selection result. The filter bits mean
 * something only through the file-type list, and the extension text needs both lists, so the
 * criteria come first, then the file types, then the extensions. Later edits run the other way:
 * the boxes rebuild the filter, which rebuilds the extension text, and each size goes through one
 * parser before it is stored. Nearly every step fails by returning false with a trace, and values
 * stored before the failure stay stored.
 */
#include "FileCriteria.h"

#include <QCoreApplication>
#include <QGridLayout>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ListingFilter.h"
#include "yb_gBold.h"
#include "yb_gCheckBox.h"
#include "yb_gEvent.h"
#include "yb_gGenericBrowser.h"
#include "yb_gGenericObject.h"
#include "yb_gLabel.h"
#include "yb_gLineEdit.h"
#include "yb_gPage.h"
#include "yb_log.h"

namespace {

// The three types the pages show, in the order every operation handles them.
constexpr const char* kTypes[] = {"Audio", "Video", "Photo"};

// The input mask of the size fields: up to four digits, a blank and a two-letter unit.
constexpr const char* kSizeMask = "0000 >A>A;";

// The largest size the criteria record and the selection result can carry ("%d" KB).
constexpr int64_t kMaxKb = 2147483647;

// A whole decimal text (an optional sign and digits) as a 64-bit number; false otherwise or
// beyond the 64-bit range.
bool whole_number(const std::string& text, int64_t* out) {
    if (text.empty()) return false;
    // The digits are checked before strtoll runs because strtoll would accept leading blanks and
    // stop quietly at trailing letters. A lone "-" fails here, since no digit follows the sign.
    size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size() || text.find_first_not_of("0123456789", i) != std::string::npos)
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // make a good number look out of range.
    errno = 0;
    char* end = nullptr;
    const long long v = strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE || !end || *end) return false;
    *out = v;
    return true;
}

// "%d" of a criteria record's property, refused beyond the 32-bit range.
bool read_int(yb_elem* e, const char* name, int64_t* out) {
    // Needs a non-null element: set_criteria checks its record before the first call.
    const char* v = yb_list_getprop(e, name);
    int64_t n = 0;
    if (!v || !whole_number(v, &n) || n < INT32_MIN || n > INT32_MAX) return false;
    *out = n;
    return true;
}

// "%u" of a property: a decimal number in the unsigned 32-bit range.
bool read_uint(yb_elem* e, const char* name, uint32_t* out) {
    const char* v = e ? yb_list_getprop(e, name) : nullptr;
    // Read as 64 bits first, so that "-1" is refused instead of turning into 4294967295, while
    // 4294967295 itself still passes.
    int64_t n = 0;
    if (!v || !whole_number(v, &n) || n < 0 || n > UINT32_MAX) return false;
    *out = static_cast<uint32_t>(n);
    return true;
}

}  // namespace

// The pointer is kept, not the text, so owner must outlive the object; a string literal does.
FileCriteria::FileCriteria(const char* owner) : owner_(owner) {}

// Both lists are this object's own copies, made by the two list setters, so nobody else may free
// them.
FileCriteria::~FileCriteria() {
    if (extension_list) yb_list_del(extension_list);
    if (filetype_list) yb_list_del(filetype_list);
}

// Stores the pointers without owning the widgets and writes nothing into them:
// update_filetype_info and init_options_panel put the current values on show. A widget left null
// is skipped when shown, and a null box counts as unticked when read.
void FileCriteria::bind(yb_gPage* page, yb_gLineEdit* max, yb_gLineEdit* min, yb_gCheckBox* audio,
                        yb_gCheckBox* video, yb_gCheckBox* image) {
    page_ = page;
    max_ = max;
    min_ = min;
    audio_ = audio;
    video_ = video;
    image_ = image;
}

// Hands the new boxes back without binding them. The order here is video, audio, image, while bind
// takes audio before video; all are the same pointer type, so a swap compiles and would exchange
// the two filter bits.
void FileCriteria::make_type_boxes(yb_gPage* page, QWidget* frame, QGridLayout* grid,
                                   yb_gCheckBox** video, yb_gCheckBox** audio,
                                   yb_gCheckBox** image) const {
    grid->addWidget(new yb_gBold(frame, QString(), tr("File types:")), 0, 0, 1, 2);
    grid->setColumnMinimumWidth(0, 20);
    *video = new yb_gCheckBox(page, QStringLiteral("pcb_video"), tr("Video"));
    *audio = new yb_gCheckBox(page, QStringLiteral("pcb_audio"), tr("Music"));
    *image = new yb_gCheckBox(page, QStringLiteral("pcb_image"), tr("Photos"));
    grid->addWidget(*video, 1, 1);
    grid->addWidget(*audio, 2, 1);
    grid->addWidget(*image, 3, 1);
}

// The maximum comes before the minimum here, as in bind. min_label is passed untranslated, because
// it is looked up in the page's translation context below.
void FileCriteria::make_size_fields(yb_gPage* page, QWidget* frame, QGridLayout* grid,
                                    yb_gLineEdit** max, yb_gLineEdit** min,
                                    const char* min_label) const {
    grid->addWidget(new yb_gBold(frame, QString(), tr("File size:")), 0, 0, 1, 2);
    grid->setColumnMinimumWidth(0, 20);
    *max = new yb_gLineEdit(page, QStringLiteral("ple_max"), 1);
    *min = new yb_gLineEdit(page, QStringLiteral("ple_min"), 1);
    const Qt::Alignment left = Qt::AlignLeft;
    grid->addWidget(new yb_gLabel(frame, QString(), tr("Maximum size:")), 1, 1, left);
    grid->addWidget(*max, 1, 2, left);
    grid->addWidget(new yb_gLabel(frame, QString(), tr("(ie: 1 GB)")), 1, 3, left);
    grid->addWidget(new yb_gLabel(frame, QString(), tr(min_label)), 2, 1, left);
    grid->addWidget(*min, 2, 2, left);
    grid->addWidget(new yb_gLabel(frame, QString(), tr("(ie: 560 kB)")), 2, 3, left);
    // The mask turns the unit into capitals as it is typed, which check_size_syntax relies on: it
    // knows K, M and G, not their small letters.
    for (yb_gLineEdit* e : {*max, *min}) e->setInputMask(QString::fromLatin1(kSizeMask));
}

// Returns a temporary string; callers keep it in a local variable because the log macros take its
// c_str().
std::string FileCriteria::trace(const char* operation) const {
    return std::string(owner_) + "::" + operation;
}

QString FileCriteria::tr(const char* text) const {
    return QCoreApplication::translate(owner_, text);
}

bool FileCriteria::set_criteria(yb_elem* criteria) {
    const std::string name = trace("set_criteria");
    YB_LOG_AS(name.c_str(), 5, "Entering");
    if (!criteria) {
        YB_BADEND_AS(name.c_str(), 5);
        return false;
    }
    yb_list_displayelem_with_level(criteria, 0, 5);
    // Each size passes through n, so a failed read leaves the old member untouched. read_uint
    // likewise writes its target only on success.
    int64_t n = 0;
    if (!read_int(criteria, "MAX_FILE_SIZE", &n)) {
        YB_BADEND_AS(name.c_str(), 5);
        return false;
    }
    max_size = n;
    if (!read_int(criteria, "MIN_FILE_SIZE", &n)) {
        YB_BADEND_AS(name.c_str(), 5);
        return false;
    }
    min_size = n;
    if (!read_uint(criteria, "FILTER", &filter) || !read_uint(criteria, "CATEGORYID", &category)) {
        YB_BADEND_AS(name.c_str(), 5);
        return false;
    }
    YB_LOG_AS(name.c_str(), 5, "Normal end");
    return true;
}

bool FileCriteria::set_filetype_list(yb_list* list) {
    const std::string name = trace("set_filetype_list");
    if (!list) {
        YB_BADEND_AS(name.c_str(), 5);
        return false;
    }
    // The old copy goes before the new one is taken, so list must not be this object's own
    // filetype_list.
    if (filetype_list) yb_list_del(filetype_list);
    filetype_list = yb_list_copylist(list);
    if (!filetype_list) {
        YB_BADEND_AS(name.c_str(), 5);
        return false;
    }
    // Its result is not passed on: the setter reports only whether the list was kept, even if a
    // type is missing from it.
    update_filetype_info();
    return true;
}

// Taking POWER modulo 32 keeps the shift within the width of the filter. POWER 3 gives bit 8, and
// POWER 35 gives 35 % 32 = 3, so the same bit 8.
bool FileCriteria::type_bit(const char* type, uint32_t* bit) const {
    yb_elem* e = filetype_list ? yb_list_finditem(filetype_list, nullptr, "TYPENAME", type) : nullptr;
    uint32_t power = 0;
    if (!e || !read_uint(e, "POWER", &power)) return false;
    *bit = 1u << (power % 32);
    return true;
}

bool FileCriteria::update_filetype_info() {
    const std::string name = trace("update_filetype_info");
    if (!filetype_list) {
        YB_BADEND_AS(name.c_str(), 5);
        return false;
    }
    YB_LOG_AS(name.c_str(), 5, "Filter is %u", filter);
    // Must stay in the order of kTypes, because the same index picks the type, its box and its
    // trace text.
    yb_gCheckBox* boxes[] = {audio_, video_, image_};
    const char* traces[] = {"audio power is %u", "video power is %u", "photo power is %u"};
    for (int i = 0; i < 3; ++i) {
        uint32_t bit = 0;
        if (!type_bit(kTypes[i], &bit)) {
            YB_BADEND_AS(name.c_str(), 5);
            return false;
        }
        // Finds the reduced power again for the trace, so POWER 35 is logged as 3. The loop ends
        // because type_bit sets exactly one bit.
        uint32_t power = 0;
        while ((1u << power) != bit) ++power;
        YB_LOG_AS(name.c_str(), 5, traces[i], power);
        if (boxes[i]) boxes[i]->enable((filter & bit) != 0);
    }
    return true;
}

bool FileCriteria::extensions_from_filter(char* buf, size_t size) {
    const std::string name = trace("extensions_from_filter");
    if (!buf || !size) {
        YB_BADEND_AS(name.c_str(), 5);
        return false;
    }
    YB_LOG_AS(name.c_str(), 5, "filter=%u", filter);
    yb_list_display_with_level(extension_list, "EXTENSION:", 0, 5);
    yb_list_display_with_level(filetype_list, "FILETYPE:", 0, 5);
    std::string text;
    // With Audio and Photo selected, Audio listing mp3 and ogg, and Photo listing jpg, the text
    // grows to "mp3|ogg|jpg|" and loses its last bar at the end. With no type selected it is
    // empty, which counts as success.
    for (const char* type : kTypes) {
        uint32_t bit = 0;
        // Runs before the filter test, so a type or POWER missing from the list fails the call
        // even when that type is not selected.
        if (!type_bit(type, &bit)) {
            YB_BADEND_AS(name.c_str(), 5);
            return false;
        }
        if (!(filter & bit)) continue;
        yb_elem* t = yb_list_finditem(filetype_list, nullptr, "TYPENAME", type);
        const char* id = yb_list_getprop(t, "FILETYPEID");
        yb_elem* exts = id && extension_list
                            ? yb_list_finditem(extension_list, nullptr, "FILETYPEID", id)
                            : nullptr;
        if (!exts) {
            YB_BADEND_AS(name.c_str(), 5);
            return false;
        }
        for (yb_prop* p = yb_list_findprop(exts, nullptr, "EXT", nullptr); p;
             p = yb_list_findprop(exts, p, "EXT", nullptr)) {
            text += p->propval;
            text += '|';
            // The bar just added is counted and one byte is kept for the closing zero. In a buffer
            // of 8, "mp3|" takes 4 and "ogg|" would bring it to 8, above 7, so the call fails.
            if (text.size() > size - 1) {
                YB_BADEND_AS(name.c_str(), 5);
                return false;
            }
        }
    }
    if (!text.empty() && text.back() == '|') text.pop_back();
    memcpy(buf, text.c_str(), text.size() + 1);
    YB_LOG_AS(name.c_str(), 5, "Normal end (%s)", buf);
    return true;
}

bool FileCriteria::set_extension_list(yb_list* list) {
    const std::string name = trace("set_extension_list");
    if (!list) {
        YB_BADEND_AS(name.c_str(), 5);
        return true;
    }
    if (extension_list) yb_list_del(extension_list);
    extension_list = yb_list_copylist(list);
    char buf[listing_filter::kExtensionMax + 1];
    // Depends on filter and filetype_list being set already. If the text cannot be built, the new
    // list is kept and the listing filter keeps its former extensions.
    if (extensions_from_filter(buf, sizeof buf))
        listing_filter::set_search_extension(buf);
    else
        YB_BADEND_AS(name.c_str(), 5);
    return true;
}

bool FileCriteria::filter_from_boxes() {
    const std::string name = trace("filter_from_boxes");
    yb_gCheckBox* boxes[] = {audio_, video_, image_};
    // Starting from 0 drops any bit that belongs to none of the three types.
    uint32_t f = 0;
    for (int i = 0; i < 3; ++i) {
        uint32_t bit = 0;
        if (!type_bit(kTypes[i], &bit)) {
            YB_BADEND_AS(name.c_str(), 5);
            return false;
        }
        // Clearing matters when two types share a bit: with POWER 1 and 33 both give bit 2, and
        // the later box decides.
        if (boxes[i] && boxes[i]->isChecked())
            f |= bit;
        else
            f &= ~bit;
    }
    filter = f;
    return true;
}

int64_t FileCriteria::check_size_syntax(const char* text, int* err) {
    static const char* const kName = "_check_size_syntax";
    // Tokens between runs of blanks.
    std::vector<std::string> tokens;
    // Cuts the text at blanks, so "35   GB" and " 35 GB" both give "35" and "GB". Tokens after the
    // second are ignored, and null reads as empty, which ends as a syntax error.
    for (const char* p = text ? text : ""; *p;) {
        while (*p == ' ') ++p;
        const char* start = p;
        while (*p && *p != ' ') ++p;
        if (p > start) tokens.emplace_back(start, p);
    }
    int64_t n = 0;
    if (tokens.size() < 2 || !whole_number(tokens[0], &n) || n < 0 || n > kMaxKb) {
        if (err) *err = 1;
        YB_LOG_AS(kName, 3, "Wrong syntax");
        return -1;
    }
    int64_t scale = 0;
    // Only the first letter counts: "35 GB" gives 35 * 1048576 = 36700160 KB.
    switch (tokens[1][0]) {
        case 'K': scale = 1; break;
        case 'M': scale = 1024; break;
        case 'G': scale = 1048576; break;
        default:
            if (err) *err = 2;
            YB_LOG_AS(kName, 3, "Invalid unit");
            return -1;
    }
    // Dividing the limit avoids an overflow in the product. For G, 2147483647 / 1048576 is 2047,
    // so "2047 GB" passes and "2048 GB" is refused.
    if (n > kMaxKb / scale) {
        // Beyond what a criteria record carries: refused, never wrapped.
        if (err) *err = 1;
        YB_LOG_AS(kName, 3, "Wrong syntax: size too large");
        return -1;
    }
    return n * scale;
}

// Picks the largest unit whose quotient is not zero: 35840 gives "35 MB", 1048576 gives "1 GB",
// and 0 stays "0 KB".
std::string FileCriteria::size_text(int64_t kb) {
    int64_t v = kb;
    const char* unit = "KB";
    if (kb / 1048576 != 0) {
        v = kb / 1048576;
        unit = "GB";
    } else if (kb / 1024 != 0) {
        v = kb / 1024;
        unit = "MB";
    }
    char text[64];
    snprintf(text, sizeof text, "%" PRId64 " %s", v, unit);
    return text;
}

bool FileCriteria::read_size(yb_gLineEdit* field, int64_t* out) {
    int err = 0;
    const char* text = field ? field->get_text() : nullptr;
    // A missing field or text leaves err at 0 and so shows the syntax message, not the unit one.
    const int64_t v = text ? check_size_syntax(text, &err) : -1;
    if (v < 0) {
        if (page_) {
            page_->message(err == 2 ? tr("Wrong volume size unit (GB, MB and KB only)")
                                    : tr("Wrong capacity syntax (ie: 35 GB)"),
                           5);
            if (field) page_->set_focus(field);
        }
        return false;
    }
    *out = v;
    return true;
}

// Changes only the members; unlike size_field_finished and type_box_changed, it does not pass the
// values to the listing filter.
bool FileCriteria::update_criteria_info() {
    const std::string name = trace("update_criteria_info");
    int64_t v = 0;
    if (!read_size(max_, &v)) {
        YB_BADEND_AS(name.c_str(), 5);
        return false;
    }
    max_size = v;
    if (!read_size(min_, &v)) {
        YB_BADEND_AS(name.c_str(), 5);
        return false;
    }
    min_size = v;
    if (!filter_from_boxes()) {
        YB_BADEND_AS(name.c_str(), 5);
        return false;
    }
    return true;
}

bool FileCriteria::init_options_panel() {
    if (max_) max_->set_text(QString::fromStdString(size_text(max_size)));
    if (min_) min_->set_text(QString::fromStdString(size_text(min_size)));
    return true;
}

bool FileCriteria::type_box_changed() {
    const std::string name = trace("type_box_changed");
    char buf[listing_filter::kExtensionMax + 1];
    // The order matters, as the extension text is built from the filter just rebuilt. If a later
    // step fails, the new filter stays in place.
    if (!filter_from_boxes() || !extensions_from_filter(buf, sizeof buf) ||
        !listing_filter::set_search_extension(buf)) {
        YB_BADEND_AS(name.c_str(), 5);
        return false;
    }
    return true;
}

bool FileCriteria::size_field_finished(yb_gLineEdit* field) {
    const std::string name = trace("size_field_finished");
    int64_t v = 0;
    // The null test is needed because an unbound max_ or min_ would equal a null field.
    if ((field != max_ && field != min_) || !field || !read_size(field, &v)) {
        YB_BADEND_AS(name.c_str(), 5);
        return false;
    }
    if (field == max_) {
        max_size = v;
        listing_filter::set_max_file_size(v);
    } else {
        min_size = v;
        listing_filter::set_min_file_size(v);
    }
    return true;
}

bool FileCriteria::editing_event(QObject* from, int code, QObject* arg, bool* handled) {
    auto* value = qobject_cast<yb_gGenericObject*>(arg);
    // An argument of another type, or none, counts as the page's own change. Without this test,
    // ticks set one by one by update_filetype_info could rebuild the filter while the other boxes
    // still show their old state.
    const bool user = value && value->by_user;
    *handled = false;
    if (code == CHECKBOX_CS && from && (from == audio_ || from == video_ || from == image_)) {
        *handled = true;
        // The page's own change is still reported as handled, and as a success.
        return !user || type_box_changed();
    }
    if (code == LINEEDIT_EF && from && (from == max_ || from == min_)) {
        *handled = true;
        return !user || size_field_finished(static_cast<yb_gLineEdit*>(from));
    }
    return true;
}

// Stops at the first property that cannot be added; those added before it stay on the list.
bool FileCriteria::add_to_result(yb_list* list) const {
    if (!list) return false;
    char text[32];
    // The low 32 bits, as the record carries them; the fields never exceed that range.
    snprintf(text, sizeof text, "%d", static_cast<int32_t>(max_size));
    if (!yb_list_addlprop(list, "MAX_FILE_SIZE", text)) return false;
    snprintf(text, sizeof text, "%d", static_cast<int32_t>(min_size));
    if (!yb_list_addlprop(list, "MIN_FILE_SIZE", text)) return false;
    snprintf(text, sizeof text, "%u", filter);
    return yb_list_addlprop(list, "FILTER", text) != 0;
}

bool FileCriteria::send_result(yb_gPage* from, yb_gGenericBrowser* browser, yb_elem* elem,
                               bool with_criteria, const char* requester) const {
    const std::string name = trace("save_info");
    YB_LOG_AS(name.c_str(), 5, "Entering");
    yb_list* list = nullptr;
    // elem takes precedence over the browser's choice, and is copied so that the result never
    // points into the browser's rows.
    if (elem) {
        list = yb_list_newlist();
        if (list && !yb_list_copy_elem(list, elem)) {
            yb_list_del(list);
            list = nullptr;
        }
    } else {
        list = browser ? browser->get_chosen_list() : nullptr;
        if (!list) list = yb_list_newlist();
    }
    if (!list) {
        YB_BADEND_AS(name.c_str(), 5);
        return false;
    }
    // Must come before the copy below, which carries these properties over to the list that is
    // sent.
    if (with_criteria) add_to_result(list);
    yb_list_display_with_level(list, "LIST", 0, 5);
    // A copy lists the list-level properties in the order they were added (MAX_FILE_SIZE,
    // MIN_FILE_SIZE, FILTER), as the results have always shown them.
    yb_list* result = yb_list_copylist(list);
    // The first list is freed whether or not the copy succeeded; past this point only the copy is
    // in use.
    yb_list_del(list);
    list = result;
    if (!list) {
        YB_BADEND_AS(name.c_str(), 5);
        return false;
    }
    // The receiver takes the list out of the posted value and frees both; the value owns the
    // list until then.
    auto* value = new yb_gGenericObject(list);
    value->owns_list = true;
    // A requester that is not found is only traced, and the call still returns true: false means
    // that no list could be made.
    if (!from->hand_to(requester, USER, value))
        YB_LOG_AS(name.c_str(), 5, "Requester not found: the selection is lost");
    return true;
}
