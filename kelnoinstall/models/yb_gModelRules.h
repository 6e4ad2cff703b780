// What the item models of the album and device pages share: the row element of a cell, the
// cell size, the resource icons read at a size, server texts in tooltips, and the photo
// thumbnail of a row (a picture carried in the row's element as hexadecimal text, decoded once
// and cached in the cell's item).
//
// Failures answer an invalid QVariant (the view draws nothing for that role) and leave the
// failure line in the log context. GUI thread only.
#pragma once
#include <QImage>
#include <QModelIndex>
#include <QSize>
#include <QString>
#include <QVariant>

#include <cstdint>

#include "yb_gTreeModelThread.h"
#include "yb_list.h"

// True once the cell's picture was decoded and stored at YB_ROLE_IMAGE; the file-system
// models use the same item role for their pending thumbnail loads.
inline constexpr int YB_ROLE_IMAGE_DONE = YB_ROLE_IMAGE_PENDING;

// The element that the item of index carries at YB_ROLE_ELEM; null when there is no item, no
// pointer or a null one (the last logged as "Can't get pelem from index").
yb_elem* model_row_elem(const yb_gTreeModel& model, const QModelIndex& index, const char* label);

// What every threaded model here answers alike, into *answer: an invalid index and the size
// hint (the cell size rule, else the base's). False for any other request.
bool model_common_data(const yb_gTreeModelThread& model, const QModelIndex& index, int role,
                       QVariant* answer);

// The row element of index and its CPNT_TYPE; null (the element logged when the type is
// missing) when either is missing.
yb_elem* model_typed_elem(const yb_gTreeModel& model, const QModelIndex& index,
                          const char** type, const char* label);

// Column 0's tooltip of a row of users, groups and albums: a USER row's FIRSTNAME and
// LASTNAME with one blank between, any other row's ALBUM_COMMENT; no value when missing.
QVariant model_row_tooltip(yb_elem* elem, const char* label);

// The size hint of every cell: the image size with the display-image flag on, else the icon
// size, 4 pixels and, in icon mode, the application font's height added to the height. False
// (ask the base) with the flag off and an icon size of 0 x 0.
bool model_cell_size(const yb_gTreeModel& model, QSize* size);

// With the display-image flag off and an icon size of 0 x 0 the model shows no picture at all.
bool model_shows_no_image(const yb_gTreeModel& model, const char* label);

// The resource picture at path reduced to fit width x height (never enlarged), as a QImage;
// an invalid value when it cannot be read.
QVariant model_icon(const char* path, int width, int height, const char* label);
QVariant model_icon(const char* path, const QSize& box, const char* label);

// The decimal number that text begins with (after blanks, with an optional sign), as "%ld"
// reads it; false when it begins with none.
bool model_number(const char* text, long* value);
// Whether text reads as the unsigned decimal id; a text that is not a number matches no id.
bool model_same_id(const char* text, uint32_t id);

// A text from the server (a name, a comment) as a tooltip: UTF-8, escaped so that the tooltip
// shows it as it is and never as markup.
QString model_server_text(const char* text);

// The picture of a device row (column 0): by the element's TYPE, 1 to 5, the device picture
// at the icon size; no value for another TYPE, and none (the element logged) without one.
QVariant model_device_picture(const yb_gTreeModel& model, const QModelIndex& index,
                              const char* label);

// The check state stored in the item of index (Qt::CheckStateRole; 0 when none was stored);
// -1 when the index has no item.
int model_stored_state(const yb_gTreeModel& model, const QModelIndex& index);
// The check-state answer of column 0: the stored state, no value without item.
QVariant model_state_data(const yb_gTreeModel& model, const QModelIndex& index, const char* label);
// The state for get_index_state: the stored one, 1 (partly checked) without item.
int model_index_state(const yb_gTreeModel& model, const QModelIndex& index);
// Stores state as the check state of index's item; false (nothing stored) when it has none.
bool model_store_state(yb_gTreeModel& model, const QModelIndex& index, int state);

// A PHOTO text (hexadecimal digit pairs of an image file) as a picture of any format the reader
// knows by content; false, *out unchanged and the reason logged at level 7, when it is not
// hexadecimal or not a picture.
bool model_photo_image(const char* photo, QImage* out, const char* label);
// The photo thumbnail of the cell at index, whose row element is elem: the picture cached in
// the cell's item, reduced to the icon size; else default_icon at the icon size when the
// element has no PHOTO or the cell is marked done without a picture; else PHOTO decoded
// (hexadecimal digit pairs, then any image format the reader knows by content), reduced to the
// icon size, stored in the item through update_data and marked done. A PHOTO that is not
// hexadecimal or not a picture gives no value and caches nothing, so the next paint tries
// again.
QVariant model_photo_thumbnail(yb_gTreeModelThread& model, const QModelIndex& index,
                               yb_elem* elem, const char* default_icon, const char* label);
