// gui_probe model: the item models of the main program's album and device pages over a
// record-list file, with the column properties and headers their pages give them (see
// probe_install_models.h).
#include "probe_install_models.h"
#include "probe_exit.h"

#include <QDirIterator>
#include <QImage>
#include <QSize>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "yb_gApplication.h"
#include "yb_gDorv.h"
#include "yb_gImage.h"
#include "yb_gModelAC.h"
#include "yb_gModelACS.h"
#include "yb_gModelAD.h"
#include "yb_gModelAE.h"
#include "yb_gModelAM.h"
#include "yb_gModelAS.h"
#include "yb_gModelDL.h"
#include "yb_handles.h"
#include "yb_list.h"

namespace {

int install_models_usage() {
    fputs("usage: gui_probe model ac|acs|as|ad|ae|am|dl FILE [--userid N] [--hostid N]\n"
          "                       [--icon W H] [--display-image W H] [--click PATH]...\n",
          stderr);
    return USAGE;
}

// Stores the number only if the whole text was used and the value lies within min and max. Empty
// text leaves end at text and is refused, so an empty path part or option value is an error and
// not 0.
bool model_number(const char* text, long min, long max, long* out) {
    char* end = nullptr;
    const long v = strtol(text, &end, 10);
    if (end == text || *end || v < min || v > max) return false;
    *out = v;
    return true;
}

// "0.2": row 2 of the children of top-level row 0.
bool parse_path(const char* text, std::vector<int>* rows) {
    // Collects characters up to a dot or the end of the text and converts each part there. For 0.2
    // the dot stores 0, then the terminating zero stores 2 and ends the loop. An empty part, as in
    // 0..2 or a trailing dot, fails in model_number, so a successful parse has at least one row.
    std::string part;
    for (const char* p = text;; ++p) {
        if (*p == '.' || *p == 0) {
            long v = 0;
            if (!model_number(part.c_str(), 0, 1 << 20, &v)) return false;
            rows->push_back(int(v));
            part.clear();
            if (*p == 0) return true;
        } else {
            part += *p;
        }
    }
}

// Walks down from the invisible root, using each index found as the parent of the next row. Column
// 0 is used at every level because print_rows also looks for children there; an empty path gives
// the root itself.
QModelIndex model_index_of(const QAbstractItemModel& model, const std::vector<int>& rows) {
    QModelIndex at;
    for (int row : rows) at = model.index(row, 0, at);
    return at;
}

// Within each model the two lists pair up by position, property first and header second, so a
// column added to one must be added to the other at the same place. A kind added here must also go
// into the kinds table of probe_model, which refuses unknown names before this is reached.
std::unique_ptr<yb_gTreeModel> make_model(const std::string& kind) {
    auto list = [](std::initializer_list<const char*> items) {
        QStringList out;
        for (const char* s : items) out << QString::fromUtf8(s);
        return out;
    };
    if (kind == "ac")
        return std::make_unique<yb_gModelAC>(nullptr, nullptr,
                                             list({"ALBUM_NAME", "ACTIVE", "NBFILES", "SIZE"}),
                                             list({"Components", "Active", "Total files", "Album size"}));
    if (kind == "acs")
        return std::make_unique<yb_gModelACS>(nullptr, nullptr, list({"PSEUDO", "NAME", "SDATE"}),
                                              list({"Pseudo", "Name", "Subscribtion date"}));
    if (kind == "as")
        return std::make_unique<yb_gModelAS>(nullptr, nullptr,
                                             list({"CPNT_NAME", "ACTIVE", "FILES", "SIZE"}),
                                             list({"Component", "active", "nb files", "total size"}));
    if (kind == "ad")
        return std::make_unique<yb_gModelAD>(nullptr, nullptr, list({"HOSTNAME"}), list({"Devices"}));
    if (kind == "ae")
        return std::make_unique<yb_gModelAE>(nullptr, nullptr, list({"PSEUDO"}),
                                             list({"Authorized users"}));
    if (kind == "am")
        return std::make_unique<yb_gModelAM>(nullptr, nullptr,
                                             list({"CPNTNAME", "FILE_SENT", "IMAGE_SENT"}),
                                             list({"Components", "File sent", "Image sent"}));
    if (kind == "dl")
        return std::make_unique<yb_gModelDL>(nullptr, nullptr,
                                             list({"HOSTNAME", "ATTACHED_HOSTNAME", "TITLE"}),
                                             list({"Device", "Attached host", "Type"}));
    return nullptr;
}

// Tabs and line ends would break the line's fields.
std::string model_field(const QString& text) {
    std::string s = text.toUtf8().toStdString();
    // Works on single bytes: in UTF-8 these three values never occur inside a longer character, so
    // other text stays whole.
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
}

// The compiled-in picture that the decoration equals, read at the decoration's size.
std::string decoration_of(const QImage& image) {
    const std::string size =
        std::to_string(image.width()) + "x" + std::to_string(image.height());
    QStringList paths;
    for (QDirIterator it(QStringLiteral(":/images"), QDirIterator::Subdirectories); it.hasNext();)
        paths << it.next();
    // The directory iterator promises no order. Sorting makes the first match, and so the printed
    // name, the same on each run when two pictures reduce to equal pixels.
    paths.sort();
    for (const QString& path : paths) {
        // The box that gave this size may have been bound by either side. The models reduce
        // either the file as it is read or a picture already loaded: both give the same size
        // but not always the same pixels.
        const QImage loaded(path);
        // For a 20 x 16 decoration the boxes tried are 20 x 16, 20 x 4096 and 4096 x 16. The large
        // side leaves the other one to set the limit; 4096 is also the highest size the options
        // accept.
        for (const QSize box : {image.size(), QSize(image.width(), 4096), QSize(4096, image.height())}) {
            for (const QImage& reduced : {yb_gImage::reduced_image(path, box.width(), box.height()),
                                          yb_gImage::reduced_image(loaded, box.width(), box.height())})
                if (reduced.convertToFormat(QImage::Format_ARGB32) == image)
                    return model_field(path) + "@" + size;
        }
    }
    // No compiled-in picture matched, for example a thumbnail made from a user's file; only the
    // size can be told.
    return "image:" + size;
}

// The name depends on the pixels alone, and matching them decodes every compiled-in picture
// several times: each distinct picture is named once, so that a listing of thousands of rows
// sharing a few pictures prints in a moment instead of decoding for minutes.
std::string decoration(const QVariant& v) {
    if (!v.isValid()) return "-";
    // A decoration of another type, such as an icon or a colour, is reported by its type name and
    // not converted.
    if (v.typeId() != QMetaType::QImage) return std::string("type:") + v.typeName();
    const QImage image = v.value<QImage>().convertToFormat(QImage::Format_ARGB32);
    // The size leads the key because equal bytes can belong to different shapes: 2 x 8 and 4 x 4
    // pixels both take 64 bytes. ARGB32 uses four bytes per pixel, so each line adds exactly width
    // * 4 bytes.
    std::string key = std::to_string(image.width()) + "x" + std::to_string(image.height()) + ":";
    for (int y = 0; y < image.height(); ++y)
        key.append(reinterpret_cast<const char*>(image.constScanLine(y)), size_t(image.width()) * 4);
    // Kept for the whole run, so later listings through probe_print_cells reuse the names too.
    static std::map<std::string, std::string> named;
    auto it = named.find(key);
    if (it == named.end()) it = named.emplace(std::move(key), decoration_of(image)).first;
    return it->second;
}

// A dash means the model gave no value; a valid but empty string prints as an empty field, so the
// two stay apart.
std::string text(const QVariant& v) {
    return v.isValid() ? model_field(v.toString()) : "-";
}

// Prints all cells of a row and then calls itself for that row's children, which gives depth-first
// order. The prefix grows by one part per level: row 2 under prefix 0 becomes 0.2, the same form
// that --click takes.
void print_rows(const QAbstractItemModel& model, const QModelIndex& parent, const std::string& prefix) {
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const std::string path = prefix.empty() ? std::to_string(row) : prefix + "." + std::to_string(row);
        for (int col = 0; col < model.columnCount(parent); ++col) {
            const QModelIndex at = model.index(row, col, parent);
            const QVariant check = at.data(Qt::CheckStateRole);
            const QVariant hint = at.data(Qt::SizeHintRole);
            const QVariant align = at.data(Qt::TextAlignmentRole);
            std::string size = "-";
            if (hint.isValid()) {
                const QSize s = hint.toSize();
                size = std::to_string(s.width()) + "x" + std::to_string(s.height());
            }
            // Sixteen characters hold 0x, eight hexadecimal digits and the final zero with room to
            // spare.
            char flags[16], alignment[16] = "-";
            snprintf(flags, sizeof flags, "0x%x", unsigned(model.flags(at)));
            if (align.isValid()) snprintf(alignment, sizeof alignment, "0x%x", align.toUInt());
            // The strings behind the c_str() calls are temporaries that live until printf returns.
            // Moving one of these pointers into a variable before the call would leave it
            // dangling.
            printf("CELL\t%s\t%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", path.c_str(), col,
                   text(at.data(Qt::DisplayRole)).c_str(), decoration(at.data(Qt::DecorationRole)).c_str(),
                   text(at.data(Qt::ToolTipRole)).c_str(), check.isValid() ? std::to_string(check.toInt()).c_str() : "-",
                   flags, size.c_str(), alignment);
        }
        // Children hang from the row's first column; asking every column could list them more than
        // once.
        print_rows(model, model.index(row, 0, parent), path);
    }
}

}  // namespace

// Starts at the invisible root with an empty prefix, so top-level rows are numbered 0, 1, 2
// without a leading dot.
void probe_print_cells(const QAbstractItemModel& model) {
    print_rows(model, QModelIndex(), "");
}

int probe_model(int argc, char** argv) {
    // argv: gui_probe model KIND FILE [options]
    if (argc < 4) return install_models_usage();
    const std::string kind = argv[2];
    // The value -1 means the id was not given. The options accept only 0 and above, so an explicit
    // 0 is still passed on.
    long userid = -1, hostid = -1, icon_w = 20, icon_h = 20, image_w = 0, image_h = 0;
    bool display_image = false;
    std::vector<std::vector<int>> clicks;
    for (int i = 4; i < argc; ++i) {
        const char* opt = argv[i];
        if (!strcmp(opt, "--userid") && i + 1 < argc) {
            if (!model_number(argv[++i], 0, 0xffffffffL, &userid)) return install_models_usage();
        } else if (!strcmp(opt, "--hostid") && i + 1 < argc) {
            if (!model_number(argv[++i], 0, 0xffffffffL, &hostid)) return install_models_usage();
        } else if (!strcmp(opt, "--icon") && i + 2 < argc) {
            if (!model_number(argv[i + 1], 0, 4096, &icon_w) ||
                !model_number(argv[i + 2], 0, 4096, &icon_h))
                return install_models_usage();
            i += 2;
        } else if (!strcmp(opt, "--display-image") && i + 2 < argc) {
            if (!model_number(argv[i + 1], 0, 4096, &image_w) ||
                !model_number(argv[i + 2], 0, 4096, &image_h))
                return install_models_usage();
            display_image = true;
            i += 2;
        } else if (!strcmp(opt, "--click") && i + 1 < argc) {
            std::vector<int> rows;
            // Only the form of the path is checked here; the rows do not exist yet, so the clicks
            // are kept and applied after the model is filled.
            if (!parse_path(argv[++i], &rows)) return install_models_usage();
            clicks.push_back(rows);
        } else {
            return install_models_usage();
        }
    }
    // Tested before the application object is built, so a wrong kind gets the usage text without
    // starting the GUI.
    static const char* const kinds[] = {"ac", "acs", "as", "ad", "ae", "am", "dl"};
    bool known = false;
    for (const char* k : kinds) known = known || kind == k;
    if (!known) return install_models_usage();
    yb_gApplication app(argc, argv, QStringLiteral("gui_probe"));
    std::unique_ptr<yb_gTreeModel> model = make_model(kind);
    if (!model) return install_models_usage();
    // Both ids are set before the model gets its records, so they are already in force when the
    // rows are built.
    if (userid >= 0) yb_gDorv::set_userid(uint32_t(userid));
    if (hostid >= 0) yb_gDorv::set_hostid(uint32_t(hostid), false);
    yb_list_ptr list(yb_list_newlist());
    if (!list || !yb_list_read(argv[3], list.get())) {
        fprintf(stderr, "cannot read %s\n", argv[3]);
        return FAILED;
    }
    // The display settings also come before update, so the rows are built under the settings asked
    // for.
    model->set_display_image(display_image);
    model->set_image_size(int(image_w), int(image_h));
    model->set_icon_size(int(icon_w), int(icon_h), false);
    // With elements A, B and C, A moves to the group list and B and C stay behind, giving rows 0,
    // 0.0 and 0.1. An element is unlinked from one list before it enters the other. An empty file
    // has no group row and takes the plain branch below.
    if (kind == "ae" && list->phead) {
        // The first element is the group row, the others its children.
        yb_list_ptr group(yb_list_newlist());
        yb_elem* first = list->phead;
        yb_list_removelem(list.get(), first);
        yb_list_insertelem(group.get(), first);
        // The order matters: index(0, 0) names the group row only once update has created it.
        if (!model->update(group.get(), nullptr, nullptr) ||
            !model->set_child_list(model->index(0, 0), list.get())) {
            fprintf(stderr, "cannot build the rows\n");
            return FAILED;
        }
    } else if (!model->update(list.get(), nullptr, nullptr)) {
        fprintf(stderr, "cannot build the rows\n");
        return FAILED;
    }
    // Clicks run in command-line order, each on the state the earlier ones left. The path is
    // resolved just before its click, and the listing afterwards shows the outcome.
    for (const std::vector<int>& rows : clicks)
        model->setData(model_index_of(*model, rows), Qt::Checked, Qt::CheckStateRole);
    print_rows(*model, QModelIndex(), "");
    return DONE;
}
