// The file selection criteria that the viewer, browser and scan pages share, and the "My
// backup" page in part: a maximum and a minimum file size in kilobytes (0: no bound), a file
// type bit set (bit POWER of each type, POWER taken modulo 32) and a file category, with the
// server's file-type list (TYPENAME, POWER, FILETYPEID) and extension list (FILETYPEID and one
// EXT per extension) that turn the selected types into file-name extensions.
//
// A page holds one FileCriteria, named by the page's class, so that its traces read
// "BrowserPage::set_criteria" and the like. The page binds its options panel's widgets once
// they exist (two size fields, three type boxes); the operations that read or write widgets
// fail or do nothing for the widgets it has not bound.
//
// Sizes are 64-bit in the page; the criteria record and the selection result carry them as
// "%d" texts, so a size above 2147483647 KB is refused where it is typed.
#pragma once
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

#include "yb_list.h"

class QGridLayout;
class QObject;
class QWidget;
class yb_gCheckBox;
class yb_gGenericBrowser;
class yb_gLineEdit;
class yb_gPage;

class FileCriteria {
public:
    // owner: the page's class name, used in traces and as the translation context.
    explicit FileCriteria(const char* owner);
    ~FileCriteria();
    FileCriteria(const FileCriteria&) = delete;
    FileCriteria& operator=(const FileCriteria&) = delete;

    // The options panel's widgets as the pages lay them out, texts in the page's translation
    // context. The type boxes "pcb_video", "pcb_audio" and "pcb_image" (children of the page)
    // go to rows 1 to 3 of column 1 of grid under a bold "File types:" (a child of frame) on
    // row 0; column 0 is 20 pixels wide.
    void make_type_boxes(yb_gPage* page, QWidget* frame, QGridLayout* grid, yb_gCheckBox** video,
                         yb_gCheckBox** audio, yb_gCheckBox** image) const;
    // The size fields "ple_max" and "ple_min" (children of the page, with the size input mask)
    // go to rows 1 and 2 of column 2 of grid, between their labels (children of frame: the
    // given minimum label, default "Minimum size:", and the examples), under a bold "File
    // size:" on row 0; column 0 is 20 pixels wide.
    void make_size_fields(yb_gPage* page, QWidget* frame, QGridLayout* grid, yb_gLineEdit** max,
                          yb_gLineEdit** min, const char* min_label = "Minimum size:") const;
    // The options panel's widgets and the page that shows the size messages.
    void bind(yb_gPage* page, yb_gLineEdit* max, yb_gLineEdit* min, yb_gCheckBox* audio,
              yb_gCheckBox* video, yb_gCheckBox* image);

    // Installs a criteria record (MAX_FILE_SIZE, MIN_FILE_SIZE "%d", FILTER, CATEGORYID "%u"),
    // in that order; the first missing or unreadable property fails, the fields read before
    // it keep their new values. The listing filter is not touched.
    bool set_criteria(yb_elem* criteria);
    // Keeps a copy of the list (the old one freed) and ticks the type boxes; false for null or
    // a failed copy (then no list).
    bool set_filetype_list(yb_list* list);
    // The three type boxes from the filter (Audio, Video, Photo in that order), ticked as the
    // program's change; false without list or for a missing type or POWER (the boxes set
    // before it keep their state).
    bool update_filetype_info();
    // Keeps a copy of the list and, when the extension text can be built from the filter,
    // makes it the listing filter's; true in every case (a null list changes nothing).
    bool set_extension_list(yb_list* list);
    // The extensions of the selected types joined with '|' into buf (size bytes): Audio's,
    // Video's, then Photo's, each in its element's order. False for a null buffer, a missing
    // type, POWER, FILETYPEID or extension element of a selected type, or a text that does not
    // fit; buf then holds no promise.
    bool extensions_from_filter(char* buf, size_t size);
    // The filter rebuilt from 0 from the three boxes; false (filter unchanged) for a missing
    // type or POWER.
    bool filter_from_boxes();
    // The two size fields, then the filter from the boxes, into the fields; a size error shows
    // its message, puts the focus on the field and fails (the maximum stays stored when the
    // minimum fails).
    bool update_criteria_info();
    // The two sizes into the size fields as size texts. True.
    bool init_options_panel();

    // The user ticked or unticked a type box: the filter from the boxes, then the listing
    // filter's extension text. False when either step fails.
    bool type_box_changed();
    // The user finished editing a size field (the bound maximum or minimum): the size goes to
    // the page and to the listing filter. False, with the message and the focus, on an error.
    bool size_field_finished(yb_gLineEdit* field);

    // The editing events of the viewer's and browser's options panels: CHECKBOX_CS from a bound
    // type box and LINEEDIT_EF from a bound size field, both only when the user made the change
    // (the page's own ticks and texts report events too). *handled tells whether the event was
    // one of them; false when its handling failed.
    bool editing_event(QObject* from, int code, QObject* arg, bool* handled);

    // Reads a size field; on error the message and the focus (false, *out untouched).
    bool read_size(yb_gLineEdit* field, int64_t* out);

    // The three list-level properties of a selection result (MAX_FILE_SIZE, MIN_FILE_SIZE,
    // FILTER).
    bool add_to_result(yb_list* list) const;
    // Sends a selection result from the page from to the page named requester: a new list
    // holding a copy of elem, or copies of the browser's chosen rows (its ticked rows, or
    // with none ticked its selected ones, no row under another; an empty list when none), with the three properties when with_criteria is set, posted as a USER event whose
    // typed value (kind 10) points to it; the receiver frees both. False when no list could be
    // made; a requester that cannot be found loses the selection (freed here).
    bool send_result(yb_gPage* from, yb_gGenericBrowser* browser, yb_elem* elem,
                     bool with_criteria, const char* requester) const;

    // A size text ("35 GB") in kilobytes: the number, one or more blanks, a unit recognised by
    // its first letter (K, M x 1024, G x 1048576). -1 on error with *err 1 (syntax: no unit,
    // no number, a negative or a size above 2147483647 KB) or 2 (unit); *err is left alone on
    // success. Callers set *err to 0 first.
    static int64_t check_size_syntax(const char* text, int* err);
    // The size as "%d %s" with GB, MB or KB, the quotient truncated (1536 KB: "1 MB").
    static std::string size_text(int64_t kb);

    uint32_t filter = 0;
    uint32_t category = 0;
    int64_t max_size = 0;
    int64_t min_size = 0;
    yb_list* filetype_list = nullptr;
    yb_list* extension_list = nullptr;

private:
    std::string trace(const char* operation) const;
    QString tr(const char* text) const;
    // The POWER bit of a type; false when the type or its POWER is missing.
    bool type_bit(const char* type, uint32_t* bit) const;

    const char* owner_;
    yb_gPage* page_ = nullptr;
    yb_gLineEdit* max_ = nullptr;
    yb_gLineEdit* min_ = nullptr;
    yb_gCheckBox* audio_ = nullptr;
    yb_gCheckBox* video_ = nullptr;
    yb_gCheckBox* image_ = nullptr;
};
