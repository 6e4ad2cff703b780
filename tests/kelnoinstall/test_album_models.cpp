// The item models of the "My albums" and friends' albums pages: album list (status icons and
// tooltips, cell size, photo thumbnails and their cache), subscriber list, subscribed albums
// (subscription icons and tooltips, never checkable) and album devices (check boxes served by
// the model, flags by attachment, device pictures).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include <QApplication>
#include <QPainter>
#include <QTreeView>

#include "model_fixture.h"
#include "yb_gDorv.h"
#include "yb_gImage.h"
#include "yb_gModelAC.h"
#include "yb_gModelACS.h"
#include "yb_gModelAD.h"
#include "yb_gModelAS.h"
#include "yb_gModelRules.h"

namespace {

using mt::deco;
using mt::Props;
using mt::tip;

// Rows in these tests name an owner or a host as text: "7" and "42" match these two constants and
// so mean the current user and machine, while "8" and "43" mean somebody else's.
constexpr uint32_t kUser = 7;
constexpr uint32_t kHost = 42;

// The position in this list is the column number used below: 0 is the name, 1 the status, 2 and 3
// the counts. The headers must stay in the same order.
const QStringList kAcProps{"ALBUM_NAME", "ACTIVE", "NBFILES", "SIZE"};
const QStringList kAcHeaders{"Components", "Active", "Total files", "Album size"};

// The album list reads the logged-in user once, at its first data call in the process: every
// test here sets the same one first.
class AlbumModels : public testing::Test {
protected:
    // Runs once before the first test of the suite, not before each one, so a test that changes
    // the user id has to put it back itself.
    static void SetUpTestSuite() {
        yb_gDorv::set_userid(kUser);
        yb_gDorv::set_hostid(kHost, false);
    }
};

// Same size and every channel of every pixel within 2 (the view may round what it blends).
bool close_to(const QImage& a, const QImage& b) {
    // Images of different sizes must be turned away first, since the loops take their bounds from
    // the first one alone and would read outside a smaller second one.
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // Red, green and blue are compared one by one, so 200 against 202 passes and 200
            // against 203 does not. Alpha is left out.
            if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 ||
                std::abs(qBlue(p) - qBlue(q)) > 2)
                return false;
        }
    return true;
}

// Builds the properties of one album row. A null argument leaves the property out altogether,
// which the models must treat differently from a present but odd value such as "x".
Props album(const char* active, const char* owner) {
    Props p{{"CPNT_TYPE", "ALBUM"}, {"ALBUM_NAME", "holidays"}};
    if (active) p.push_back({"ALBUM_ACTIVE", active});
    if (owner) p.push_back({"ALBUM_USERID", owner});
    return p;
}

// Checks column 1 of the album list, where the owner is weighed before the state: an album of user
// 8 gets the friend's picture whether its state is "1" or "2".
TEST_F(AlbumModels, AlbumStatusIconAndTooltipByOwnerAndState) {
    struct Case {
        const char* active;
        const char* owner;
        const char* icon;
        const char* tooltip;
    };
    // For the user's own albums "1" and "2" have their own pictures, and "0" and the non-numeric
    // "x" both end as unknown. With either the owner or the state missing there is neither picture
    // nor tooltip.
    const Case cases[] = {
        {"1", "7", "cpnt_status_unchanged@10x10", "This album is active"},
        {"2", "7", "cpnt_status_unavailable@10x10", "This album is not active"},
        {"0", "7", "cpnt_status_unknown@10x10", "This album has an unknown status"},
        {"x", "7", "cpnt_status_unknown@10x10", "This album has an unknown status"},
        {"1", "8", "kelno_user@10x10", "This album is a collaborative album owned by a friend"},
        {"2", "8", "kelno_user@10x10", "This album is a collaborative album owned by a friend"},
        {"1", nullptr, "-", "-"},
        {nullptr, "7", "-", "-"},
    };
    yb_gModelAC model(nullptr, nullptr, kAcProps, kAcHeaders);
    // Declared after the model it watches, so it is destroyed before it. The other tests keep the
    // same order.
    gt::ModelChecker checker(&model);
    mt::page_settings(model);
    std::vector<Props> rows;
    for (const Case& c : cases) rows.push_back(album(c.active, c.owner));
    // Asserted rather than expected, because the indexes taken below mean nothing if the rows were
    // not built.
    ASSERT_TRUE(mt::fill(model, rows));
    // A later login does not change which albums count as one's own.
    yb_gDorv::set_userid(kUser + 1);
    // The current id is 8 during this loop, yet rows owned by "7" must still show as the user's
    // own and rows owned by "8" as a friend's.
    for (int row = 0; row < int(std::size(cases)); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(deco(model.index(row, 1)), cases[row].icon);
        EXPECT_EQ(tip(model.index(row, 1)), cases[row].tooltip);
        // Columns 2 and 3 and column 0's tooltip are the base's: nothing.
        EXPECT_EQ(tip(model.index(row, 0)), "-");
        EXPECT_EQ(deco(model.index(row, 2)), "-");
    }
    // Gives the following tests the id they count on, since the suite's set-up will not run again.
    yb_gDorv::set_userid(kUser);
}

// The row type alone chooses the picture: a USER row has one in both of the first two columns,
// while a HOST row and a row with a name but no type have none.
TEST_F(AlbumModels, AlbumListIconsByRowType) {
    yb_gModelAC model(nullptr, nullptr, kAcProps, kAcHeaders);
    gt::ModelChecker checker(&model);
    mt::page_settings(model);
    ASSERT_TRUE(mt::fill(model, {{{"CPNT_TYPE", "USER"}, {"ALBUM_NAME", "bob"}},
                                 {{"CPNT_TYPE", "HOST"}, {"ALBUM_NAME", "box"}},
                                 {{"ALBUM_NAME", "untyped"}}}));
    // kelno_user.png is 16 x 16: read at 20 x 20 it is not enlarged.
    EXPECT_EQ(deco(model.index(0, 0)), "kelno_user@16x16");
    EXPECT_EQ(deco(model.index(0, 1)), "kelno_user@16x16");
    for (int row : {1, 2})
        for (int col : {0, 1}) EXPECT_EQ(deco(model.index(row, col)), "-") << row << col;
}

// Checks the size the model asks for each cell, then that with pictures and icons both off it
// answers exactly as its base class does.
TEST_F(AlbumModels, CellSizeRuleAndNoImagesAtAll) {
    yb_gModelAC model(nullptr, nullptr, kAcProps, kAcHeaders);
    gt::ModelChecker checker(&model);
    mt::page_settings(model);
    ASSERT_TRUE(mt::fill(model, {album("1", "7")}));
    // The height is 4 more than the icon's 20, in every column, including those that show no
    // picture.
    for (int col = 0; col < 4; ++col)
        EXPECT_EQ(model.index(0, col).data(Qt::SizeHintRole).toSize(), QSize(20, 24)) << col;
    model.set_display_image(true);
    model.set_image_size(60, 40);
    // With image display on, the image size takes over from the icon size: 60 wide and 40 + 4 = 44
    // high.
    EXPECT_EQ(model.index(0, 2).data(Qt::SizeHintRole).toSize(), QSize(60, 44));
    model.set_icon_size(20, 20, true);
    // With the last argument of set_icon_size true, one line of text is added to the height. The
    // font is measured here because its height depends on the platform: a 15 pixel font would give
    // 44 + 15 = 59.
    const int font = QFontMetrics(QApplication::font()).height();
    EXPECT_EQ(model.index(0, 2).data(Qt::SizeHintRole).toSize(), QSize(60, 44 + font));

    // Images off and an icon size of 0 x 0: everything as the plain threaded model answers.
    yb_gTreeModelThread base(nullptr, nullptr, kAcProps, kAcHeaders);
    // The casts give both pointers one type, which a braced list in a range loop needs.
    for (yb_gTreeModel* m : {static_cast<yb_gTreeModel*>(&model), static_cast<yb_gTreeModel*>(&base)}) {
        m->set_display_image(false);
        m->set_icon_size(0, 0, false);
    }
    ASSERT_TRUE(mt::fill(base, {album("1", "7")}));
    for (int col = 0; col < 4; ++col) {
        // The raw variants are compared, not sizes made from them, so a cell for which the base
        // gives no size must give none here either.
        EXPECT_EQ(model.index(0, col).data(Qt::SizeHintRole), base.index(0, col).data(Qt::SizeHintRole));
        EXPECT_EQ(deco(model.index(0, col)), "-");
    }
}

// Follows one thumbnail through its life: decoded when the decoration is first asked for, reused
// afterwards, and dropped when the rows are rebuilt.
TEST_F(AlbumModels, PhotoThumbnailIsDecodedOnceAndCached) {
    yb_gModelAC model(nullptr, nullptr, kAcProps, kAcHeaders);
    gt::ModelChecker checker(&model);
    mt::page_settings(model);
    Props wide = album("1", "7"), tall = album("1", "7");
    wide.push_back({"PHOTO", mt::photo(200, 100)});
    tall.push_back({"PHOTO", mt::photo(100, 300)});
    ASSERT_TRUE(mt::fill(model, {wide, tall}));
    // Proportions are kept within 20x20: 200x100 is scaled by 0.1 to 20x10, and 100x300 becomes 20
    // high with a width of 6.67 cut to 6.
    EXPECT_EQ(deco(model.index(0, 0)), "image:20x10");
    EXPECT_EQ(deco(model.index(1, 0)), "image:6x20");
    // Read after the decoration above, because it is that request which fills the cache.
    EXPECT_TRUE(model.index(0, 0).data(YB_ROLE_IMAGE_DONE).toBool());
    EXPECT_EQ(model.index(0, 0).data(YB_ROLE_IMAGE).value<QImage>().size(), QSize(20, 10));

    // Later paints use the cache, whatever PHOTO holds now, and never enlarge it.
    yb_list_modprop(model.elem_from_index(model.index(0, 0)), "PHOTO", "zz");
    // PHOTO is now undecodable, so a second decoding would give no picture. Getting 20x10 even for
    // a 40x40 icon shows that the cached image is used as it is.
    model.set_icon_size(40, 40, false);
    EXPECT_EQ(deco(model.index(0, 0)), "image:20x10");
    // A smaller icon size does reduce the cached image: 20x10 fitted into 10x10 gives 10x5.
    model.set_icon_size(10, 10, false);
    EXPECT_EQ(deco(model.index(0, 0)), "image:10x5");

    // Rebuilding the rows drops the cache.
    model.set_icon_size(20, 20, false);
    ASSERT_TRUE(mt::fill(model, {tall}));
    // Must come before the decoration is asked for again, as that request would fill the new row's
    // cache.
    EXPECT_FALSE(model.index(0, 0).data(YB_ROLE_IMAGE).isValid());
    EXPECT_EQ(deco(model.index(0, 0)), "image:6x20");
}

// Separates a PHOTO that cannot be decoded, which leaves the cell without a picture, from an album
// with no PHOTO, which gets the general album picture.
TEST_F(AlbumModels, BadOrMissingPhotoCachesNothing) {
    yb_gModelAC model(nullptr, nullptr, kAcProps, kAcHeaders);
    gt::ModelChecker checker(&model);
    mt::page_settings(model);
    std::vector<Props> rows;
    // Not hexadecimal, an odd length, bytes that are no picture, a PNG cut short.
    for (const std::string& bad : {std::string("zz"), std::string("abc"), std::string("00ff10"),
                                   mt::photo(8, 8).substr(0, 40)}) {
        Props p = album("1", "7");
        p.push_back({"PHOTO", bad});
        rows.push_back(p);
    }
    // Row 4, the only one without a PHOTO property.
    rows.push_back(album("1", "7"));
    ASSERT_TRUE(mt::fill(model, rows));
    // Each cell is asked twice, so that a first failed decoding that left something behind would
    // show in the second answer.
    for (int row = 0; row < 4; ++row)
        for (int paint = 0; paint < 2; ++paint) {
            EXPECT_EQ(deco(model.index(row, 0)), "-") << row;
            EXPECT_FALSE(model.index(row, 0).data(YB_ROLE_IMAGE_DONE).isValid()) << row;
        }
    // The general picture is not a thumbnail: it must set neither the done mark nor the cached
    // image.
    for (int paint = 0; paint < 2; ++paint) {
        EXPECT_EQ(deco(model.index(4, 0)), "kelno_sharing@20x20");
        EXPECT_FALSE(model.index(4, 0).data(YB_ROLE_IMAGE_DONE).isValid());
        EXPECT_FALSE(model.index(4, 0).data(YB_ROLE_IMAGE).isValid());
    }
}

// Checks what is really painted, not just what the model answers: it grabs the view and looks for
// each status picture inside the second column's cells.
TEST_F(AlbumModels, ViewShowsStatusColoursInSecondColumn) {
    QTreeView view;
    auto* model = new yb_gModelAC(&view, nullptr, kAcProps, kAcHeaders);
    view.setModel(model);
    mt::page_settings(*model);
    ASSERT_TRUE(mt::fill(*model, {album("1", "7"), album("2", "7"), album("0", "7")}));
    view.resize(500, 200);
    view.show();
    // Lets the view handle its pending show and layout events before its picture is taken.
    QCoreApplication::processEvents();
    // The same pixel format as the reference pictures built below, so that their pixels can be
    // compared directly.
    const QImage shot = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Active, inactive, unknown: each row's status picture, as the model reduces it.
    const char* const pictures[] = {":/images/cpnt_status_unchanged.png",
                                    ":/images/cpnt_status_unavailable.png",
                                    ":/images/cpnt_status_unknown.png"};
    for (int row = 0; row < 3; ++row) {
        // visualRect is in viewport coordinates, as is the grabbed picture. The intersection cuts
        // off what lies outside it, and an empty result would leave nothing to search.
        const QRect cell = view.visualRect(model->index(row, 1)) & shot.rect();
        ASSERT_FALSE(cell.isEmpty()) << "row " << row;
        const QImage area = shot.copy(cell);
        // Each status picture drawn over the cell's background, the colour most of it has.
        std::map<QRgb, int> counts;
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x) ++counts[area.pixel(x, y)];
        // The most frequent colour of the cell. The reference pictures need it because transparent
        // and half-transparent pixels of an icon take on the colour beneath them.
        const QRgb background =
            std::max_element(counts.begin(), counts.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; })->first;
        std::vector<QImage> drawn;
        for (const char* picture : pictures) {
            const QImage icon = yb_gImage::reduced_image(QString::fromLatin1(picture), 10, 10);
            // The search below copies 10x10 squares, and close_to refuses any other size, so a
            // picture of another size would never be found.
            ASSERT_EQ(QSize(10, 10), icon.size()) << picture;
            QImage over(icon.size(), QImage::Format_RGB32);
            over.fill(background);
            QPainter painter(&over);
            painter.drawImage(0, 0, icon);
            // Ended before the image is copied into the list, so that the drawing is complete by
            // then.
            painter.end();
            drawn.push_back(over);
        }
        // Which pictures appear somewhere in the cell: the row's own one, and only it.
        for (int which = 0; which < 3; ++which) {
            // Slides a 10x10 square over every position that fits whole in the cell and stops at
            // the first match, so the test does not depend on where the style places the icon. A
            // cell 24 high gives offsets 0 to 14.
            bool seen = false;
            for (int y = 0; !seen && y + 10 <= area.height(); ++y)
                for (int x = 0; !seen && x + 10 <= area.width(); ++x)
                    seen = close_to(area.copy(x, y, 10, 10), drawn[size_t(which)]);
            EXPECT_EQ(seen, which == row) << "row " << row << ", picture " << pictures[which];
        }
    }
}

// A subscriber's photo goes before the row type, as the first row shows with its GROUP type. No
// photo gives the user picture, but an undecodable one gives nothing at all.
TEST_F(AlbumModels, SubscriberPictureInFirstColumnOnly) {
    yb_gModelACS model(nullptr, nullptr, {"PSEUDO", "NAME", "SDATE"}, {"Pseudo", "Name", "Subscribtion date"});
    gt::ModelChecker checker(&model);
    mt::page_settings(model);
    ASSERT_TRUE(mt::fill(model, {{{"PSEUDO", "ann"}, {"PHOTO", mt::photo(40, 40)}, {"CPNT_TYPE", "GROUP"}},
                                 {{"PSEUDO", "bob"}},
                                 {{"PSEUDO", "cy"}, {"PHOTO", "xyz1"}}}));
    EXPECT_EQ(deco(model.index(0, 0)), "image:20x20");
    EXPECT_TRUE(model.index(0, 0).data(YB_ROLE_IMAGE_DONE).toBool());
    EXPECT_EQ(deco(model.index(1, 0)), "kelno_user@16x16");
    EXPECT_FALSE(model.index(1, 0).data(YB_ROLE_IMAGE_DONE).isValid());
    EXPECT_EQ(deco(model.index(2, 0)), "-");
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            if (col > 0) {
                EXPECT_EQ(deco(model.index(row, col)), "-");
            }
            EXPECT_EQ(tip(model.index(row, col)), "-");
            // Cells without a picture ask for the same size as the others.
            EXPECT_EQ(model.index(row, col).data(Qt::SizeHintRole).toSize(), QSize(20, 24));
        }
}

const QStringList kAsProps{"CPNT_NAME", "ACTIVE", "FILES", "SIZE"};
const QStringList kAsHeaders{"Component", "active", "nb files", "total size"};

// Checks column 1 of the subscribed albums, where the state chooses the picture and the host
// chooses the tooltip; only for an active subscription does the host change the picture too.
TEST_F(AlbumModels, SubscriptionIconsAndTooltips) {
    struct Case {
        const char* active;
        const char* host;
        const char* icon;
        const char* tooltip;
    };
    // Host "42" is this machine; "43" and the non-numeric "abc" both count as a different one.
    // Without a host there is no status, even though the state says active.
    const Case cases[] = {
        {"1", "42", "subscribe_active@20x20", "You have subscribed to this album"},
        {"1", "43", "subscribe_active_om@20x20", "You have subscribed to this album on a different machine"},
        {"1", "abc", "subscribe_active_om@20x20", "You have subscribed to this album on a different machine"},
        {"2", "42", "subscribe_inactive@20x20", "You have subscribed to this album"},
        {"2", "43", "subscribe_inactive@20x20", "You have subscribed to this album on a different machine"},
        {"0", "42", "cpnt_status_unknown@12x12", "You have subscribed to this album"},
        {"1", nullptr, "-", "-"},
    };
    yb_gModelAS model(nullptr, nullptr, kAsProps, kAsHeaders);
    gt::ModelChecker checker(&model);
    mt::page_settings(model);
    std::vector<Props> rows;
    for (const Case& c : cases) {
        // The state is added without a null check, so every case above has to give one; only the
        // host may be null.
        Props p{{"CPNT_TYPE", "ALBUM"}, {"ALBUMMGT_ID", "5"}, {"ALBUMMGT_ACTIVE", c.active}};
        if (c.host) p.push_back({"ALBUMMGT_HOSTID", c.host});
        rows.push_back(p);
    }
    // Not subscribed: no status at all; column 0 tells the comment.
    rows.push_back({{"CPNT_TYPE", "ALBUM"}, {"ALBUM_COMMENT", "Summer"}});
    ASSERT_TRUE(mt::fill(model, rows));
    for (int row = 0; row < int(std::size(cases)); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(deco(model.index(row, 1)), cases[row].icon);
        EXPECT_EQ(tip(model.index(row, 1)), cases[row].tooltip);
        EXPECT_EQ(deco(model.index(row, 0)), "kelno_sharing@20x20");
    }
    // Index of the extra row after the cases, the one without any ALBUMMGT property.
    const int last = int(std::size(cases));
    EXPECT_EQ(deco(model.index(last, 1)), "-");
    EXPECT_EQ(tip(model.index(last, 1)), "-");
    EXPECT_EQ(tip(model.index(last, 0)), "Summer");
}

// Covers the rows that are not albums: tooltips made from names or comments, pictures by type, and
// flags that ignore the checkable setting.
TEST_F(AlbumModels, SubscribedAlbumRowsOfUsersAndGroups) {
    yb_gModelAS model(nullptr, nullptr, kAsProps, kAsHeaders);
    gt::ModelChecker checker(&model);
    mt::page_settings(model);
    model.checkable = 1;
    ASSERT_TRUE(mt::fill(model, {{{"CPNT_TYPE", "USER"}, {"FIRSTNAME", "<b>Zo\xc3\xa9</b>"}, {"LASTNAME", "Smith"}},
                                 {{"CPNT_TYPE", "USER"}, {"DISABLE", ""}, {"FIRSTNAME", "Al"}},
                                 {{"CPNT_TYPE", "GROUP"}},
                                 {{"CPNT_TYPE", "GROUP"}, {"ALBUM_COMMENT", "a & b"}},
                                 {{"CPNT_NAME", "untyped"}}}));
    // Server texts are UTF-8 and never rendered as markup.
    EXPECT_EQ(model.index(0, 0).data(Qt::ToolTipRole).toString(),
              QStringLiteral("&lt;b&gt;Zo\u00e9&lt;/b&gt; Smith"));
    EXPECT_EQ(tip(model.index(1, 0)), "-");
    EXPECT_EQ(tip(model.index(2, 0)), "-");
    EXPECT_EQ(tip(model.index(3, 0)), "a &amp; b");
    EXPECT_EQ(deco(model.index(0, 0)), "kelno_user@16x16");
    // DISABLE has an empty value in this row: its presence is enough for the disabled picture.
    EXPECT_EQ(deco(model.index(1, 0)), "kelno_user_disabled@20x20");
    EXPECT_EQ(deco(model.index(2, 0)), "kelno_group@20x20");
    EXPECT_EQ(deco(model.index(4, 0)), "-");
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(deco(model.index(row, 1)), "-");
        // Never user-checkable, whatever the base's checkable flag says.
        for (int col = 0; col < 4; ++col) EXPECT_EQ(int(model.flags(model.index(row, col))), 0x21);
    }
}

// Attachment decides the flags and DEV_SYNCHRO_ID decides the check state, independently: the last
// row has no host and cannot be used, yet it shows as checked.
TEST_F(AlbumModels, DeviceCheckBoxesFollowAttachmentAndSynchronisation) {
    yb_gModelAD model(nullptr, nullptr, {"HOSTNAME", "TITLE"}, {"Devices", "Type"});
    gt::ModelChecker checker(&model);
    mt::page_settings(model);
    ASSERT_TRUE(mt::fill(model, {{{"HOSTNAME", "here"}, {"ATTACHED_HOSTID", "42"}, {"TYPE", "1"}},
                                 {{"HOSTNAME", "there"}, {"ATTACHED_HOSTID", "43"}, {"DEV_SYNCHRO_ID", "9"}, {"TYPE", "5"}},
                                 {{"HOSTNAME", "nowhere"}, {"DEV_SYNCHRO_ID", "3"}}}));
    // For this machine's device 0x71 is selectable, user-checkable, enabled and auto-tristate
    // (0x01 + 0x10 + 0x20 + 0x40). Another machine's device is only selectable and enabled, and
    // one with no host has no flag.
    const int flags[] = {0x71, 0x21, 0};
    // Qt's values: 0 is unchecked and 2 is checked.
    const int checks[] = {0, 2, 2};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 2; ++col) EXPECT_EQ(int(model.flags(model.index(row, col))), flags[row]);
        EXPECT_EQ(model.index(row, 0).data(Qt::CheckStateRole).toInt(), checks[row]);
        EXPECT_EQ(model.get_index_state(model.index(row, 0)), checks[row]);
        EXPECT_FALSE(model.index(row, 1).data(Qt::CheckStateRole).isValid());
        EXPECT_EQ(tip(model.index(row, 0)), "-");
    }
    // An invalid index answers 1, Qt's partially checked.
    EXPECT_EQ(model.get_index_state(QModelIndex()), 1);

    // The value passed is ignored: the state flips.
    const QModelIndex here = model.index(0, 0);
    // Unchecked is passed on an unchecked box and the result is 2; Checked is then passed on a
    // checked one and the result is 0.
    EXPECT_TRUE(model.setData(here, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(model.get_index_state(here), 2);
    EXPECT_TRUE(model.setData(here, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(model.get_index_state(here), 0);
    // From the middle state a click leads to checked, so only 2 goes back to 0.
    model.set_index_state(here, 1);
    EXPECT_TRUE(model.setData(here, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(model.get_index_state(here), 2);
    // Any edit but a click on the check box is refused, and the text stays as it was.
    EXPECT_FALSE(model.setData(here, QStringLiteral("x"), Qt::DisplayRole));
    EXPECT_EQ(here.data().toString(), QStringLiteral("here"));
    // Nothing is checked afterwards: the call on an invalid index just has to return.
    model.set_index_state(QModelIndex(), 2);

    // A new update discards the clicks.
    ASSERT_TRUE(mt::fill(model, {{{"HOSTNAME", "here"}, {"ATTACHED_HOSTID", "42"}}}));
    // The last click left 2; the row has no DEV_SYNCHRO_ID, so the rebuilt state is 0. The index
    // is taken anew because the old one belonged to the replaced rows.
    EXPECT_EQ(model.get_index_state(model.index(0, 0)), 0);
}

// Only the types "1" to "5" have a picture; numbers on either side of that range, an empty type
// and a word have none, and the second column never has one.
TEST_F(AlbumModels, DevicePicturesByType) {
    yb_gModelAD model(nullptr, nullptr, {"HOSTNAME", "TITLE"}, {"Devices", "Type"});
    gt::ModelChecker checker(&model);
    mt::page_settings(model);
    const std::pair<const char*, const char*> cases[] = {
        {"1", "devices/device@20x13"}, {"2", "devices/df@20x13"}, {"3", "devices/isp@20x13"},
        {"4", "devices/md@20x13"},     {"5", "devices/ftp@20x13"}, {"0", "-"},
        {"6", "-"},                    {"", "-"},                  {"ftp", "-"},
    };
    std::vector<Props> rows;
    for (const auto& [type, icon] : cases) rows.push_back({{"ATTACHED_HOSTID", "42"}, {"TYPE", type}});
    // A row with no TYPE property at all, as distinct from the empty one among the cases; it lands
    // at index 9, after the nine cases.
    rows.push_back({{"ATTACHED_HOSTID", "42"}});
    ASSERT_TRUE(mt::fill(model, rows));
    for (int row = 0; row < int(std::size(cases)); ++row) {
        EXPECT_EQ(deco(model.index(row, 0)), cases[row].second) << cases[row].first;
        EXPECT_EQ(deco(model.index(row, 1)), "-");
    }
    EXPECT_EQ(deco(model.index(int(std::size(cases)), 0)), "-");
}

}  // namespace
